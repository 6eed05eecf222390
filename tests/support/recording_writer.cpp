/*
 * Turns a Recording into an HDF5 file through one Writer per call, which puts down the version
 * attribute and properties, then the units in the layout of the format, then extra data sets, and
 * last the attributes nobody has written yet. Parents are made before children, and a group that
 * could not be made stops its caller from writing below it. Attribute paths met on the way are
 * collected in a set, which the last step reads to tell replacements from additions, so it has to
 * stay last. A unit's rows come either from the unit itself or, piece by piece, from a callback.
 * The sample count and time stamps of whole units are worked out by two free functions.
 */
#include "support/recording_writer.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

namespace qumo::testing {

AttributeValue AttributeValue::Int32(std::int32_t value) {
  AttributeValue v;
  v.kind = Kind::Int32;
  v.integer = value;
  return v;
}

AttributeValue AttributeValue::Int64(std::int64_t value) {
  AttributeValue v;
  v.kind = Kind::Int64;
  v.integer = value;
  return v;
}

// The kind is called UInt8, but WriteValue stores it as the library's own boolean type; the
// integer is 0 or 1.
AttributeValue AttributeValue::Bool(bool value) {
  AttributeValue v;
  v.kind = Kind::UInt8;
  v.integer = value ? 1 : 0;
  return v;
}

AttributeValue AttributeValue::Double(double value) {
  AttributeValue v;
  v.kind = Kind::Double;
  v.real = value;
  return v;
}

AttributeValue AttributeValue::Text(const std::string& value) {
  AttributeValue v;
  v.kind = Kind::FixedText;
  v.text = value;
  return v;
}

AttributeValue AttributeValue::VariableText(const std::string& value) {
  AttributeValue v;
  v.kind = Kind::VariableText;
  v.text = value;
  return v;
}

// Three sources are tried in order: the explicit count, the given stamps, then the first signal
// that has rows. With no count, no stamps and a gyroscope of 256 rows the answer is 256. The
// lengths are not compared with one another, so a unit may hold signals that disagree with its
// count; with nothing given the count is 0.
std::size_t UnitSampleCount(const RecordingUnit& unit) {
  if (unit.samples > 0) {
    return unit.samples;
  }
  if (!unit.timeStamps.empty()) {
    return unit.timeStamps.size();
  }
  for (const arma::mat* signal : {&unit.accelerometer, &unit.gyroscope, &unit.magnetometer, &unit.orientation}) {
    if (signal->n_rows > 0) {
      return signal->n_rows;
    }
  }
  return 0;
}

// Stamps given by the unit are returned untouched: gaps, jitter, repeats and the sample rate play
// no part then. Computed stamps go through gaps, then jitter, then repeats, and that order shows
// in the result.
std::vector<std::uint64_t> UnitTimeStamps(const RecordingUnit& unit) {
  if (!unit.timeStamps.empty()) {
    return unit.timeStamps;
  }
  const std::size_t n = UnitSampleCount(unit);
  // Guards the division below, and the cast to unsigned, which would turn a negative rate into a
  // huge one. It also throws for a unit of no samples.
  if (unit.sampleRate <= 0) {
    throw std::invalid_argument("a unit needs a positive sample rate for its time stamps");
  }
  std::vector<std::uint64_t> stamps(n);
  // At 128 Hz the offsets are 0, 7812, 15625 and 23437: each is rounded down from the exact
  // product, so the lost half microsecond is not carried into the next stamp.
  const auto rate = static_cast<std::uint64_t>(unit.sampleRate);
  for (std::size_t k = 0; k < n; ++k) {
    // Whole-number arithmetic: no drift, however long the recording.
    stamps[k] = unit.startTime + static_cast<std::uint64_t>(k) * 1000000ULL / rate;
  }
  // Gaps add up. With {10, 500} and {20, 300}, samples 10 to 19 are 500 later and those from 20 on
  // are 800 later. A start at or beyond the sample count changes nothing.
  for (const auto& [from, extra] : unit.gaps) {
    for (std::size_t k = from; k < n; ++k) {
      stamps[k] += extra;
    }
  }
  if (unit.jitterMicroseconds > 0) {
    // Seeded anew in each call, so asking twice for the same unit gives the same stamps, and two
    // units with equal jitter and length get the same offsets.
    std::mt19937_64 generator(12345);
    std::uniform_int_distribution<std::int64_t> jitter(-unit.jitterMicroseconds, unit.jitterMicroseconds);
    for (auto& stamp : stamps) {
      // The sum is done in signed numbers because the offset may be negative.
      stamp = static_cast<std::uint64_t>(static_cast<std::int64_t>(stamp) + jitter(generator));
    }
  }
  // Done after the jitter, which would otherwise pull the equal stamps apart again. Indices are
  // taken in the order listed: {5, 6} gives both the stamp of sample 4, while {6, 5} gives sample
  // 6 the former stamp of sample 5. Index 0 has no predecessor and is passed over, as are indices
  // past the end.
  for (std::size_t k : unit.repeatedStamps) {
    if (k > 0 && k < n) {
      stamps[k] = stamps[k - 1];
    }
  }
  return stamps;
}

namespace {

// Opens the group at an absolute path; the root is the file itself.
H5::Group OpenGroup(H5::H5File& file, const std::string& path) { return file.openGroup(path); }

// Groups and data sets are made without modification times, so that the same
// recording always gives the same bytes.
H5::DSetCreatPropList UntimedDataSet() {
  H5::DSetCreatPropList properties;
  H5Pset_obj_track_times(properties.getId(), 0);
  return properties;
}

// The C interface is used to hand over the creation properties. Missing parents are not made on
// the way, so the parent group must exist already; a missing parent or a name already taken ends
// in the exception. The property list is closed before the check so that it is released on failure
// too.
H5::Group CreateUntimedGroup(H5::H5File& file, const std::string& path) {
  const hid_t properties = H5Pcreate(H5P_GROUP_CREATE);
  H5Pset_obj_track_times(properties, 0);
  const hid_t group = H5Gcreate2(file.getId(), path.c_str(), H5P_DEFAULT, properties, H5P_DEFAULT);
  H5Pclose(properties);
  if (group < 0) {
    throw H5::GroupIException("CreateUntimedGroup", "cannot create " + path);
  }
  // The wrapper takes a reference of its own: the creation's one is closed,
  // or the file would stay open, unflushed, after the writer is done.
  H5::Group wrapped(group);
  H5Gclose(group);
  return wrapped;
}

// Holds a reference to the recording and a pointer to the row source, so both must outlive it.
// Write is for a single call: a second one would try to create the same attributes and groups
// again.
class Writer {
 public:
  // The file is emptied here, before Write runs, so input has to be checked before a Writer is
  // built.
  Writer(const std::string& path, const Recording& recording, const UnitRowSource* rows = nullptr)
      : file_(path, H5F_ACC_TRUNC), recording_(recording), rows_(rows) {}

  void Write() {
    H5::Group root = OpenGroup(file_, "/");
    Attribute(root, "/", "FileFormatVersion", AttributeValue::Int32(recording_.format));
    // The group exists only when one of the two texts is set. With both empty, an entry in
    // `attributes` below "/Properties" would find no object to go to.
    if (!recording_.condition.empty() || !recording_.locationCodes.empty()) {
      if (auto properties = MakeGroup("/Properties")) {
        if (!recording_.condition.empty()) {
          Attribute(*properties, "/Properties", "condition", AttributeValue::Text(recording_.condition));
        }
        if (!recording_.locationCodes.empty()) {
          Attribute(*properties, "/Properties", "locationCodes", AttributeValue::Text(recording_.locationCodes));
        }
      }
    }
    // Formats other than 5 all take the older layout, while the version attribute above keeps the
    // number as given.
    if (recording_.format == 5) {
      WriteFormat5();
    } else {
      WriteFormat3Or4();
    }
    // Comes after the units so that a path may lie inside one of their groups, and before the
    // added attributes so that these may be put on the new data sets. These paths are not looked
    // up among the omitted or corrupted items.
    for (const auto& path : recording_.extraDataSets) {
      const hsize_t dims[1] = {1};
      const double value = 0.0;
      H5::DataSet dataSet =
          file_.createDataSet(path, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, dims), UntimedDataSet());
      dataSet.write(&value, H5::PredType::NATIVE_DOUBLE);
    }
    WriteAddedAttributes();
  }

 private:
  // Paths are compared whole. Leaving out "/Sensors" also drops what lies below it, but only
  // because callers skip the children when MakeGroup returns nothing.
  bool Omitted(const std::string& path) const { return recording_.omit.count(path) > 0; }
  bool Corrupted(const std::string& path) const { return recording_.corrupt.count(path) > 0; }

  // Creates the group unless it is left out; a corrupted group becomes a data
  // set of the same name. Empty when nothing may be written into it.
  std::optional<H5::Group> MakeGroup(const std::string& path) {
    // Omission is asked first, so a path listed as both omitted and corrupted is absent.
    if (Omitted(path)) {
      return std::nullopt;
    }
    if (Corrupted(path)) {
      const hsize_t dims[1] = {1};
      const std::int32_t value = 0;
      file_.createDataSet(path, H5::PredType::NATIVE_INT32, H5::DataSpace(1, dims), UntimedDataSet())
          .write(&value, H5::PredType::NATIVE_INT32);
      return std::nullopt;
    }
    return std::optional<H5::Group>(std::in_place, CreateUntimedGroup(file_, path));
  }

  // Makes a scalar attribute; integers are stored in little-endian types and converted from native
  // ones by the library. Creation fails if the object already has an attribute of that name, so
  // each path may be written only once.
  static void WriteValue(H5::H5Object& object, const std::string& name, const AttributeValue& value) {
    H5::DataSpace scalar(H5S_SCALAR);
    switch (value.kind) {
      case AttributeValue::Kind::Int32: {
        const auto v = static_cast<std::int32_t>(value.integer);
        object.createAttribute(name, H5::PredType::STD_I32LE, scalar).write(H5::PredType::NATIVE_INT32, &v);
        break;
      }
      case AttributeValue::Kind::Int64: {
        const auto v = static_cast<std::int64_t>(value.integer);
        object.createAttribute(name, H5::PredType::STD_I64LE, scalar).write(H5::PredType::NATIVE_INT64, &v);
        break;
      }
      case AttributeValue::Kind::UInt8: {
        const auto v = static_cast<hbool_t>(value.integer);
        object.createAttribute(name, H5::PredType::NATIVE_HBOOL, scalar).write(H5::PredType::NATIVE_HBOOL, &v);
        break;
      }
      case AttributeValue::Kind::Double:
        object.createAttribute(name, H5::PredType::NATIVE_DOUBLE, scalar)
            .write(H5::PredType::NATIVE_DOUBLE, &value.real);
        break;
      case AttributeValue::Kind::FixedText: {
        // HDF5 has no zero-length fixed strings: an empty text is one NUL.
        std::string stored = value.text;
        if (stored.empty()) {
          stored.push_back('\0');
        }
        // The type is exactly as long as the text, without room for a closing NUL: "Lumbar" takes
        // six bytes.
        H5::StrType type(H5::PredType::C_S1, stored.size());
        object.createAttribute(name, type, scalar).write(type, stored.data());
        break;
      }
      case AttributeValue::Kind::VariableText: {
        H5::StrType type(H5::PredType::C_S1, H5T_VARIABLE);
        // For variable-length strings the library expects the address of a character pointer, not
        // of the characters. The stored text therefore ends at the first NUL.
        const char* text = value.text.c_str();
        object.createAttribute(name, type, scalar).write(type, &text);
        break;
      }
    }
  }

  // Writes one attribute, honouring the recording's omissions, corruptions
  // and replacement values.
  void Attribute(H5::H5Object& object, const std::string& objectPath, const std::string& name,
                 const AttributeValue& value) {
    // The kind of the usual value, not that of a replacement, decides which wrong type a corrupted
    // attribute gets.
    const bool isText =
        value.kind == AttributeValue::Kind::FixedText || value.kind == AttributeValue::Kind::VariableText;
    if (!WrittenOtherwise(object, objectPath, name, isText)) {
      WriteValue(object, name, value);
    }
  }

  // Leaves out, replaces or corrupts the attribute as the recording asks;
  // false when it is to be written as usual.
  bool WrittenOtherwise(H5::H5Object& object, const std::string& objectPath, const std::string& name, bool isText) {
    // The root is special-cased to avoid a double slash: "/" and "FileFormatVersion" give
    // "/FileFormatVersion", while "/Properties" and "condition" give "/Properties/condition".
    const std::string path = (objectPath == "/" ? "" : objectPath) + "/" + name;
    // Noted before any decision is taken. Otherwise an attribute that is omitted and also has a
    // replacement value would be brought back by WriteAddedAttributes.
    written_.insert(path);
    // Omission wins over replacement, and replacement over corruption.
    if (Omitted(path)) {
      return true;
    }
    const auto replaced = recording_.attributes.find(path);
    if (replaced != recording_.attributes.end()) {
      WriteValue(object, name, replaced->second);
      return true;
    }
    if (Corrupted(path)) {
      // A type the reader cannot convert to the one it expects.
      WriteValue(object, name, isText ? AttributeValue::Int32(7) : AttributeValue::Text("corrupt"));
      return true;
    }
    return false;
  }

  // Handles the entries that no call of WrittenOtherwise has met. That includes replacements for
  // attributes whose group was skipped, so the object named by the path must exist by now.
  void WriteAddedAttributes() {
    for (const auto& [path, value] : recording_.attributes) {
      if (written_.count(path) > 0) {
        continue;
      }
      // The last slash parts object from name: "/Sensors/A/Extra" is "Extra" on "/Sensors/A", and
      // "/Extra" is "Extra" on the root. Paths need their leading slash, and a name cannot hold a
      // slash.
      const std::size_t slash = path.rfind('/');
      const std::string objectPath = slash == 0 ? "/" : path.substr(0, slash);
      const std::string name = path.substr(slash + 1);
      const H5O_type_t type = file_.childObjType(objectPath);
      // Data sets and groups are opened by different calls. A data set may be meant as such, or
      // may stand where a corrupted group would have been.
      if (type == H5O_TYPE_DATASET) {
        H5::DataSet dataSet = file_.openDataSet(objectPath);
        WriteValue(dataSet, name, value);
      } else {
        H5::Group group = file_.openGroup(objectPath);
        WriteValue(group, name, value);
      }
    }
  }

  // A row-major {N, columns} double data set; corrupted means no rows. With
  // `rows` above the values' own, the values are its first rows and the
  // rest are written by WriteRows.
  std::optional<H5::DataSet> Matrix(const std::string& path, const arma::mat& values, std::size_t rows = 0) {
    if (Omitted(path)) {
      return std::nullopt;
    }
    // Armadillo stores by columns and HDF5 by rows, so the transposed matrix has the bytes in file
    // order. Its columns are then the file's rows: 256 x 3 values become 3 x 256 in memory and
    // {256, 3} in the file. A corrupted set keeps its column count, giving {0, 3}.
    const arma::mat rowMajor = Corrupted(path) ? arma::mat(values.n_cols, 0) : arma::mat(values.t());
    const hsize_t dims[2] = {std::max<hsize_t>(rowMajor.n_cols, rows), rowMajor.n_rows};
    H5::DataSet dataSet =
        file_.createDataSet(path, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, dims), UntimedDataSet());
    // Equal counts mean that all rows are at hand and go out in one write, or none at all if there
    // are no rows. Otherwise just the leading rows are filled.
    if (rowMajor.n_cols == dims[0]) {
      if (rowMajor.n_elem > 0) {
        dataSet.write(rowMajor.memptr(), H5::PredType::NATIVE_DOUBLE);
      }
    } else {
      WriteRows(dataSet, values, 0);
    }
    return dataSet;
  }

  // Writes `values` into the data set's rows from `first` on.
  static void WriteRows(H5::DataSet& dataSet, const arma::mat& values, std::size_t first) {
    // An empty matrix has nothing to select or write.
    if (values.n_elem == 0) {
      return;
    }
    const arma::mat rowMajor = values.t();
    // The block begins at row `first` and spans all columns: 50 x 3 values with `first` at 100
    // fill rows 100 to 149. The extent was fixed at creation and is not enlarged here, so the
    // block has to fit.
    const hsize_t offset[2] = {first, 0};
    const hsize_t count[2] = {values.n_rows, values.n_cols};
    H5::DataSpace fileSpace = dataSet.getSpace();
    fileSpace.selectHyperslab(H5S_SELECT_SET, count, offset);
    dataSet.write(rowMajor.memptr(), H5::PredType::NATIVE_DOUBLE, H5::DataSpace(2, count), fileSpace);
  }

  void TimeStamps(const std::string& path, const RecordingUnit& unit) {
    if (Omitted(path)) {
      return;
    }
    // The stamps are computed even if they are then dropped as corrupted, so a bad sample rate
    // throws in that case too, but not when the data set is omitted.
    std::vector<std::uint64_t> stamps = UnitTimeStamps(unit);
    if (Corrupted(path)) {
      stamps.clear();
    }
    const hsize_t dims[1] = {stamps.size()};
    H5::DataSet dataSet = file_.createDataSet(path, H5::PredType::STD_U64LE, H5::DataSpace(1, dims), UntimedDataSet());
    if (!stamps.empty()) {
      dataSet.write(stamps.data(), H5::PredType::NATIVE_UINT64);
    }
  }

  // The stamps of a unit written by pieces, the first of them given.
  H5::DataSet FirstTimeStamps(const std::string& path, const std::vector<std::uint64_t>& stamps, std::size_t rows) {
    // Made at the full length of the unit although only the first stamps are known. Omission and
    // corruption are not looked up, since WriteRecordingByPieces turns such recordings away.
    const hsize_t dims[1] = {rows};
    H5::DataSet dataSet = file_.createDataSet(path, H5::PredType::STD_U64LE, H5::DataSpace(1, dims), UntimedDataSet());
    WriteStamps(dataSet, stamps, 0);
    return dataSet;
  }

  // The one-dimensional counterpart of WriteRows, with the same need to fit the existing extent.
  static void WriteStamps(H5::DataSet& dataSet, const std::vector<std::uint64_t>& stamps, std::size_t first) {
    if (stamps.empty()) {
      return;
    }
    const hsize_t offset[1] = {first};
    const hsize_t count[1] = {stamps.size()};
    H5::DataSpace fileSpace = dataSet.getSpace();
    fileSpace.selectHyperslab(H5S_SELECT_SET, count, offset);
    dataSet.write(stamps.data(), H5::PredType::NATIVE_UINT64, H5::DataSpace(1, count), fileSpace);
  }

  // A given signal is used with its own row count even if that differs from `n`; only a missing
  // one is built, by repeating the `still` row `n` times.
  static arma::mat Signal(const arma::mat& given, std::size_t n, const arma::rowvec& still) {
    if (given.n_elem > 0) {
      return given;
    }
    return arma::repmat(still, static_cast<arma::uword>(n), 1);
  }

  // The inertial signals the unit has enabled, each at its path.
  void EnabledSignals(const RecordingUnit& unit, std::size_t n, const std::string& accelerometer,
                      const std::string& gyroscope, const std::string& magnetometer) {
    // A disabled signal gets no data set, even if the unit holds values for it.
    if (unit.accelerometerEnabled) {
      Matrix(accelerometer, Signal(unit.accelerometer, n, {0.0, 0.0, 9.81}));
    }
    if (unit.gyroscopeEnabled) {
      Matrix(gyroscope, Signal(unit.gyroscope, n, {0.0, 0.0, 0.0}));
    }
    if (unit.magnetometerEnabled) {
      Matrix(magnetometer, Signal(unit.magnetometer, n, {20.0, 0.0, -40.0}));
    }
  }

  // One unit's data sets written by pieces: they are made, in
  // WriteRecording's order, with the unit's first rows, and filled in by the
  // later ones.
  struct PieceDataSets {
    std::optional<H5::DataSet> accelerometer;
    std::optional<H5::DataSet> gyroscope;
    std::optional<H5::DataSet> magnetometer;
    std::optional<H5::DataSet> timeStamps;
    std::optional<H5::DataSet> orientation;
  };

  // `written` starts at the length of the first piece and is the row where the next one begins.
  // For 1000 samples in pieces of 400, 400 and 200, this loop fills rows 400 to 799 and then 800
  // to 999. Pieces may differ in length.
  void WriteLaterPieces(std::size_t index, std::size_t written, PieceDataSets& dataSets) {
    const std::size_t n = recording_.units[index].samples;
    while (written < n) {
      const UnitRows piece = NextRows(index);
      for (auto [dataSet, values] :
           {std::pair{&dataSets.accelerometer, &piece.accelerometer}, std::pair{&dataSets.gyroscope, &piece.gyroscope},
            std::pair{&dataSets.magnetometer, &piece.magnetometer},
            std::pair{&dataSets.orientation, &piece.orientation}}) {
        // Empty for a disabled signal, or for the orientation of a unit that is not an IMU; the
        // rows delivered for it are dropped.
        if (*dataSet) {
          WriteRows(**dataSet, *values, written);
        }
      }
      // Dereferenced without a test: the caller has to make sure that the stamps' data set exists.
      WriteStamps(*dataSets.timeStamps, piece.timeStamps, written);
      written += piece.timeStamps.size();
    }
  }

  // The unit's next rows, of one length that keeps within its samples.
  UnitRows NextRows(std::size_t index) {
    // Each call moves the source on, so a piece must be used before the next is asked for, and
    // none may be fetched twice.
    UnitRows piece = (*rows_)(index);
    const std::size_t rows = piece.timeStamps.size();
    const RecordingUnit& unit = recording_.units[index];
    // Refusing empty pieces also keeps WriteLaterPieces from looping forever. All four signals
    // must match the stamps in length, even those that are disabled and will not be written.
    bool consistent = rows > 0 && rows <= unit.samples;
    for (const arma::mat* signal : {&piece.accelerometer, &piece.gyroscope, &piece.magnetometer, &piece.orientation}) {
      consistent = consistent && signal->n_rows == rows;
    }
    if (!consistent) {
      throw std::invalid_argument("a piece of unit " + unit.caseId + " has rows of unequal length, or none");
    }
    return piece;
  }

  void WriteFormat5() {
    // Both top groups are made before the units, and the results are kept because either may be
    // omitted or corrupted without affecting the other.
    const bool sensorsMade = MakeGroup("/Sensors").has_value();
    const bool processedMade = MakeGroup("/Processed").has_value();
    for (std::size_t index = 0; index < recording_.units.size(); ++index) {
      const RecordingUnit& unit = recording_.units[index];
      if (rows_ != nullptr) {
        WriteUnitByPieces(index, sensorsMade, processedMade);
        continue;
      }
      const std::string unitPath = "/Sensors/" + unit.caseId;
      const std::size_t n = UnitSampleCount(unit);
      const std::optional<H5::Group> made = sensorsMade ? MakeGroup(unitPath) : std::nullopt;
      if (made) {
        H5::Group group = *made;
        UnitAttributes(group, unit);
        EnabledSignals(unit, n, unitPath + "/Accelerometer", unitPath + "/Gyroscope", unitPath + "/Magnetometer");
        TimeStamps(unitPath + "/Time", unit);
        if (unit.errors) {
          MakeGroup(unitPath + "/Errors");
        }
      }
      const std::string processedPath = "/Processed/" + unit.caseId;
      // rfind at position 0 is a test for a prefix, so "IMU" and "IMU2" both pass. MakeGroup
      // stands last because it creates the group: it must not run unless the earlier conditions
      // hold. The orientation does not depend on the enabled flags, nor on whether the unit's
      // group under "/Sensors" was made.
      if (processedMade && unit.sensorType.rfind("IMU", 0) == 0 && MakeGroup(processedPath)) {
        Matrix(processedPath + "/Orientation", Signal(unit.orientation, n, {1.0, 0.0, 0.0, 0.0}));
      }
    }
  }

  // The format-5 unit group's sensor type and configuration.
  void UnitAttributes(H5::Group& group, const RecordingUnit& unit) {
    const std::string unitPath = "/Sensors/" + unit.caseId;
    Attribute(group, unitPath, "Sensor Type", AttributeValue::Text(unit.sensorType));
    const std::string configPath = unitPath + "/Configuration";
    // Without this group all the settings below are skipped; the sensor type stays, since it sits
    // on the unit's own group.
    if (auto configGroup = MakeGroup(configPath)) {
      H5::Group& config = *configGroup;
      Attribute(config, configPath, "Label 0", AttributeValue::Text(unit.label));
      Attribute(config, configPath, "Hardware ID", AttributeValue::Int32(unit.hardwareId));
      Attribute(config, configPath, "Label 1", AttributeValue::Text(unit.labelId));
      Attribute(config, configPath, "Sample Rate", AttributeValue::Int32(unit.sampleRate));
      Attribute(config, configPath, "Wireless Protocol", AttributeValue::Int32(unit.wirelessProtocol));
      Attribute(config, configPath, "Wireless Group", AttributeValue::Int32(unit.wirelessGroup));
      Attribute(config, configPath, "Wireless Mesh Channel", AttributeValue::Int32(unit.meshChannel));
      Attribute(config, configPath, "Wireless Channel", AttributeValue::Int32(unit.wirelessChannel));
      Attribute(config, configPath, "Accelerometer Enabled", AttributeValue::Bool(unit.accelerometerEnabled));
      Attribute(config, configPath, "Gyroscope Enabled", AttributeValue::Bool(unit.gyroscopeEnabled));
      Attribute(config, configPath, "Magnetometer Enabled", AttributeValue::Bool(unit.magnetometerEnabled));
      Attribute(config, configPath, "Timezone Offset", AttributeValue::Int32(unit.timeZoneOffsetMinutes));
      Attribute(config, configPath, "Timezone", AttributeValue::Text(unit.timeZone));
    }
  }

  // As one unit of WriteFormat5, with its rows taken piece by piece.
  void WriteUnitByPieces(std::size_t index, bool sensorsMade, bool processedMade) {
    // Groups and data sets must be made in the same order as in WriteFormat5. HDF5 allocates
    // contiguous data at the first write, and each data set gets its first rows as soon as it is
    // made, so another order would move the data within the file. Signals, stamps, gaps and jitter
    // held by the unit itself are not used here.
    const RecordingUnit& unit = recording_.units[index];
    const std::size_t n = unit.samples;
    // Fetched before the unit's groups are made, because creating each data set needs its first
    // rows. An inconsistent first piece thus throws before anything of this unit is written.
    const UnitRows first = NextRows(index);
    PieceDataSets dataSets;
    const std::string unitPath = "/Sensors/" + unit.caseId;
    if (std::optional<H5::Group> made = sensorsMade ? MakeGroup(unitPath) : std::nullopt) {
      UnitAttributes(*made, unit);
      if (unit.accelerometerEnabled)
        dataSets.accelerometer = Matrix(unitPath + "/Accelerometer", first.accelerometer, n);
      if (unit.gyroscopeEnabled) dataSets.gyroscope = Matrix(unitPath + "/Gyroscope", first.gyroscope, n);
      if (unit.magnetometerEnabled) dataSets.magnetometer = Matrix(unitPath + "/Magnetometer", first.magnetometer, n);
      dataSets.timeStamps = FirstTimeStamps(unitPath + "/Time", first.timeStamps, n);
      if (unit.errors) {
        MakeGroup(unitPath + "/Errors");
      }
    }
    const std::string processedPath = "/Processed/" + unit.caseId;
    if (processedMade && unit.sensorType.rfind("IMU", 0) == 0 && MakeGroup(processedPath)) {
      dataSets.orientation = Matrix(processedPath + "/Orientation", first.orientation, n);
    }
    // The stamps' data set is set only inside the unit's group, and WriteLaterPieces relies on it.
    if (!dataSets.timeStamps) {
      throw std::invalid_argument("a recording written by pieces needs the group of unit " + unit.caseId);
    }
    // If the first piece already covers all samples, no further rows are asked for.
    WriteLaterPieces(index, first.timeStamps.size(), dataSets);
  }

  // A root attribute holding an array of fixed-length texts, all of one
  // element size (the longest text plus its NUL, unless given).
  void TextList(H5::Group& root, const std::string& name, const std::vector<std::string>& texts) {
    // A corrupted list becomes a single number in place of the array.
    if (WrittenOtherwise(root, "/", name, true)) {
      return;
    }
    // Starts at 1 because HDF5 has no string type of length zero. For "SI-000001" and "A" the size
    // is 10, the second text starts at byte 10 of 20, and the unused bytes stay NUL.
    std::size_t size = 1;
    for (const auto& text : texts) {
      size = std::max(size, text.size() + 1);
    }
    std::vector<char> buffer(std::max<std::size_t>(texts.size(), 1) * size, '\0');
    for (std::size_t i = 0; i < texts.size(); ++i) {
      std::memcpy(buffer.data() + i * size, texts[i].data(), texts[i].size());
    }
    H5::StrType type(H5::PredType::C_S1, size);
    const hsize_t dims[1] = {texts.size()};
    H5::DataSpace space(1, dims);
    H5::Attribute attribute = root.createAttribute(name, type, space);
    // An empty list still gives an attribute, with an extent of zero and no data written.
    if (!texts.empty()) {
      attribute.write(type, buffer.data());
    }
  }

  void WriteFormat3Or4() {
    const bool v4 = recording_.format == 4;
    H5::Group root = OpenGroup(file_, "/");
    std::vector<std::string> caseIds;
    std::vector<std::string> labels;
    // All units are listed, including those whose group is omitted or corrupted further down.
    for (const auto& unit : recording_.units) {
      caseIds.push_back(unit.caseId);
      labels.push_back(unit.label);
    }
    // The flag decides, not whether the list is empty: with it set, an empty list is written as
    // such. The lists may therefore disagree with the groups that follow.
    TextList(root, "CaseIdList", recording_.useCaseIdList ? recording_.caseIdList : caseIds);
    TextList(root, "MonitorLabelList", recording_.useMonitorLabelList ? recording_.monitorLabelList : labels);

    for (const auto& unit : recording_.units) {
      const std::string path = "/" + unit.caseId;
      const std::size_t n = UnitSampleCount(unit);
      std::optional<H5::Group> unitGroup = MakeGroup(path);
      if (!unitGroup) {
        continue;
      }
      H5::Group& group = *unitGroup;
      Attribute(group, path, "SampleRate", AttributeValue::Int32(unit.sampleRate));
      Attribute(group, path, "AccelerometersEnabled", AttributeValue::Bool(unit.accelerometerEnabled));
      Attribute(group, path, "GyroscopesEnabled", AttributeValue::Bool(unit.gyroscopeEnabled));
      Attribute(group, path, "MagnetometersEnabled", AttributeValue::Bool(unit.magnetometerEnabled));
      Attribute(group, path, "CalibratedDataPopulated", AttributeValue::Bool(unit.calibratedDataPopulated));
      // Fixed values such as this one also go through Attribute, so a recording can still replace,
      // omit or corrupt them.
      Attribute(group, path, "CalibrationVersion", AttributeValue::Int32(2));
      Attribute(group, path, "DataMode", AttributeValue::Text("Calibrated"));
      Attribute(group, path, "DecimationBypass", AttributeValue::Bool(false));
      Attribute(group, path, "DecimationFactor", AttributeValue::Int32(1));
      Attribute(group, path, "HardwareID", AttributeValue::Int32(unit.hardwareId));
      // Minutes become seconds: -480 gives -28800. Format 4 stores 64 bits and the older layout
      // 32; the minutes are widened before the multiplication.
      Attribute(group, path, "LocalTimeOffset",
                v4 ? AttributeValue::Int64(std::int64_t{unit.timeZoneOffsetMinutes} * 60)
                   : AttributeValue::Int32(unit.timeZoneOffsetMinutes * 60));
      if (v4) {
        Attribute(group, path, "Timezone", AttributeValue::Text(unit.timeZone));
      }
      Attribute(group, path, "ModuleID", AttributeValue::Int32(unit.hardwareId + 1));
      Attribute(group, path, "RawDataPopulated", AttributeValue::Bool(false));
      Attribute(group, path, "RecordingMode", AttributeValue::Text(unit.recordingMode));
      Attribute(group, path, "TimeGood", AttributeValue::Int32(1));
      Attribute(group, path, "VersionString1", AttributeValue::Text("firmware 1.0"));
      Attribute(group, path, "VersionString2", AttributeValue::Text("bootloader 2.0"));
      Attribute(group, path, "VersionString3", AttributeValue::Text("radio 3.0"));

      // Written ahead of the check for calibrated data, so a unit without such data still has its
      // stamps.
      TimeStamps(path + "/Time", unit);
      if (!unit.calibratedDataPopulated) {
        continue;
      }
      if (!MakeGroup(path + "/Calibrated")) {
        continue;
      }
      EnabledSignals(unit, n, path + "/Calibrated/Accelerometers", path + "/Calibrated/Gyroscopes",
                     path + "/Calibrated/Magnetometers");
      // Like the format-5 orientation, written whatever the enabled flags say.
      Matrix(path + "/Calibrated/Orientation", Signal(unit.orientation, n, {1.0, 0.0, 0.0, 0.0}));
    }
  }

  // Open for the life of the Writer and closed with it, so the file is complete once the Writer is
  // gone.
  H5::H5File file_;
  const Recording& recording_;
  // Null when the units hold their own rows; WriteFormat5 chooses the way of writing by it.
  const UnitRowSource* rows_;
  // Paths of the attributes already dealt with, including those left out on purpose.
  std::set<std::string> written_;
};

}  // namespace

void WriteRecording(const std::string& path, const Recording& recording) {
  Writer writer(path, recording);
  writer.Write();
}

void WriteRecordingByPieces(const std::string& path, const Recording& recording, const UnitRowSource& rows) {
  // Checked before the Writer exists, so a refused call leaves a file already at `path` as it was.
  if (recording.format != 5 || !recording.omit.empty() || !recording.corrupt.empty()) {
    throw std::invalid_argument("a recording written by pieces is of format 5, whole and sound");
  }
  for (const RecordingUnit& unit : recording.units) {
    // The data sets get their final length when they are made, before the later pieces are seen,
    // so the count cannot be derived from the rows.
    if (unit.samples == 0) {
      throw std::invalid_argument("a unit written by pieces needs its sample count");
    }
  }
  Writer writer(path, recording, &rows);
  writer.Write();
}

}  // namespace qumo::testing

/*
 * Saves a GroundTruth as an HDF5 file and rebuilds it from one. The writer splits each vector of
 * rows into a group with one column of doubles per field; the reader opens the columns by name and
 * joins element i of each into row i again. The names stand once in the writer and once in the
 * reader, so both must change together. Steps, strides, turns and still intervals are written even
 * when empty; the other groups are left out when empty and looked up before reading.
 */
#include "support/motion_simulator_truth.h"

#include <H5Cpp.h>

#include <functional>
#include <stdexcept>

namespace qumo::testing {

namespace {

// Groups and data sets are made without modification times, so that writing
// the same truth twice gives identical files.
void CreateGroup(H5::H5File& file, const std::string& path) {
  // The C interface reports failure by a negative identifier, not by an exception, and its
  // identifiers must be closed by hand. Missing parent groups are not created, so the parent of
  // path has to exist already.
  const hid_t gcpl = H5Pcreate(H5P_GROUP_CREATE);
  H5Pset_obj_track_times(gcpl, 0);
  const hid_t group = H5Gcreate2(file.getId(), path.c_str(), H5P_DEFAULT, gcpl, H5P_DEFAULT);
  H5Pclose(gcpl);
  if (group < 0) {
    throw std::runtime_error("cannot create group " + path);
  }
  H5Gclose(group);
}

// An empty vector still gives a data set, of extent 0, which ReadColumn turns back into an empty
// vector; only the transfer of elements is left out.
void WriteColumn(H5::H5File& file, const std::string& path, const std::vector<double>& values) {
  const hsize_t dims[1] = {values.size()};
  H5::DSetCreatPropList dcpl;
  H5Pset_obj_track_times(dcpl.getId(), 0);
  H5::DataSet dataSet = file.createDataSet(path, H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, dims), dcpl);
  if (!values.empty()) {
    dataSet.write(values.data(), H5::PredType::NATIVE_DOUBLE);
  }
}

std::vector<double> ReadColumn(H5::H5File& file, const std::string& path) {
  H5::DataSet dataSet = file.openDataSet(path);
  hsize_t dims[1] = {0};
  // The rank is checked first because getSimpleExtentDims writes one value per dimension and dims
  // has room for just one; a two-dimensional data set would write past it.
  if (dataSet.getSpace().getSimpleExtentNdims() != 1) {
    throw std::runtime_error(path + " is not one-dimensional");
  }
  dataSet.getSpace().getSimpleExtentDims(dims);
  std::vector<double> values(dims[0]);
  if (!values.empty()) {
    dataSet.read(values.data(), H5::PredType::NATIVE_DOUBLE);
  }
  return values;
}

// Each entry of columns pairs a data set name with the function that picks its value from a row,
// and the rows are walked once per entry. All columns therefore get rows.size() elements, the
// equal length that ReadTable insists on. With no rows the group and its empty data sets are still
// made.
template <typename Row>
void WriteTable(H5::H5File& file, const std::string& group, const std::vector<Row>& rows,
                const std::vector<std::pair<std::string, std::function<double(const Row&)>>>& columns) {
  CreateGroup(file, group);
  for (const auto& [name, get] : columns) {
    std::vector<double> values;
    values.reserve(rows.size());
    for (const Row& row : rows) {
      values.push_back(get(row));
    }
    WriteColumn(file, group + "/" + name, values);
  }
}

// Reads the named columns of a group; all must have the same length.
std::vector<std::vector<double>> ReadTable(H5::H5File& file, const std::string& group,
                                           const std::vector<std::string>& names) {
  std::vector<std::vector<double>> columns;
  for (const auto& name : names) {
    columns.push_back(ReadColumn(file, group + "/" + name));
    // The first column is compared with itself and passes; each later one must match it. The
    // callers loop to the size of column 0 and index the others without a check, so a shorter
    // column would be read past its end.
    if (columns.back().size() != columns.front().size()) {
      throw std::runtime_error(group + ": columns of different lengths");
    }
  }
  return columns;
}

// Exactly 0 is left and every other value, NaN included, becomes right. FromFoot writes just 0 and
// 1, which map back to the same side.
Foot ToFoot(double value) { return value == 0.0 ? Foot::Left : Foot::Right; }
double FromFoot(Foot foot) { return foot == Foot::Left ? 0.0 : 1.0; }

}  // namespace

void WriteGroundTruth(const std::string& path, const GroundTruth& truth) {
  H5::H5File file(path, H5F_ACC_TRUNC);
  H5::Group root = file.openGroup("/");
  H5::DataSpace scalar(H5S_SCALAR);
  root.createAttribute("StartTime", H5::PredType::STD_U64LE, scalar)
      .write(H5::PredType::NATIVE_UINT64, &truth.startTime);
  root.createAttribute("Seed", H5::PredType::STD_U64LE, scalar).write(H5::PredType::NATIVE_UINT64, &truth.seed);
  // HDF5 has no string type of size 0, so an empty name is stored as a single NUL. Any other name
  // gets a type of exactly its own length, for example 5 bytes for "turns", with no terminator
  // added.
  std::string scenario = truth.scenario.empty() ? std::string(1, '\0') : truth.scenario;
  H5::StrType text(H5::PredType::C_S1, scenario.size());
  root.createAttribute("Scenario", text, scalar).write(text, scenario.data());

  WriteTable<StepTruth>(file, "/Steps", truth.steps,
                        {{"Foot", [](const StepTruth& s) { return FromFoot(s.foot); }},
                         {"InitialContact", [](const StepTruth& s) { return s.initialContact; }},
                         {"ToeOff", [](const StepTruth& s) { return s.toeOff; }},
                         {"MidSwing", [](const StepTruth& s) { return s.midSwing; }},
                         {"Length", [](const StepTruth& s) { return s.length; }},
                         {"SwingHeight", [](const StepTruth& s) { return s.swingHeight; }},
                         {"MidSwingHeight", [](const StepTruth& s) { return s.midSwingHeight; }},
                         {"FastestForward", [](const StepTruth& s) { return s.fastestForward; }},
                         {"FastestForwardHeight", [](const StepTruth& s) { return s.fastestForwardHeight; }},
                         {"ContactToeUp", [](const StepTruth& s) { return s.contactToeUp; }}});
  WriteTable<StrideTruth>(file, "/Strides", truth.strides,
                          {{"Foot", [](const StrideTruth& s) { return FromFoot(s.foot); }},
                           {"Start", [](const StrideTruth& s) { return s.start; }},
                           {"End", [](const StrideTruth& s) { return s.end; }},
                           {"ToeOff", [](const StrideTruth& s) { return s.toeOff; }},
                           {"MidSwing", [](const StrideTruth& s) { return s.midSwing; }},
                           {"Length", [](const StrideTruth& s) { return s.length; }},
                           {"Duration", [](const StrideTruth& s) { return s.duration; }}});
  WriteTable<TurnTruth>(file, "/Turns", truth.turns,
                        {{"Start", [](const TurnTruth& t) { return t.start; }},
                         {"End", [](const TurnTruth& t) { return t.end; }},
                         {"Angle", [](const TurnTruth& t) { return t.angle; }},
                         {"PeakRate", [](const TurnTruth& t) { return t.peakRate; }}});
  WriteTable<StillTruth>(
      file, "/Still", truth.still,
      {{"Start", [](const StillTruth& s) { return s.start; }}, {"End", [](const StillTruth& s) { return s.end; }}});
  // This group and the two below exist just when their vector has rows. ReadGroundTruth leaves the
  // vector empty when the group is absent, so an empty vector survives the round trip.
  if (!truth.shankSwings.empty()) {
    WriteTable<ShankSwingTruth>(file, "/ShankEvents", truth.shankSwings,
                                {{"Foot", [](const ShankSwingTruth& s) { return FromFoot(s.foot); }},
                                 {"ZeroBefore", [](const ShankSwingTruth& s) { return s.zeroBefore; }},
                                 {"Peak", [](const ShankSwingTruth& s) { return s.peak; }},
                                 {"PeakRate", [](const ShankSwingTruth& s) { return s.peakRate; }},
                                 {"ZeroAfter", [](const ShankSwingTruth& s) { return s.zeroAfter; }},
                                 {"MinimumBefore", [](const ShankSwingTruth& s) { return s.minimumBefore; }}});
  }
  if (!truth.armSwings.empty()) {
    WriteTable<ArmSwingTruth>(file, "/ArmSwings", truth.armSwings,
                              {{"Wrist", [](const ArmSwingTruth& a) { return FromFoot(a.wrist); }},
                               {"Start", [](const ArmSwingTruth& a) { return a.start; }},
                               {"End", [](const ArmSwingTruth& a) { return a.end; }},
                               {"Range", [](const ArmSwingTruth& a) { return a.range; }},
                               {"PeakRate", [](const ArmSwingTruth& a) { return a.peakRate; }}});
  }
  if (!truth.footFlats.empty()) {
    WriteTable<FootFlatTruth>(file, "/FootFlat", truth.footFlats,
                              {{"Foot", [](const FootFlatTruth& f) { return FromFoot(f.foot); }},
                               {"Start", [](const FootFlatTruth& f) { return f.start; }},
                               {"End", [](const FootFlatTruth& f) { return f.end; }},
                               {"X", [](const FootFlatTruth& f) { return f.x; }},
                               {"Y", [](const FootFlatTruth& f) { return f.y; }},
                               {"Heading", [](const FootFlatTruth& f) { return f.heading; }}});
  }
}

// Fills a default GroundTruth step by step. A file that cannot be opened, or that lacks an
// attribute or one of the four groups read without a lookup, ends in an HDF5 exception, and no
// partial result is returned.
GroundTruth ReadGroundTruth(const std::string& path) {
  H5::H5File file(path, H5F_ACC_RDONLY);
  H5::Group root = file.openGroup("/");
  GroundTruth truth;
  root.openAttribute("StartTime").read(H5::PredType::NATIVE_UINT64, &truth.startTime);
  root.openAttribute("Seed").read(H5::PredType::NATIVE_UINT64, &truth.seed);
  H5::Attribute scenario = root.openAttribute("Scenario");
  H5::StrType type = scenario.getStrType();
  // The buffer takes the size held in the stored string type. Cutting at the first NUL turns the
  // placeholder for an empty name back into an empty string; without a NUL, find gives npos and
  // substr keeps the whole text.
  std::string text(type.getSize(), '\0');
  scenario.read(type, text.data());
  truth.scenario = text.substr(0, text.find('\0'));

  const auto steps = ReadTable(file, "/Steps",
                               {"Foot", "InitialContact", "ToeOff", "MidSwing", "Length", "SwingHeight",
                                "MidSwingHeight", "FastestForward", "FastestForwardHeight", "ContactToeUp"});
  for (std::size_t i = 0; i < steps[0].size(); ++i) {
    // The braces fill StepTruth by position, so the name list above must keep the order of the
    // struct's fields: steps[4] is "Length", the fifth name, and length is the fifth field. The
    // fields after the foot are all doubles, so a swapped pair would compile and silently mix up
    // values. The tables below work the same way.
    truth.steps.push_back({ToFoot(steps[0][i]), steps[1][i], steps[2][i], steps[3][i], steps[4][i], steps[5][i],
                           steps[6][i], steps[7][i], steps[8][i], steps[9][i]});
  }
  const auto strides =
      ReadTable(file, "/Strides", {"Foot", "Start", "End", "ToeOff", "MidSwing", "Length", "Duration"});
  for (std::size_t i = 0; i < strides[0].size(); ++i) {
    truth.strides.push_back({ToFoot(strides[0][i]), strides[1][i], strides[2][i], strides[3][i], strides[4][i],
                             strides[5][i], strides[6][i]});
  }
  const auto turns = ReadTable(file, "/Turns", {"Start", "End", "Angle", "PeakRate"});
  for (std::size_t i = 0; i < turns[0].size(); ++i) {
    truth.turns.push_back({turns[0][i], turns[1][i], turns[2][i], turns[3][i]});
  }
  const auto still = ReadTable(file, "/Still", {"Start", "End"});
  for (std::size_t i = 0; i < still[0].size(); ++i) {
    truth.still.push_back({still[0][i], still[1][i]});
  }
  if (file.nameExists("/ShankEvents")) {
    const auto shank =
        ReadTable(file, "/ShankEvents", {"Foot", "ZeroBefore", "Peak", "PeakRate", "ZeroAfter", "MinimumBefore"});
    for (std::size_t i = 0; i < shank[0].size(); ++i) {
      truth.shankSwings.push_back(
          {ToFoot(shank[0][i]), shank[1][i], shank[2][i], shank[3][i], shank[4][i], shank[5][i]});
    }
  }
  if (file.nameExists("/FootFlat")) {
    const auto flats = ReadTable(file, "/FootFlat", {"Foot", "Start", "End", "X", "Y", "Heading"});
    for (std::size_t i = 0; i < flats[0].size(); ++i) {
      truth.footFlats.push_back({ToFoot(flats[0][i]), flats[1][i], flats[2][i], flats[3][i], flats[4][i], flats[5][i]});
    }
  }
  if (file.nameExists("/ArmSwings")) {
    const auto arms = ReadTable(file, "/ArmSwings", {"Wrist", "Start", "End", "Range", "PeakRate"});
    for (std::size_t i = 0; i < arms[0].size(); ++i) {
      // The wrist's side is coded like a foot, so ToFoot decodes it here too.
      truth.armSwings.push_back({ToFoot(arms[0][i]), arms[1][i], arms[2][i], arms[3][i], arms[4][i]});
    }
  }
  return truth;
}

}  // namespace qumo::testing

/*
 * Lists damages that can be done to a valid HDF5 recording and writes copies of the file with one
 * of them done. Listing walks the clean file into an inventory of groups, data sets and attributes
 * and derives damage records from it, then adds byte damages from the file's size alone. Writing
 * takes one record down one of three ways: raw bytes are changed directly, a declared dimension is
 * patched in the header's bytes, and the rest is edited in a copy through the HDF5 C interface.
 * Records hold paths and offsets of the file they were listed from, so they belong with that file.
 * The external link, external storage and virtual kinds are not listed, because they need the name
 * of another file.
 */
#include "support/recording_mutator.h"

#include <H5Cpp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <utility>

#include "support/whole_file.h"

namespace qumo::testing {
namespace {

using Kind = Damage::Kind;

// A filter number from the range HDF5 leaves to applications; the pass-through
// filter is registered only while a damaged copy is written, so the loader
// meets a filter it does not have.
constexpr H5Z_filter_t kUnavailableFilter = 32100;
// 24 * 60 * 60 * 1000000, in the unit of the time stamps.
constexpr std::uint64_t kMicrosecondsPerDay = 86400000000ULL;
// The sign bit of a 64-bit integer: a stamp with this bit set is negative to a reader that takes
// stamps as signed.
constexpr std::uint64_t kTopBit = 1ULL << 63;

// Name of each kind, as Describe() prints it.
const char* KindName(Kind kind) {
  // The phrases are fragments that Describe() completes, some with a number or a name after them,
  // as in "truncated to bytes" and 511. The switch has no default, so a compiler can warn when a
  // new kind lacks its phrase.
  switch (kind) {
    case Kind::Delete:
      return "deleted";
    case Kind::GroupAsDataSet:
      return "a data set instead of a group";
    case Kind::GroupEmptied:
      return "emptied";
    case Kind::AttributeAsText:
      return "stored as text";
    case Kind::AttributeAsInteger:
      return "stored as an integer";
    case Kind::AttributeAsDouble:
      return "stored as a double";
    case Kind::AttributeAsCompound:
      return "stored as a compound";
    case Kind::AttributeAsArray:
      return "stored as an array of three";
    case Kind::AttributeWithoutValue:
      return "stored without a value";
    case Kind::AttributeIntegerValue:
      return "integer value";
    case Kind::AttributeDoubleValue:
      return "double value";
    case Kind::AttributeTextValue:
      return "text value";
    case Kind::DataSetAsText:
      return "stored as text";
    case Kind::DataSetAsCompound:
      return "stored as a compound";
    case Kind::DataSetAsOpaque:
      return "stored as opaque bytes";
    case Kind::DataSetAsByte:
      return "stored as unsigned bytes";
    case Kind::DataSetAsFloat:
      return "stored as single precision";
    case Kind::DataSetScalar:
      return "a scalar";
    case Kind::DataSetFlattened:
      return "flattened";
    case Kind::DataSetThreeDimensional:
      return "three-dimensional";
    case Kind::DataSetTransposed:
      return "transposed";
    case Kind::DataSetWithoutRows:
      return "without rows";
    case Kind::DataSetOneRow:
      return "one row";
    case Kind::DataSetHalfTheRows:
      return "half the rows";
    case Kind::DataSetTwiceTheRows:
      return "twice the rows";
    case Kind::DataSetExtraColumn:
      return "an extra column";
    case Kind::DataSetDeclaredRows:
      return "declared rows";
    case Kind::DataSetDeclaredColumns:
      return "declared columns";
    case Kind::SignalAllNaN:
      return "all NaN";
    case Kind::SignalNaNInTheMiddle:
      return "a NaN row in the middle";
    case Kind::SignalInfinityInTheMiddle:
      return "an infinite row in the middle";
    case Kind::SignalHuge:
      return "huge values";
    case Kind::StampsReversed:
      return "stamps reversed";
    case Kind::StampsRepeated:
      return "every second stamp repeated";
    case Kind::StampsCollapsed:
      return "all stamps equal";
    case Kind::StampBackwardsInTheMiddle:
      return "a stamp backwards in the middle";
    case Kind::StampsJumpADay:
      return "stamps jump a day in the middle";
    case Kind::StampsZero:
      return "stamps zero";
    case Kind::StampFirstNegative:
      return "first stamp negative";
    case Kind::StampLastNegative:
      return "last stamp negative";
    case Kind::StampsHuge:
      return "stamps far in the future";
    case Kind::DataSetUnavailableFilter:
      return "stored through an unavailable filter";
    case Kind::DataSetChecksumFailure:
      return "a chunk failing its checksum";
    case Kind::Truncate:
      return "truncated to bytes";
    case Kind::FlipByte:
      return "byte flipped at";
    case Kind::ZeroBytes:
      return "eight bytes zeroed at";
    case Kind::DataSetExternalLink:
      return "an external link to";
    case Kind::DataSetExternalStorage:
      return "stored in the external file";
    case Kind::DataSetVirtual:
      return "a virtual data set of";
    case Kind::SignalAllZero:
      return "all zero";
    case Kind::SignalStuck:
      return "every row the first";
    case Kind::SignalInDegrees:
      return "scaled by 180/pi";
    case Kind::SignalSignsFlipped:
      return "signs flipped";
    case Kind::SignalClipped:
      return "clipped at";
  }
  return "?";
}

// Failures of the mutator itself are std::runtime_error. RewriteDeclaredSize relies on that type
// to tell a trial copy that HDF5 cannot read from other errors.
void Check(bool ok, const std::string& what) {
  if (!ok) {
    throw std::runtime_error("recording mutator: " + what);
  }
}

// An HDF5 identifier closed when it goes out of scope.
class Handle {
 public:
  // A failed check throws out of the constructor, and the destructor of an object that was never
  // completed does not run, so a negative identifier is not closed.
  Handle(hid_t id, herr_t (*close)(hid_t), const std::string& what) : id_(id), close_(close) { Check(id >= 0, what); }
  ~Handle() { close_(id_); }
  // A copy would close the same identifier a second time.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Lets a handle stand wherever the HDF5 C functions take an identifier. The handle keeps
  // ownership, so the identifier must not be used after the handle's scope ends.
  operator hid_t() const { return id_; }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// The root is its own separator: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
std::string ChildPath(const std::string& parent, const std::string& name) {
  return parent == "/" ? "/" + name : parent + "/" + name;
}

// What the clean file holds, in the order of the name index.
struct Inventory {
  // The groups below the root. The root itself is left out, so no damage tries to unlink it.
  std::vector<std::string> groups;
  struct DataSet {
    std::string path;
    // Decides how the elements are handled from here on: floating-point data counts as a signal,
    // everything else as time stamps.
    bool floating;
    std::vector<hsize_t> dims;
  };
  std::vector<DataSet> dataSets;
  struct Attribute {
    std::string path;
    std::string name;
    // Attributes that are not text are treated as numbers.
    bool text;
  };
  std::vector<Attribute> attributes;
};

// Serves groups and data sets alike; the path stored with each attribute is what later reopens its
// owner.
void AddAttributes(const H5::H5Object& object, const std::string& path, Inventory& inventory) {
  const int count = object.getNumAttrs();
  for (int i = 0; i < count; ++i) {
    const H5::Attribute attribute = object.openAttribute(static_cast<unsigned>(i));
    inventory.attributes.push_back({path, attribute.getName(), attribute.getTypeClass() == H5T_STRING});
  }
}

// Goes depth first: a group's own attributes, then its children in name order, each child group
// entered before its next sibling. The order depends on the file alone, so one file gives one
// sequence of damages.
void Walk(const H5::H5File& file, const std::string& path, Inventory& inventory) {
  const H5::Group group = file.openGroup(path);
  AddAttributes(group, path, inventory);
  for (hsize_t i = 0; i < group.getNumObjs(); ++i) {
    const std::string name = group.getObjnameByIdx(i);
    const std::string child = ChildPath(path, name);
    switch (group.childObjType(name)) {
      case H5O_TYPE_GROUP:
        inventory.groups.push_back(child);
        Walk(file, child, inventory);
        break;
      case H5O_TYPE_DATASET: {
        const H5::DataSet dataSet = file.openDataSet(child);
        const H5::DataSpace space = dataSet.getSpace();
        std::vector<hsize_t> dims(static_cast<std::size_t>(space.getSimpleExtentNdims()));
        // A scalar data set has rank 0 and keeps an empty list of dimensions; ListDataSetDamages
        // tests for that before it declares other sizes.
        if (!dims.empty()) {
          space.getSimpleExtentDims(dims.data());
        }
        inventory.dataSets.push_back({child, dataSet.getTypeClass() == H5T_FLOAT, dims});
        AddAttributes(dataSet, child, inventory);
        break;
      }
      // Other objects, such as named data types, are passed over.
      default:
        break;
    }
  }
}

// Leaves `value`, `real` and `text` at their defaults; kinds that need one of them have it set by
// the caller afterwards.
Damage Make(Kind kind, const std::string& path, const std::string& attribute = "") {
  Damage damage;
  damage.kind = kind;
  damage.path = path;
  damage.attribute = attribute;
  return damage;
}

// Six damages apply to any attribute, and its value adds more. A text gets 2 for a total of 8, a
// number gets 3 for a total of 9, and a number with "Sample" in its name gets 10 for a total of
// 16.
void ListAttributeDamages(const Inventory::Attribute& item, std::vector<Damage>& damages) {
  const auto add = [&](Kind kind) {
    damages.push_back(Make(kind, item.path, item.name));
    // The pointer holds until the next push_back, which may move the elements, so callers set the
    // field through it in the same statement.
    return &damages.back();
  };
  add(Kind::Delete);
  // The replacement must be of another class than the clean attribute, or the damage would change
  // a value and not the type.
  add(item.text ? Kind::AttributeAsInteger : Kind::AttributeAsText);
  add(Kind::AttributeAsDouble);
  add(Kind::AttributeAsCompound);
  add(Kind::AttributeAsArray);
  add(Kind::AttributeWithoutValue);
  if (item.text) {
    // Both ends of a text's length: nothing, and 300 bytes of 0xff, a byte that does not occur in
    // UTF-8.
    for (const std::string& text : {std::string(), std::string(300, '\xff')}) {
      add(Kind::AttributeTextValue)->text = text;
    }
    return;
  }
  // Integers go through std::int64_t here but are stored as 32 bits by DamageAttribute, so a value
  // added to the list has to fit std::int32_t.
  std::vector<std::int64_t> integers = {-1, std::numeric_limits<std::int32_t>::max()};
  std::vector<double> reals = {std::numeric_limits<double>::quiet_NaN()};
  if (item.name.find("Sample") != std::string::npos) {
    // Rates an inertial unit does not record, the edges of the filters'
    // designs, and a rate that is not a whole number.
    integers.insert(integers.end(), {0, std::numeric_limits<std::int32_t>::min(), 1, 1000, 2000000});
    reals.insert(reals.end(), {-std::numeric_limits<double>::infinity(), 127.9});
  }
  for (std::int64_t value : integers) {
    add(Kind::AttributeIntegerValue)->value = value;
  }
  for (double value : reals) {
    add(Kind::AttributeDoubleValue)->real = value;
  }
}

// Seventeen damages of type, shape and storage apply to each data set, and nine more change its
// values, as signals or as stamps. With the declared sizes, a floating-point matrix gets 17 + 9 +
// 2 + 4 = 32 and a one-dimensional list of stamps 17 + 9 + 2 = 28.
void ListDataSetDamages(const Inventory::DataSet& item, std::vector<Damage>& damages) {
  std::vector<Kind> kinds = {Kind::Delete,
                             Kind::DataSetAsText,
                             Kind::DataSetAsCompound,
                             Kind::DataSetAsOpaque,
                             Kind::DataSetAsByte,
                             Kind::DataSetAsFloat,
                             Kind::DataSetScalar,
                             Kind::DataSetFlattened,
                             Kind::DataSetThreeDimensional,
                             Kind::DataSetTransposed,
                             Kind::DataSetWithoutRows,
                             Kind::DataSetOneRow,
                             Kind::DataSetHalfTheRows,
                             Kind::DataSetTwiceTheRows,
                             Kind::DataSetExtraColumn,
                             Kind::DataSetUnavailableFilter,
                             Kind::DataSetChecksumFailure};
  // The value kinds have to match the element class: DamageDataSetValues changes either the
  // doubles or the stamps, and the vector of the other class is empty.
  if (item.floating) {
    kinds.insert(kinds.end(),
                 {Kind::SignalAllNaN, Kind::SignalNaNInTheMiddle, Kind::SignalInfinityInTheMiddle, Kind::SignalHuge,
                  Kind::SignalAllZero, Kind::SignalStuck, Kind::SignalInDegrees, Kind::SignalSignsFlipped});
  } else {
    kinds.insert(kinds.end(), {Kind::StampsReversed, Kind::StampsRepeated, Kind::StampsCollapsed,
                               Kind::StampBackwardsInTheMiddle, Kind::StampsJumpADay, Kind::StampsZero,
                               Kind::StampFirstNegative, Kind::StampLastNegative, Kind::StampsHuge});
  }
  for (Kind kind : kinds) {
    damages.push_back(Make(kind, item.path));
  }
  if (item.floating) {
    // Clipped at 1 g, below the range of any accelerometer worn on the body.
    damages.push_back(Make(Kind::SignalClipped, item.path));
    damages.back().real = 9.81;
  }
  // Declared sizes as single flipped or grown bytes leave them: one row more
  // than stored, and sizes past what memory or an int holds.
  if (item.dims.empty()) {
    return;
  }
  // The second size is 4294967299: past 32 bits, and cut down to 32 bits it becomes a
  // harmless-looking 3.
  for (hsize_t rows : {item.dims[0] + 1, (hsize_t{1} << 32) + 3}) {
    damages.push_back(Make(Kind::DataSetDeclaredRows, item.path));
    damages.back().value = static_cast<std::int64_t>(rows);
  }
  if (item.dims.size() == 2) {
    // The sizes pass different limits: 2^31 is one more than an int holds, 2^40 is past ordinary
    // memory, and 2^57 + 3 makes 64-bit products wrap. With 128 rows the last gives 2^64 + 384
    // elements, which wraps to 384, the count of an honest 128 x 3 matrix.
    for (hsize_t columns : {hsize_t{65536}, hsize_t{1} << 31, hsize_t{1} << 40, (hsize_t{1} << 57) + 3}) {
      damages.push_back(Make(Kind::DataSetDeclaredColumns, item.path));
      damages.back().value = static_cast<std::int64_t>(columns);
    }
  }
}

// Damages to the bytes: truncations at fixed fractions, and single bytes and
// runs of zeros dense over the superblock and root object at the start, then
// spread evenly over the rest.
void ListByteDamages(std::int64_t size, std::vector<Damage>& damages) {
  // Byte damages carry an offset or a length in `value` and no path, since they are done without
  // regard to what the bytes mean.
  const auto add = [&](Kind kind, std::int64_t value) {
    Damage damage;
    damage.kind = kind;
    damage.value = value;
    damages.push_back(damage);
  };
  // The shortest cuts leave no file content at all and 7 of the 8 bytes of the HDF5 signature; the
  // longest loses one byte. Lengths that the file does not reach are left out.
  for (std::int64_t length : {std::int64_t{0}, std::int64_t{7}, std::int64_t{64}, std::int64_t{511}, size - 1}) {
    if (length < size) {
      add(Kind::Truncate, length);
    }
  }
  // For a file of 8000 bytes these are 1000, 2000 and so on up to 7000.
  for (int eighth = 1; eighth < 8; ++eighth) {
    add(Kind::Truncate, size * eighth / 8);
  }
  constexpr std::int64_t kDenseBytes = 768;
  constexpr std::int64_t kDenseStep = 12;
  constexpr std::int64_t kSpreadPositions = 48;
  // Spreads about 48 positions over what follows the dense part: a file of 48768 bytes gives a
  // step of 1000. The lower bound of 1 keeps the loop below moving when fewer than 48 bytes
  // follow.
  const std::int64_t step = std::max<std::int64_t>(1, (size - kDenseBytes) / kSpreadPositions);
  // At most 64 positions. A flip at 0 goes with zeros from 6 to 13, a flip at 12 with zeros from
  // 18 to 25, so between them the two kinds touch most of the region. Each is a damage of its own
  // and they are not combined.
  for (std::int64_t at = 0; at < std::min(size, kDenseBytes); at += kDenseStep) {
    add(Kind::FlipByte, at);
    add(Kind::ZeroBytes, at + kDenseStep / 2);
  }
  for (std::int64_t at = kDenseBytes; at < size; at += step) {
    add(Kind::FlipByte, at);
    add(Kind::ZeroBytes, at + step / 2);
  }
}

// ---- Writing the damage ----

std::vector<char> ReadBytes(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  return std::vector<char>(bytes.begin(), bytes.end());
}

// Writes the first `length` bytes, or all of them when `length` is larger. A length of 0 leaves an
// empty file, because opening truncates.
void WriteBytes(const std::string& path, const std::vector<char>& bytes, std::size_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(std::min(length, bytes.size())));
  Check(out.good(), "cannot write " + path);
}

// The whole input is in memory before the output is opened, so both paths may name the same file.
// WriteDamagedCopy depends on this when it flips a byte in a copy already written.
void DamageBytes(const std::string& cleanPath, const Damage& damage, const std::string& damagedPath) {
  std::vector<char> bytes = ReadBytes(cleanPath);
  const auto at = static_cast<std::size_t>(damage.value);
  switch (damage.kind) {
    case Kind::Truncate:
      WriteBytes(damagedPath, bytes, at);
      return;
    case Kind::FlipByte:
      // An offset past the end changes nothing. The complement changes all eight bits, 0x0f to
      // 0xf0, so a flipped byte differs from the clean one whatever it was.
      if (at < bytes.size()) {
        bytes[at] = static_cast<char>(~bytes[at]);
      }
      break;
    // Zeroing is what remains here, since the caller sends the three byte kinds and no others. The
    // run is cut short at the end of the file.
    default:
      for (std::size_t i = at; i < std::min(bytes.size(), at + 8); ++i) {
        bytes[i] = 0;
      }
      break;
  }
  WriteBytes(damagedPath, bytes, bytes.size());
}

// A fixed-length text type of `size` bytes.
hid_t TextType(std::size_t size) {
  // The caller owns the copied type and closes it; both type makers here are used as the first
  // argument of a Handle for that reason.
  const hid_t type = H5Tcopy(H5T_C_S1);
  H5Tset_size(type, size);
  return type;
}

// Packed without padding: the integer at offset 0, the double at 4, 12 bytes in all. Buffers
// written with this type have to follow that layout and not that of a C++ struct, which may be
// padded.
hid_t CompoundType() {
  const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(std::int32_t) + sizeof(double));
  H5Tinsert(type, "a", 0, H5T_NATIVE_INT32);
  H5Tinsert(type, "b", sizeof(std::int32_t), H5T_NATIVE_DOUBLE);
  return type;
}

// HDF5 cannot change the type or shape of an existing attribute, so the old one is deleted first,
// which frees its name, and a new one is made. The path may lead to a group or a data set, as
// H5Oopen opens either.
void ReplaceAttribute(hid_t file, const Damage& damage, hid_t type, hid_t space, const void* data) {
  Handle object(H5Oopen(file, damage.path.c_str(), H5P_DEFAULT), H5Oclose, "open " + damage.path);
  Check(H5Adelete(object, damage.attribute.c_str()) >= 0, "delete attribute " + damage.attribute);
  Handle attribute(H5Acreate2(object, damage.attribute.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose,
                   "create attribute " + damage.attribute);
  // Null data leaves the new attribute unwritten, as the attribute without a value needs.
  if (data != nullptr) {
    Check(H5Awrite(attribute, type, data) >= 0, "write attribute " + damage.attribute);
  }
}

// Apart from deletion, each kind picks a type, a space and a value and leaves the exchange to
// ReplaceAttribute. The scalar space serves the kinds that keep a single element.
void DamageAttribute(hid_t file, const Damage& damage) {
  Handle scalar(H5Screate(H5S_SCALAR), H5Sclose, "scalar space");
  switch (damage.kind) {
    case Kind::Delete: {
      Check(H5Adelete_by_name(file, damage.path.c_str(), damage.attribute.c_str(), H5P_DEFAULT) >= 0,
            "delete attribute " + damage.attribute);
      return;
    }
    case Kind::AttributeAsText: {
      // Seven letters and the closing NUL make the 8 bytes.
      Handle type(TextType(8), H5Tclose, "text type");
      ReplaceAttribute(file, damage, type, scalar, "corrupt");
      return;
    }
    case Kind::AttributeAsInteger:
    case Kind::AttributeIntegerValue: {
      // One branch serves a change of type, with the fixed value 7, and a change of value, with
      // the number from the record. The doubles below share a branch in the same way.
      const auto value = static_cast<std::int32_t>(damage.kind == Kind::AttributeAsInteger ? 7 : damage.value);
      ReplaceAttribute(file, damage, H5T_NATIVE_INT32, scalar, &value);
      return;
    }
    case Kind::AttributeAsDouble:
    case Kind::AttributeDoubleValue: {
      const double value = damage.kind == Kind::AttributeAsDouble ? 0.5 : damage.real;
      ReplaceAttribute(file, damage, H5T_NATIVE_DOUBLE, scalar, &value);
      return;
    }
    case Kind::AttributeAsCompound: {
      Handle type(CompoundType(), H5Tclose, "compound type");
      const char zeros[sizeof(std::int32_t) + sizeof(double)] = {};
      ReplaceAttribute(file, damage, type, scalar, zeros);
      return;
    }
    case Kind::AttributeAsArray: {
      // Three elements in a one-dimensional space, not one element of an array type: a reader that
      // provides room for a single integer would be handed three.
      const hsize_t three[1] = {3};
      Handle space(H5Screate_simple(1, three, nullptr), H5Sclose, "array space");
      const std::int32_t values[3] = {128, 128, 128};
      ReplaceAttribute(file, damage, H5T_NATIVE_INT32, space, values);
      return;
    }
    case Kind::AttributeWithoutValue: {
      // A null space gives an attribute that has a name and a type but no element to read.
      Handle space(H5Screate(H5S_NULL), H5Sclose, "null space");
      ReplaceAttribute(file, damage, H5T_NATIVE_INT32, space, nullptr);
      return;
    }
    case Kind::AttributeTextValue: {
      // HDF5 has no zero-length fixed texts: an empty text is one NUL.
      std::string stored = damage.text;
      if (stored.empty()) {
        stored.push_back('\0');
      }
      // The type is exactly as long as the text, so the 300 bytes of 0xff are stored with no room
      // for a terminating NUL.
      Handle type(TextType(stored.size()), H5Tclose, "text type");
      ReplaceAttribute(file, damage, type, scalar, stored.data());
      return;
    }
    default:
      // Reached when a record names an attribute together with a kind meant for something else.
      // That is a mistake in the caller and so a logic_error, unlike the failures that Check
      // reports.
      throw std::logic_error("not an attribute damage");
  }
}

// Unlinking takes the group's members and attributes out of reach along with it. For Kind::Delete
// that is all; the other two kinds then put something else at the freed path. Deleted data sets
// come through here too, as unlinking works the same for them.
void DamageGroup(hid_t file, const Damage& damage) {
  Check(H5Ldelete(file, damage.path.c_str(), H5P_DEFAULT) >= 0, "delete " + damage.path);
  if (damage.kind == Kind::GroupAsDataSet) {
    // One 32-bit zero: a sound data set where a reader expects to open a group.
    const hsize_t one[1] = {1};
    Handle space(H5Screate_simple(1, one, nullptr), H5Sclose, "space");
    Handle dataSet(H5Dcreate2(file, damage.path.c_str(), H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                   H5Dclose, "create " + damage.path);
    const std::int32_t zero = 0;
    Check(H5Dwrite(dataSet, H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, &zero) >= 0, "write " + damage.path);
  } else if (damage.kind == Kind::GroupEmptied) {
    // The new group has neither members nor the old group's attributes.
    Handle group(H5Gcreate2(file, damage.path.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose,
                 "create " + damage.path);
  }
}

// The contents of a clean data set: its stored type, its dimensions and its
// elements as doubles (floating-point data) or 64-bit stamps (integers).
struct Contents {
  // An open HDF5 type that this struct does not close; whoever calls ReadContents has to.
  // DamageDataSet hands it to a Handle at once.
  hid_t fileType = -1;
  bool floating = true;
  std::vector<hsize_t> dims;
  std::vector<double> reals;
  std::vector<std::uint64_t> stamps;

  // A scalar counts as one row, which lets the arithmetic below treat it as one row of one column.
  hsize_t Rows() const { return dims.empty() ? 1 : dims[0]; }
  hsize_t Elements() const { return floating ? reals.size() : stamps.size(); }
  // Elements per row: 300 elements in 100 rows make 3, and a one-dimensional data set has 1. No
  // rows give 0 instead of a division by zero.
  hsize_t Columns() const { return Rows() == 0 ? 0 : Elements() / Rows(); }
  // One of HDF5's predefined types, which must not be closed, unlike `fileType`.
  hid_t MemoryType() const { return floating ? H5T_NATIVE_DOUBLE : H5T_NATIVE_UINT64; }
  const void* Data() const { return floating ? static_cast<const void*>(reals.data()) : stamps.data(); }
  std::size_t ElementSize() const { return floating ? sizeof(double) : sizeof(std::uint64_t); }
};

// HDF5 converts while reading, so whatever width the file stores, the elements arrive as doubles
// or as 64-bit unsigned integers. The stored type is kept beside them so that a rewrite can
// restore it.
Contents ReadContents(hid_t file, const std::string& path) {
  Handle dataSet(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose, "open " + path);
  Handle space(H5Dget_space(dataSet), H5Sclose, "space of " + path);
  Contents contents;
  contents.fileType = H5Dget_type(dataSet);
  contents.floating = H5Tget_class(contents.fileType) == H5T_FLOAT;
  contents.dims.resize(static_cast<std::size_t>(H5Sget_simple_extent_ndims(space)));
  H5Sget_simple_extent_dims(space, contents.dims.data(), nullptr);
  const auto elements = static_cast<std::size_t>(H5Sget_simple_extent_npoints(space));
  if (contents.floating) {
    contents.reals.resize(elements);
  } else {
    contents.stamps.resize(elements);
  }
  // A data set without elements has nothing to read and keeps its empty vector.
  if (elements > 0) {
    Check(H5Dread(dataSet, contents.MemoryType(), H5S_ALL, H5S_ALL, H5P_DEFAULT,
                  contents.floating ? static_cast<void*>(contents.reals.data()) : contents.stamps.data()) >= 0,
          "read " + path);
  }
  return contents;
}

// Replaces the data set at `path` by one of that type and shape, written from
// `data` in `memoryType` (nothing is written when `data` is null).
void Rewrite(hid_t file, const std::string& path, hid_t fileType, const std::vector<hsize_t>& dims, hid_t memoryType,
             const void* data, hid_t creation = H5P_DEFAULT) {
  // The name has to be free before a data set can be created under it. The new one starts without
  // attributes, so those of the old data set go with it, and `creation` brings the chunks, filters
  // or outside sources that some damages need.
  Check(H5Ldelete(file, path.c_str(), H5P_DEFAULT) >= 0, "delete " + path);
  Handle space(
      dims.empty() ? H5Screate(H5S_SCALAR) : H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr),
      H5Sclose, "space for " + path);
  Handle dataSet(H5Dcreate2(file, path.c_str(), fileType, space, H5P_DEFAULT, creation, H5P_DEFAULT), H5Dclose,
                 "create " + path);
  // Besides null data this skips a shape with no elements, such as the one without rows.
  if (data != nullptr && H5Sget_simple_extent_npoints(space) > 0) {
    Check(H5Dwrite(dataSet, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0, "write " + path);
  }
}

// Rewrites with the clean type and elements in another shape; the elements
// are the first ones of the clean data, repeated when more are needed.
void Reshape(hid_t file, const std::string& path, const Contents& clean, const std::vector<hsize_t>& dims) {
  // Starting from 1 gives a scalar, which has no dimensions, its single element.
  hsize_t elements = 1;
  for (hsize_t d : dims) {
    elements *= d;
  }
  const std::size_t size = clean.ElementSize();
  const auto* source = static_cast<const char*>(clean.Data());
  std::vector<char> bytes(static_cast<std::size_t>(elements) * size);
  // Going from 100 x 3 to 200 x 3 needs 600 elements: element 300 is the clean element 0 again, so
  // the rows repeat from the start. When the clean data is empty the bytes stay zero and the
  // modulo by zero is not reached.
  for (hsize_t i = 0; i < elements && clean.Elements() > 0; ++i) {
    std::memcpy(bytes.data() + i * size, source + (i % clean.Elements()) * size, size);
  }
  Rewrite(file, path, clean.fileType, dims, clean.MemoryType(), bytes.data());
}

// Rewrites the elements in chunks of a quarter of the rows through `creation`;
// answers the data set's byte range of its middle chunk.
std::pair<haddr_t, hsize_t> RewriteChunked(hid_t file, const std::string& path, const Contents& clean, hid_t creation) {
  // HDF5 applies filters to chunked data sets alone, so the chunk shape joins the filter in
  // `creation` before the data set is made. The chunks keep full rows: 100 rows give 4 chunks of
  // 25, 102 rows give 5 with the last one partly filled, and fewer than 4 rows give chunks of one
  // row.
  std::vector<hsize_t> chunk = clean.dims;
  chunk[0] = std::max<hsize_t>(1, clean.Rows() / 4);
  Check(H5Pset_chunk(creation, static_cast<int>(chunk.size()), chunk.data()) >= 0, "chunk " + path);
  Rewrite(file, path, clean.fileType, clean.dims, clean.MemoryType(), clean.Data(), creation);
  Handle dataSet(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose, "open " + path);
  Handle space(H5Dget_space(dataSet), H5Sclose, "space of " + path);
  hsize_t chunks = 0;
  Check(H5Dget_num_chunks(dataSet, space, &chunks) >= 0 && chunks > 0, "chunks of " + path);
  hsize_t offset[H5S_MAX_RANK] = {};
  unsigned mask = 0;
  haddr_t address = 0;
  hsize_t size = 0;
  // Chunks count from 0, so of 4 chunks this asks for number 2, the third. The size is that of the
  // chunk as stored, after the filters.
  Check(H5Dget_chunk_info(dataSet, space, chunks / 2, offset, &mask, &address, &size) >= 0, "chunk of " + path);
  return {address, size};
}

// A filter answers how many valid bytes it leaves, and 0 would mean failure. Answering the count
// it was given leaves the chunk as it is.
size_t PassThrough(unsigned, size_t, const unsigned[], size_t bytes, size_t*, void**) { return bytes; }

const H5Z_class2_t kPassThroughFilter = {H5Z_CLASS_T_VERS, kUnavailableFilter, 1, 1, "unavailable", nullptr,
                                         nullptr,          PassThrough};

// Changes the elements in memory; DamageDataSet then writes them back with the clean type and
// shape. A damage of this sort therefore leaves a well-formed data set whose values alone are
// wrong.
void DamageDataSetValues(Contents& contents, const Damage& damage) {
  const Kind kind = damage.kind;
  const hsize_t rows = contents.Rows();
  const hsize_t columns = contents.Columns();
  // The row in the middle: row 50 of 100.
  const hsize_t middle = rows / 2;
  auto& s = contents.stamps;
  const auto setRow = [&](hsize_t row, double value) {
    for (hsize_t c = 0; c < columns; ++c) {
      contents.reals[row * columns + c] = value;
    }
  };
  switch (kind) {
    case Kind::SignalAllNaN:
      std::fill(contents.reals.begin(), contents.reals.end(), std::numeric_limits<double>::quiet_NaN());
      break;
    case Kind::SignalNaNInTheMiddle:
      setRow(middle, std::numeric_limits<double>::quiet_NaN());
      break;
    case Kind::SignalInfinityInTheMiddle:
      setRow(middle, std::numeric_limits<double>::infinity());
      break;
    case Kind::SignalHuge:
      // Finite, so a check for NaN or infinity lets it pass, but the sum of two such values is
      // already past the largest double, about 1.8e308.
      std::fill(contents.reals.begin(), contents.reals.end(), 1e308);
      break;
    case Kind::SignalAllZero:
      std::fill(contents.reals.begin(), contents.reals.end(), 0.0);
      break;
    case Kind::SignalStuck:
      // Starts at the second row and reads from the first, which is never overwritten. With 3
      // columns, element 7 (third row, second column) takes element 1.
      for (hsize_t k = columns; k < contents.reals.size(); ++k) {
        contents.reals[k] = contents.reals[k % columns];
      }
      break;
    case Kind::SignalInDegrees:
      for (double& value : contents.reals) {
        value *= 180.0 / 3.141592653589793;
      }
      break;
    case Kind::SignalSignsFlipped:
      for (double& value : contents.reals) {
        value = -value;
      }
      break;
    case Kind::SignalClipped:
      for (double& value : contents.reals) {
        value = std::clamp(value, -damage.real, damage.real);
      }
      break;
    case Kind::StampsReversed:
      std::reverse(s.begin(), s.end());
      break;
    case Kind::StampsRepeated:
      // Stamps 10, 20, 30, 40 become 10, 10, 30, 30.
      for (std::size_t k = 1; k < s.size(); k += 2) {
        s[k] = s[k - 1];
      }
      break;
    case Kind::StampsCollapsed:
      std::fill(s.begin(), s.end(), s.front());
      break;
    case Kind::StampBackwardsInTheMiddle:
      // One stamp is set a second (1000000 microseconds) before its predecessor, and those after
      // it keep their times. Without a row before the middle there is no predecessor, and the
      // stamps stay as they are.
      if (middle > 0) {
        s[middle] = s[middle - 1] - 1000000;
      }
      break;
    case Kind::StampsJumpADay:
      // Shifting everything from the middle on leaves a single gap of a day, with the spacing on
      // both sides of it unchanged.
      for (std::size_t k = middle; k < s.size(); ++k) {
        s[k] += kMicrosecondsPerDay;
      }
      break;
    case Kind::StampsZero:
      std::fill(s.begin(), s.end(), 0);
      break;
    case Kind::StampFirstNegative:
      s.front() |= kTopBit;
      break;
    case Kind::StampLastNegative:
      s.back() |= kTopBit;
      break;
    case Kind::StampsHuge:
      for (std::size_t k = 0; k < s.size(); ++k) {
        // Starts at 2^62, which is still positive as a signed number and about 146000 years in
        // microseconds. The spacing of 7812 microseconds is close to 128 samples per second, so
        // the stamps are regular and only their position is absurd.
        s[k] = (kTopBit >> 1) + k * 7812;
      }
      break;
    default:
      throw std::logic_error("not a value damage");
  }
}

// Returns the byte to flip afterwards, for a checksum failure; 0 otherwise.
haddr_t DamageDataSet(hid_t file, const Damage& damage) {
  // The clean elements are read before anything is unlinked, since the rewriting below starts by
  // deleting the data set they come from.
  Contents clean = ReadContents(file, damage.path);
  Handle cleanType(clean.fileType, H5Tclose, "type of " + damage.path);
  const std::string& path = damage.path;
  const hsize_t rows = clean.Rows();
  const hsize_t columns = clean.Columns();
  const bool matrix = clean.dims.size() == 2;
  const std::vector<hsize_t>& dims = clean.dims;
  // Sixteen zero bytes per element cover the 12 of the compound type and the 8 of the opaque type,
  // which share this buffer.
  const std::vector<char> zeros(static_cast<std::size_t>(clean.Elements()) * 16, 0);
  switch (damage.kind) {
    case Kind::DataSetAsText: {
      Handle type(TextType(8), H5Tclose, "text type");
      std::vector<char> texts(static_cast<std::size_t>(clean.Elements()) * 8, 0);
      for (hsize_t i = 0; i < clean.Elements(); ++i) {
        // Seven letters go into each slot of 8; the last byte stays the NUL from the initial fill.
        std::memcpy(texts.data() + i * 8, "corrupt", 7);
      }
      Rewrite(file, path, type, dims, type, texts.data());
      break;
    }
    case Kind::DataSetAsCompound: {
      Handle type(CompoundType(), H5Tclose, "compound type");
      Rewrite(file, path, type, dims, type, zeros.data());
      break;
    }
    case Kind::DataSetAsOpaque: {
      Handle type(H5Tcreate(H5T_OPAQUE, 8), H5Tclose, "opaque type");
      H5Tset_tag(type, "damage");
      Rewrite(file, path, type, dims, type, zeros.data());
      break;
    }
    case Kind::DataSetAsByte:
      // The memory type stays the clean one and HDF5 converts while writing, so numbers above 255
      // are stored as 255 and negative ones as 0.
      Rewrite(file, path, H5T_STD_U8LE, dims, clean.MemoryType(), clean.Data());
      break;
    case Kind::DataSetAsFloat:
      // Converted while writing like the bytes above. Single precision has 24 significant bits, so
      // large stamps lose their low digits.
      Rewrite(file, path, H5T_IEEE_F32LE, dims, clean.MemoryType(), clean.Data());
      break;
    case Kind::DataSetScalar:
      // Empty dimensions make a scalar, which keeps the first element.
      Reshape(file, path, clean, {});
      break;
    case Kind::DataSetFlattened:
      // A matrix of 100 x 3 becomes a list of 300. A list gains a second dimension of 1 instead,
      // so its rank changes too.
      Reshape(file, path, clean, matrix ? std::vector<hsize_t>{rows * columns} : std::vector<hsize_t>{rows, 1});
      break;
    case Kind::DataSetThreeDimensional:
      Reshape(file, path, clean, {rows, columns, 1});
      break;
    case Kind::DataSetTransposed:
      // The dimensions are swapped while the elements keep their stored order, so the first row of
      // a 3 x 100 result holds the first 100 elements in sequence and not the first column.
      Reshape(file, path, clean, matrix ? std::vector<hsize_t>{columns, rows} : std::vector<hsize_t>{1, rows});
      break;
    case Kind::DataSetWithoutRows:
    case Kind::DataSetOneRow:
    case Kind::DataSetHalfTheRows:
    case Kind::DataSetTwiceTheRows: {
      std::vector<hsize_t> resized = dims;
      // Half of 101 rows is 50. Twice the rows repeats the clean rows from the start, so in a list
      // of stamps the second half begins again at the first stamp.
      resized[0] = damage.kind == Kind::DataSetWithoutRows   ? 0
                   : damage.kind == Kind::DataSetOneRow      ? 1
                   : damage.kind == Kind::DataSetHalfTheRows ? rows / 2
                                                             : rows * 2;
      Reshape(file, path, clean, resized);
      break;
    }
    case Kind::DataSetExtraColumn: {
      // Each row keeps its values and gets a zero after them.
      const std::size_t size = clean.ElementSize();
      const auto* source = static_cast<const char*>(clean.Data());
      std::vector<char> bytes(static_cast<std::size_t>(rows * (columns + 1)) * size, 0);
      for (hsize_t r = 0; r < rows; ++r) {
        // Source and target have different row lengths. With 3 columns the third row is copied
        // from element 6 to element 8, and the last slot of each row stays zero.
        std::memcpy(bytes.data() + r * (columns + 1) * size, source + r * columns * size, columns * size);
      }
      Rewrite(file, path, clean.fileType, {rows, columns + 1}, clean.MemoryType(), bytes.data());
      break;
    }
    case Kind::DataSetUnavailableFilter: {
      // HDF5 must know the filter while the chunks are written. WriteDamagedCopy unregisters it
      // after the file is closed, and from then on the chunks name a filter that the library
      // lacks.
      Check(H5Zregister(&kPassThroughFilter) >= 0, "register the filter");
      Handle creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "creation properties");
      // With the mandatory flag, a filter that cannot be applied fails the write; an optional one
      // would be skipped and the chunk stored without it.
      Check(H5Pset_filter(creation, kUnavailableFilter, H5Z_FLAG_MANDATORY, 0, nullptr) >= 0, "set the filter");
      RewriteChunked(file, path, clean, creation);
      break;
    }
    case Kind::DataSetChecksumFailure: {
      Handle creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "creation properties");
      Check(H5Pset_fletcher32(creation) >= 0, "set the checksum");
      const auto [address, size] = RewriteChunked(file, path, clean, creation);
      // A byte in the middle of the stored chunk. It has to be changed outside the library after
      // the file is closed, since a change written through HDF5 would get a matching checksum.
      return address + size / 2;
    }
    case Kind::DataSetExternalLink:
      Check(H5Ldelete(file, path.c_str(), H5P_DEFAULT) >= 0, "delete " + path);
      // The link leads to the same path in the file that `text` names. HDF5 does not look for that
      // file when it makes the link, but when the link is followed.
      Check(H5Lcreate_external(damage.text.c_str(), path.c_str(), file, path.c_str(), H5P_DEFAULT, H5P_DEFAULT) >= 0,
            "link " + path);
      break;
    case Kind::DataSetExternalStorage: {
      // Nothing is written: the elements are the outside file's bytes.
      Handle creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "creation properties");
      // The outside file supplies the elements from its first byte on, for as many bytes as the
      // shape needs.
      Check(H5Pset_external(creation, damage.text.c_str(), 0, H5F_UNLIMITED) >= 0, "external storage");
      Rewrite(file, path, clean.fileType, dims, clean.MemoryType(), nullptr, creation);
      break;
    }
    case Kind::DataSetVirtual: {
      Handle creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose, "creation properties");
      Handle space(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), H5Sclose, "space");
      // Maps the whole data set onto one of the same path and shape in the file that `text` names;
      // one space describes both sides of the mapping.
      Check(H5Pset_virtual(creation, space, damage.text.c_str(), path.c_str(), space) >= 0, "virtual mapping");
      Rewrite(file, path, clean.fileType, dims, clean.MemoryType(), nullptr, creation);
      break;
    }
    default:
      // Throws for a kind it does not know, which happens before Rewrite deletes the clean data
      // set.
      DamageDataSetValues(clean, damage);
      Rewrite(file, path, clean.fileType, dims, clean.MemoryType(), clean.Data());
      break;
  }
  return 0;
}

// Reads the header's dimensions without touching an element, so a declared size of 2^57 costs no
// memory. Opening goes through Handle, which throws when a patched copy can no longer be read.
std::vector<hsize_t> DeclaredDims(const std::string& filePath, const std::string& path) {
  Handle file(H5Fopen(filePath.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose, "open " + filePath);
  Handle dataSet(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose, "open " + path);
  Handle space(H5Dget_space(dataSet), H5Sclose, "space of " + path);
  std::vector<hsize_t> dims(static_cast<std::size_t>(std::max(0, H5Sget_simple_extent_ndims(space))));
  if (!dims.empty()) {
    H5Sget_simple_extent_dims(space, dims.data(), nullptr);
  }
  return dims;
}

// Rewrites one dimension in the data set's header, as a damaged byte does:
// the header's bytes that hold its dimensions (eight little-endian bytes each,
// in order) are found by trying each place they occur until the library
// reads the new dimensions from the copy.
void RewriteDeclaredSize(const std::string& cleanPath, const Damage& damage, const std::string& damagedPath) {
  std::vector<hsize_t> dims = DeclaredDims(cleanPath, damage.path);
  const std::size_t which = damage.kind == Kind::DataSetDeclaredRows ? 0 : 1;
  Check(which < dims.size(), "no such dimension of " + damage.path);
  std::vector<char> pattern(dims.size() * sizeof(std::uint64_t));
  // For 100 x 3 the pattern is 16 bytes: 100 in the first eight, 3 in the next. The numbers are
  // copied in the machine's own byte order, so they match the file's on a little-endian machine.
  for (std::size_t d = 0; d < dims.size(); ++d) {
    const auto value = static_cast<std::uint64_t>(dims[d]);
    std::memcpy(pattern.data() + d * sizeof value, &value, sizeof value);
  }
  // From here on `dims` is what the patched copy has to report; the pattern above had to be built
  // from the clean values first.
  dims[which] = static_cast<hsize_t>(damage.value);
  const auto declared = static_cast<std::uint64_t>(damage.value);
  const std::vector<char> clean = ReadBytes(cleanPath);
  auto at = clean.begin();
  while ((at = std::search(at, clean.end(), pattern.begin(), pattern.end())) != clean.end()) {
    // Each try starts from the clean bytes, so a patch in a wrong place does not stay in the next
    // try.
    std::vector<char> bytes = clean;
    // The second dimension lies eight bytes into the match.
    const auto offset = static_cast<std::size_t>(at - clean.begin()) + which * sizeof declared;
    std::memcpy(bytes.data() + offset, &declared, sizeof declared);
    WriteBytes(damagedPath, bytes, bytes.size());
    bool rewritten = false;
    try {
      // Data sets of equal shape have the same bytes in their headers, so a match may belong to
      // another one. This data set then still reports its old dimensions and the search goes on.
      rewritten = DeclaredDims(damagedPath, damage.path) == dims;
    } catch (const std::runtime_error&) {
      // These bytes held something else the library needs.
    }
    if (rewritten) {
      return;
    }
    // Without this step the search would find the same place again.
    ++at;
  }
  Check(false, "the declared dimensions of " + damage.path + " were not found");
}

// These kinds work on the file as plain bytes: they need no path, and their result may no longer
// open as HDF5.
bool IsByteDamage(Kind kind) { return kind == Kind::Truncate || kind == Kind::FlipByte || kind == Kind::ZeroBytes; }

}  // namespace

// Names the item first, then what was done to it, for example "file truncated to bytes 511" or
// "/a/b: declared rows 101". Kinds that take a number or a name add it, so two damages of one kind
// to the same item can be told apart.
std::string Damage::Describe() const {
  std::string item;
  if (IsByteDamage(kind)) {
    return std::string("file ") + KindName(kind) + " " + std::to_string(value);
  }
  item = attribute.empty() ? path : "attribute \"" + attribute + "\" of " + path;
  std::string detail;
  if (kind == Kind::AttributeIntegerValue || kind == Kind::DataSetDeclaredRows ||
      kind == Kind::DataSetDeclaredColumns) {
    detail = " " + std::to_string(value);
  } else if (kind == Kind::AttributeDoubleValue || kind == Kind::SignalClipped) {
    // std::to_string prints six decimals, so a limit of 9.81 appears as 9.810000.
    detail = " " + std::to_string(real);
  } else if (kind == Kind::AttributeTextValue) {
    // The length stands for the text, whose bytes may not be printable.
    detail = " of " + std::to_string(text.size()) + " bytes";
  } else if (kind == Kind::DataSetExternalLink || kind == Kind::DataSetExternalStorage ||
             kind == Kind::DataSetVirtual) {
    detail = " " + text;
  }
  return item + ": " + KindName(kind) + detail;
}

std::vector<Damage> ListDamages(const std::string& cleanPath) {
  // Stops HDF5 from printing its error stack when a call fails. Failures still arrive as
  // exceptions or negative results.
  H5::Exception::dontPrint();
  Inventory inventory;
  {
    // Open while the inventory is taken and closed at the end of this block; the damages are
    // derived from the inventory and the size on disk.
    const H5::H5File file(cleanPath, H5F_ACC_RDONLY);
    Walk(file, "/", inventory);
  }
  std::vector<Damage> damages;
  for (const std::string& group : inventory.groups) {
    // A group is removed, replaced by something of another type, or left there with nothing
    // inside.
    for (Kind kind : {Kind::Delete, Kind::GroupAsDataSet, Kind::GroupEmptied}) {
      damages.push_back(Make(kind, group));
    }
  }
  for (const auto& dataSet : inventory.dataSets) {
    ListDataSetDamages(dataSet, damages);
  }
  for (const auto& attribute : inventory.attributes) {
    ListAttributeDamages(attribute, damages);
  }
  // The byte damages come last and depend on the file's length alone.
  ListByteDamages(static_cast<std::int64_t>(std::filesystem::file_size(cleanPath)), damages);
  return damages;
}

// The two early branches write the whole output themselves. The rest copies the clean file first
// and edits the copy, so the clean file is opened for reading at most.
void WriteDamagedCopy(const std::string& cleanPath, const Damage& damage, const std::string& damagedPath) {
  H5::Exception::dontPrint();
  if (IsByteDamage(damage.kind)) {
    DamageBytes(cleanPath, damage, damagedPath);
    return;
  }
  if (damage.kind == Kind::DataSetDeclaredRows || damage.kind == Kind::DataSetDeclaredColumns) {
    RewriteDeclaredSize(cleanPath, damage, damagedPath);
    return;
  }
  std::filesystem::copy_file(cleanPath, damagedPath, std::filesystem::copy_options::overwrite_existing);
  haddr_t flip = 0;
  {
    // The handle closes the file at the end of this block, and both steps after it need that: the
    // filter must stay registered until the chunks are written, and the byte to flip must be on
    // disk.
    Handle file(H5Fopen(damagedPath.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose, "open " + damagedPath);
    // The attribute is looked at before the kind, because Kind::Delete is shared: with an
    // attribute name it removes that attribute, without one it unlinks the group or data set at
    // the path.
    if (!damage.attribute.empty()) {
      DamageAttribute(file, damage);
    } else if (damage.kind == Kind::Delete || damage.kind == Kind::GroupAsDataSet ||
               damage.kind == Kind::GroupEmptied) {
      DamageGroup(file, damage);
    } else {
      flip = DamageDataSet(file, damage);
    }
  }
  if (damage.kind == Kind::DataSetUnavailableFilter) {
    Check(H5Zunregister(kUnavailableFilter) >= 0, "unregister the filter");
  }
  // Zero stands for no byte to flip. For the checksum damage, one byte of the finished copy is
  // changed in place.
  if (flip != 0) {
    Damage byte;
    byte.kind = Kind::FlipByte;
    byte.value = static_cast<std::int64_t>(flip);
    DamageBytes(damagedPath, byte, damagedPath);
  }
}

}  // namespace qumo::testing

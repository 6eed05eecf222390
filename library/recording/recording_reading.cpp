/*
 * Reads single attributes, opens groups and data sets, and fetches the two end stamps for the
 * recording loaders. The usual path is to check that the item exists, open it, check its shape and
 * then read it, with Naming wrapped around the HDF5 calls to add the item's name and place to a
 * failure. Missing items and wrong shapes are thrown as HDF5 exceptions too, so a loader needs one
 * handler for them all.
 */
#include "recording/recording_reading.h"

#include <cmath>
#include <vector>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "hdf/hdf_readers.h"
#include "hdf/hdf_restartable.h"

namespace qumo::hdf::reading {
namespace {

// Runs `read` and adds to an HDF5 failure which item it concerned, so that
// the loader's message tells what is wrong with the recording.
template <typename Read>
auto Naming(const std::string& item, Read read) -> decltype(read()) {
  try {
    return read();
  } catch (const H5::Exception& error) {
    // Thrown as the base class, so the derived type is lost; callers have to catch H5::Exception.
    // Other exceptions pass through unchanged.
    throw H5::Exception(error.getFuncName(), error.getDetailMsg() + " (" + item + ")");
  }
}

// Serves only the wording of messages, so a path that cannot be found becomes "?" and does not
// hide the failure being reported.
std::string PathOf(const H5::H5Object& object) {
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    return object.getObjName();
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    return "?";
  }
}

std::string AttributeItem(const H5::H5Object& object, const std::string& name) {
  return "attribute \"" + name + "\" of " + PathOf(object);
}

// An item the recording does not hold is reported as missing, by name and
// place, rather than by the HDF5 call that failed on it.
[[noreturn]] void ThrowMissing(const std::string& item) {
  throw H5::Exception("missing item", "the recording has no " + item);
}

void RequireLink(const H5::Group& parent, const std::string& kind, const std::string& name) {
  bool exists = false;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    exists = parent.nameExists(name, internal::Defaults<H5::LinkAccPropList>());
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    return;  // left to the open that follows, which names its failure
  }
  if (!exists) {
    ThrowMissing(kind + " \"" + name + "\" in " + PathOf(parent));
  }
}

// Returns quietly if the query itself fails, as RequireLink does, and leaves the report to the
// open that follows.
void RequireAttribute(const H5::H5Object& object, const std::string& name) {
  bool exists = false;
  const std::uint64_t exhaustionBefore = MemoryExhaustionCount();
  try {
    exists = object.attrExists(name);
  } catch (const H5::Exception&) {
    ThrowIfExhaustedSince(exhaustionBefore);
    return;
  }
  if (!exists) {
    ThrowMissing(AttributeItem(object, name));
  }
}

// Opens a named attribute holding exactly one value: reading an array into
// one value's room would overrun it.
H5::Attribute OpenScalar(const H5::H5Object& object, const std::string& name) {
  RequireAttribute(object, name);
  H5::Attribute attribute = object.openAttribute(name);
  // A scalar or an array of one element counts 1 and passes; an array of three or an empty data
  // space is refused.
  if (attribute.getSpace().getSimpleExtentNpoints() != 1) {
    throw H5::AttributeIException("qumo::hdf::reading::OpenScalar", "holds not one value");
  }
  return attribute;
}

template <typename T>
T ReadNumber(const H5::H5Object& object, const std::string& name, hid_t predefined) {
  // The item's text is built before the read, also when the read then succeeds. HDF5 converts the
  // stored number to the requested type, so the attribute need not be stored with that width.
  return Naming(AttributeItem(object, name), [&] {
    T value = 0;
    OpenScalar(object, name).read(internal::Predefined(predefined), &value);
    return value;
  });
}

std::string ReadTextUnnamed(const H5::H5Object& object, const std::string& name) {
  H5::Attribute attribute = OpenScalar(object, name);
  if (attribute.getTypeClass() != H5T_STRING) {
    throw H5::AttributeIException("qumo::hdf::reading::ReadText", "not a text");
  }
  H5::StrType type = attribute.getStrType();
  // Variable-length text is allocated by the library and has no fixed size to reserve, so it takes
  // the string overload; fixed-length text needs a buffer of the stored size.
  if (type.isVariableStr()) {
    std::string text;
    attribute.read(type, text);
    return text;
  }
  std::vector<char> buffer(type.getSize(), '\0');
  attribute.read(type, buffer.data());
  // Built from the full size because a fixed-length text may fill its room without a NUL. Five
  // bytes holding "IMU" and two NULs give "IMU"; three bytes holding "IMU" find no NUL and are
  // kept whole. Padding with spaces stays in the result.
  std::string text(buffer.data(), buffer.size());
  const std::size_t end = text.find('\0');
  return end == std::string::npos ? text : text.substr(0, end);
}

}  // namespace

H5::Group OpenGroup(const H5::Group& parent, const std::string& name) {
  RequireLink(parent, "group", name);
  return Naming("group \"" + name + "\" in " + PathOf(parent), [&] { return parent.openGroup(name); });
}

H5::DataSet OpenDataSet(const H5::Group& parent, const std::string& name) {
  RequireLink(parent, "data set", name);
  H5::DataSet dataSet =
      Naming("data set \"" + name + "\" in " + PathOf(parent), [&] { return parent.openDataSet(name, internal::Defaults<H5::DSetAccPropList>()); });
  // Runs outside Naming, right after the open, so that no caller receives a data set that has not
  // passed it.
  CheckStoredInFile(dataSet, "qumo::hdf::reading::OpenDataSet");
  return dataSet;
}

// Unlike the Read functions, this does not check the number of values: a caller must size its
// buffer from the attribute's own data space.
H5::Attribute OpenAttribute(const H5::H5Object& object, const std::string& name) {
  RequireAttribute(object, name);
  return Naming(AttributeItem(object, name), [&] { return object.openAttribute(name); });
}

std::int32_t ReadInt32(const H5::H5Object& object, const std::string& name) {
  return ReadNumber<std::int32_t>(object, name, H5T_NATIVE_INT32);
}

std::int64_t ReadInt64(const H5::H5Object& object, const std::string& name) {
  return ReadNumber<std::int64_t>(object, name, H5T_NATIVE_INT64);
}

bool ReadBool(const H5::H5Object& object, const std::string& name) {
  return ReadNumber<std::uint8_t>(object, name, H5T_NATIVE_UINT8) != 0;
}

std::string ReadText(const H5::H5Object& object, const std::string& name) {
  return Naming(AttributeItem(object, name), [&] { return ReadTextUnnamed(object, name); });
}

static void ReadFirstAndLastStampUnnamed(const H5::DataSet& time, std::uint64_t& first, std::uint64_t& last) {
  H5::DataSpace space = time.getSpace();
  if (space.getSimpleExtentNdims() != 1) {
    throw H5::DataSetIException("qumo::hdf::reading::ReadFirstAndLastStamp", "not one-dimensional");
  }
  const auto count = static_cast<hsize_t>(GetNoSamples(time));
  // Also keeps count - 1 below from wrapping round, as the count is unsigned.
  if (count == 0) {
    throw H5::DataSetIException("qumo::hdf::reading::ReadFirstAndLastStamp", "no stamps");
  }
  // Selects one element in the file and reads it into room for one value, so a long recording
  // costs two small reads: with 1000 stamps, elements 0 and 999.
  const auto readOne = [&time](hsize_t index) {
    const hsize_t one[1] = {1};
    const hsize_t start[1] = {index};
    H5::DataSpace memory(1, one);
    H5::DataSpace file = time.getSpace();
    file.selectHyperslab(H5S_SELECT_SET, one, start);
    std::uint64_t value = 0;
    time.read(&value, internal::Predefined(H5T_NATIVE_UINT64), memory, file,
              internal::Defaults<H5::DSetMemXferPropList>());
    return value;
  };
  // With a single stamp both reads take element 0, and start and end are equal. If the second read
  // fails, `first` has already been overwritten.
  first = readOne(0);
  last = readOne(count - 1);
}

void ReadFirstAndLastStamp(const H5::DataSet& time, std::uint64_t& first, std::uint64_t& last) {
  Naming("time stamps " + PathOf(time), [&] { ReadFirstAndLastStampUnnamed(time, first, last); });
}

// The smallest stamp that counts as negative is 2^63; 2^63 - 1 is still a time.
bool IsNegativeStamp(std::uint64_t stamp) { return (stamp >> 63) != 0; }

void CheckSampleRate(double sampleRate, const std::string& unitPath, const std::string& origination) {
  // Written as the negation of what is accepted, so that NaN, which fails every comparison, is
  // refused as well. The limit itself is accepted.
  if (!(std::isfinite(sampleRate) && sampleRate > 0.0 && sampleRate <= kMaximumSampleRate)) {
    Raise(origination, INVALID_SAMPLE_RATE,
          "The sample rate of the sensor " + unitPath + " (" + std::to_string(sampleRate) +
              " Hz) is not one an inertial sensor records (above 0 and at most " +
              std::to_string(static_cast<int>(kMaximumSampleRate)) + " Hz).");
  }
}

std::string Describe(const H5::Exception& error) { return error.getFuncName() + ": " + error.getDetailMsg(); }

}  // namespace qumo::hdf::reading

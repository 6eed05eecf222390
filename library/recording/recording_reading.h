// Small readers shared by the input recording loaders. Each reads one scalar
// item through the HDF5 object interface and reports anything unexpected (a
// missing item, an unconvertible type, an array where one value belongs) as
// an HDF5 library exception, which the loaders turn into a coded message.
// Internal to the loaders; not part of the library's interface.
#pragma once

#include <H5Cpp.h>

#include <cstdint>
#include <string>

namespace qumo::hdf::reading {

// Opens a member of a group; a failure names the missing or odd member. A data
// set whose elements live in other files is refused (INVALID_FILE).
H5::Group OpenGroup(const H5::Group& parent, const std::string& name);
H5::DataSet OpenDataSet(const H5::Group& parent, const std::string& name);
H5::Attribute OpenAttribute(const H5::H5Object& object, const std::string& name);

std::int32_t ReadInt32(const H5::H5Object& object, const std::string& name);
std::int64_t ReadInt64(const H5::H5Object& object, const std::string& name);
// Read as an 8-bit unsigned integer; any value other than 0 is true.
bool ReadBool(const H5::H5Object& object, const std::string& name);
// A fixed-length text up to its first NUL byte, or a variable-length text.
std::string ReadText(const H5::H5Object& object, const std::string& name);

// The first and last element of a one-dimensional time data set holding at
// least one stamp, as unsigned 64-bit values.
void ReadFirstAndLastStamp(const H5::DataSet& time, std::uint64_t& first, std::uint64_t& last);

// A stamp with its top bit set is not a time: it is stored as 0.
bool IsNegativeStamp(std::uint64_t stamp);

// Refuses, with INVALID_SAMPLE_RATE from `origination`, a configured rate that
// is not one an inertial unit records (positive, finite, at most
// kMaximumSampleRate Hz), before any sample count is derived from it.
constexpr double kMaximumSampleRate = 100000.0;
void CheckSampleRate(double sampleRate, const std::string& unitPath, const std::string& origination);

// "function: detail" of an HDF5 library exception.
std::string Describe(const H5::Exception& error);

}  // namespace qumo::hdf::reading

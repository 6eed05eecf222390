#include "support/recording_header_damage.h"

#include <H5Cpp.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "support/whole_file.h"

namespace qumo::testing {
namespace {

// Version 1 object headers, the layout this HDF5 library writes by default:
// a 16-byte prefix, then messages of an 8-byte header (type, size, flags)
// and a body, continued in further chunks named by continuation messages.
constexpr std::int64_t kPrefixBytes = 16;
constexpr std::int64_t kMessageHeaderBytes = 8;
constexpr std::uint16_t kAttributeMessage = 0x000C;
constexpr std::uint16_t kContinuationMessage = 0x0010;

struct Message {
  std::uint16_t type = 0;
  std::int64_t body = 0;  // file offset of the body
  std::int64_t size = 0;
};

std::vector<unsigned char> ReadFile(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

std::uint64_t Little(const std::vector<unsigned char>& bytes, std::int64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | bytes.at(static_cast<std::size_t>(at + i));
  }
  return value;
}

std::int64_t HeaderAddress(const std::string& path, const std::string& object) {
  const H5::H5File file(path, H5F_ACC_RDONLY);
  H5O_info_t info;
  if (H5Oget_info_by_name2(file.getId(), object.c_str(), &info, H5O_INFO_BASIC, H5P_DEFAULT) < 0) {
    throw std::runtime_error("no object " + object + " in " + path);
  }
  return static_cast<std::int64_t>(info.addr);
}

// Every message of the object header at `address`, through its continuations.
std::vector<Message> HeaderMessages(const std::vector<unsigned char>& bytes, std::int64_t address) {
  if (bytes.at(static_cast<std::size_t>(address)) != 1) {
    throw std::runtime_error("not a version 1 object header");
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> chunks = {
      {address + kPrefixBytes, static_cast<std::int64_t>(Little(bytes, address + 8, 4))}};
  std::vector<Message> messages;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    const auto [start, length] = chunks[c];
    for (std::int64_t at = start; at + kMessageHeaderBytes <= start + length;) {
      Message message;
      message.type = static_cast<std::uint16_t>(Little(bytes, at, 2));
      message.size = static_cast<std::int64_t>(Little(bytes, at + 2, 2));
      message.body = at + kMessageHeaderBytes;
      if (message.type == kContinuationMessage) {
        chunks.emplace_back(static_cast<std::int64_t>(Little(bytes, message.body, 8)),
                            static_cast<std::int64_t>(Little(bytes, message.body + 8, 8)));
      }
      messages.push_back(message);
      at = message.body + message.size;
    }
  }
  return messages;
}

const Message& First(const std::vector<Message>& messages, std::uint16_t type) {
  for (const Message& message : messages) {
    if (message.type == type) {
      return message;
    }
  }
  throw std::runtime_error("no message of that type in the header");
}

Damage Flip(std::int64_t at) {
  Damage damage;
  damage.kind = Damage::Kind::FlipByte;
  damage.value = at;
  return damage;
}

// The eight bytes of a length field from `at` on, zeroed.
Damage ZeroLength(std::int64_t at) {
  Damage damage;
  damage.kind = Damage::Kind::ZeroBytes;
  damage.value = at;
  return damage;
}

}  // namespace

std::vector<HeaderDamage> ListHeaderDamages(const std::string& cleanPath) {
  std::string unit;
  {
    const H5::H5File file(cleanPath, H5F_ACC_RDONLY);
    unit = "/Sensors/" + file.openGroup("/Sensors").getObjnameByIdx(0);
  }
  const std::vector<unsigned char> bytes = ReadFile(cleanPath);

  // The first attribute of the configuration group: its name length and its
  // datatype's size, read as far larger than the message.
  const Message attribute =
      First(HeaderMessages(bytes, HeaderAddress(cleanPath, unit + "/Configuration")), kAttributeMessage);
  // The root group: the length of its continuation chunk, and the message
  // count of its prefix; that length as nothing at all, which makes the
  // library ask for a block of no size, a request no sound file makes.
  const std::int64_t root = HeaderAddress(cleanPath, "/");
  const Message continuation = First(HeaderMessages(bytes, root), kContinuationMessage);
  // A data set: the type and size fields of its first messages.
  const std::int64_t dataSet = HeaderAddress(cleanPath, unit + "/Accelerometer");

  return {
      {"configuration attribute", {Flip(attribute.body + 3), Flip(attribute.body + 8 + 8 + 7)}},
      {"root group header", {Flip(continuation.body + 8 + 5), Flip(root + 3)}},
      {"data set header", {Flip(dataSet + kPrefixBytes + 3), Flip(dataSet + kPrefixBytes + 1)}},
      {"root group continuation of no length", {ZeroLength(continuation.body + 8)}},
  };
}

void WriteDamagedCopy(const std::string& cleanPath, const HeaderDamage& damage, const std::string& damagedPath) {
  std::filesystem::copy_file(cleanPath, damagedPath, std::filesystem::copy_options::overwrite_existing);
  for (const Damage& each : damage.damages) {
    WriteDamagedCopy(damagedPath, each, damagedPath);
  }
}

}  // namespace qumo::testing

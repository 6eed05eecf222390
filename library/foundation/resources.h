// Data files compiled into the library (code tables, catalogues, the zone
// table). The build turns each file it lists from library/resources/ into a
// registration; callers look a resource up by its file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qumo::resources {

// Registers one embedded resource at load time; used only by generated code.
// Registering takes no memory and cannot fail: nothing may throw while the
// library loads (an exception there would end the host's process).
class Registration {
 public:
  Registration(const char* name, const char* data, std::size_t size) noexcept;

  const char* const name;
  const std::string_view bytes;
  // The one registered before, or null.
  const Registration* const earlier;
};

// The bytes of the resource of that file name. Throws qumo::Message
// (INVALID_ARGUMENT) when the library embeds no such resource.
std::string_view Get(const std::string& name);

// Whether the resource of that file name is registered: every one the
// library embeds is, from the moment the library has loaded.
bool Embedded(std::string_view name) noexcept;

// Every number of the resource of that file name, in reading order (a table
// of numbers separated by white space). Throws as Get.
std::vector<double> Numbers(const std::string& name);

}  // namespace qumo::resources

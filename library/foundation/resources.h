// Data files compiled into the library (code tables, catalogues, the zone
// table). The build turns each file it lists from library/resources/ into a
// registration; callers look a resource up by its file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qumo::resources {

// Registers one embedded resource at load time; used only by generated code.
class Registration {
 public:
  Registration(const char* name, const char* data, std::size_t size);
};

// The bytes of the resource of that file name. Throws qumo::Message
// (INVALID_ARGUMENT) when the library embeds no such resource.
std::string_view Get(const std::string& name);

// Every number of the resource of that file name, in reading order (a table
// of numbers separated by white space). Throws as Get.
std::vector<double> Numbers(const std::string& name);

}  // namespace qumo::resources

#include "foundation/resources.h"

#include <map>

#include "foundation/message.h"

namespace qumo::resources {
namespace {

std::map<std::string, std::string_view>& Registry() {
  static std::map<std::string, std::string_view> registry;
  return registry;
}

}  // namespace

Registration::Registration(const char* name, const char* data, std::size_t size) {
  Registry()[name] = std::string_view(data, size);
}

std::string_view Get(const std::string& name) {
  const auto found = Registry().find(name);
  AssertCondition(found != Registry().end(), "qumo::resources::Get(const std::string &name)", INVALID_ARGUMENT,
                  "No embedded resource named " + name + ".");
  return found->second;
}

}  // namespace qumo::resources

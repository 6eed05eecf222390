#include "foundation/resources.h"

#include <cstdlib>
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

std::vector<double> Numbers(const std::string& name) {
  const std::string text(Get(name));
  std::vector<double> values;
  const char* p = text.c_str();
  char* end = nullptr;
  for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
    values.push_back(v);
    p = end;
  }
  return values;
}

}  // namespace qumo::resources

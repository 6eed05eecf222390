/*
 * Keeps embedded resources in a linked list threaded through the Registration objects themselves:
 * each constructor puts its object at the head, and lookups walk from there by name. Get and
 * Embedded differ only in how they report a missing name, and Numbers parses what Get returns.
 */
#include "foundation/resources.h"

#include <cstdlib>

#include "foundation/message.h"

namespace qumo::resources {
namespace {

// The registrations, latest first; filled while the library loads, before
// any lookup, and never changed after.
const Registration* registered = nullptr;

const Registration* Find(std::string_view name) noexcept {
  for (const Registration* resource = registered; resource != nullptr; resource = resource->earlier) {
    if (name == resource->name) {
      return resource;
    }
  }
  return nullptr;
}

}  // namespace

// The bytes are viewed, not copied, so data must outlive every lookup. The member earlier has to
// take the old head before the body replaces it, or the chain would be lost.
Registration::Registration(const char* resourceName, const char* data, std::size_t size) noexcept
    : name(resourceName), bytes(data, size), earlier(registered) {
  registered = this;
}

std::string_view Get(const std::string& name) {
  const Registration* resource = Find(name);
  if (resource == nullptr) {
    Raise("qumo::resources::Get(const std::string &name)", INVALID_ARGUMENT,
          "No embedded resource named " + name + ".");
  }
  return resource->bytes;
}

bool Embedded(std::string_view name) noexcept { return Find(name) != nullptr; }

std::vector<double> Numbers(const std::string& name) {
  // strtod needs a terminating null, which a string_view does not promise, hence the copy.
  const std::string text(Get(name));
  std::vector<double> values;
  const char* p = text.c_str();
  char* end = nullptr;
  // strtod leaves end at p when it converts nothing, so reading stops at the end or at the first
  // text that is no number.
  for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
    values.push_back(v);
    p = end;
  }
  return values;
}

}  // namespace qumo::resources

// What a run changed in a folder, as two snapshots of it show: for a
// message that names the files rather than saying only that one differs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "application_run_fixture.h"

namespace qumo::testing {

// The entries added, removed or changed between `before` and `after`, each
// with what became of it.
inline std::vector<std::string> ChangedEntries(const std::map<std::string, EntryState>& before,
                                               const std::map<std::string, EntryState>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, state] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      changed.push_back(name + " (removed)");
    } else if (!(now->second == state)) {
      changed.push_back(name + (now->second.content != state.content ? " (content)" : " (time or links)"));
    }
  }
  for (const auto& [name, state] : after) {
    if (before.count(name) == 0) {
      changed.push_back(name + " (added)");
    }
  }
  return changed;
}

}  // namespace qumo::testing

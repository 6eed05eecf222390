// qumo-recover-run <run folder>...: finishes or undoes the keeping of a run
// that a KILL or a power loss cut short, given every folder the run left
// ("<name>.partial-<random part>", one in each folder it wrote to).
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "application/run/run_recovery.h"

namespace {

constexpr char kUsage[] =
    "Usage: qumo-recover-run <run folder>...\n"
    "Finishes or undoes what a KILL or a power loss left of a run that was keeping its files, given every\n"
    "folder the run left (<name>.partial-<random part>, one in each folder it wrote to, the same random part):\n"
    "  undo/ in any of them: every earlier file goes back to its name, the run's files go;\n"
    "  otherwise ready/ in any: the run's files are moved into place, the earlier files go;\n"
    "  otherwise (new/ only): the run had not finished writing; its files go.\n"
    "Then the run's folders go. It stops at the first step that fails, changing nothing more, and says what is\n"
    "left where; it never removes an earlier file whose name does not hold the run's file. A recovery cut short\n"
    "is completed by the same command; a folder it had already removed is said to be no longer there.\n"
    "Exit status: 0 done; 1 no folder (or none of them there), or one that is not a run's folder of this user,\n"
    "or folders of different runs (nothing changed); 2 a run that has not ended holds a folder (nothing\n"
    "changed); 3 stopped at a step that failed, or at what no run leaves (standard error says what is left\n"
    "where).\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    folders.emplace_back(argv[k]);
  }
  return qumo::RecoverRun(folders, std::cout, std::cerr);
}

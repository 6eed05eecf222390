// qumo-recover-run <run folder>...: finishes or undoes the keeping of a run
// that a KILL or a power loss cut short, given every folder the run left
// ("<name>.partial-<random part>", one in each folder it wrote to).
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "foundation/build_info.h"
#include "recover_run/run_recovery.h"

namespace {

// Turns the command line into a list of folder names and hands it to RecoverRun, whose result
// becomes the exit status. The words are all read before any folder is opened, so a request for
// help or the version ends the program with nothing recovered. The statuses in the usage text are
// the values of RecoveryStatus, and the two must change together.
constexpr char kUsage[] =
    "Usage: qumo-recover-run <run folder>...\n"
    "Finishes or undoes what a KILL or a power loss left of a run that was keeping its files, given every\n"
    "folder the run left (<name>.partial-<random part>, one in each folder it wrote to, the same random part;\n"
    "a folder given twice counts once). The folder of the run's first file tells what the run had decided:\n"
    "  to put its earlier files back (undo/): every earlier file goes back to its name, the run's files go;\n"
    "  to keep its files (ready/): the run's files are moved into place, the earlier files go;\n"
    "  nothing yet (new/): the run's files go.\n"
    "Then the run's folders go, that first folder last. It stops at the first step that fails, changing\n"
    "nothing more, and says what is left where; it never removes an earlier file whose name does not hold the\n"
    "run's file. A recovery cut short is completed by the same command; a folder it had already removed is\n"
    "said to be no longer there.\n"
    "Exit status: 0 done; 1 no folder (or none of them there), one that is not a run's folder of this user,\n"
    "folders of different runs, or not every folder of the run (nothing changed); 2 a run that has not ended,\n"
    "or another recovery, holds a folder or moves files in a folder they are in (nothing changed); 3 stopped\n"
    "at a step that failed, or at what no run leaves (standard error says what is left where).\n"
    "--version prints the version and the commit it was built from.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  for (int k = 1; k < argc; ++k) {
    // Looked for at every position: "a.partial-x --help" prints the usage and returns 0, leaving
    // a.partial-x as it was.
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    // The first of the two options decides: "--version --help" prints the version alone.
    if (std::strcmp(argv[k], "--version") == 0) {
      // As the programs say it.
      std::cout << "\n"
                << argv[0] << "  version: 0.1\n\n"
                << "Built from commit " << qumo::build::Identifier() << " on " << qumo::build::Date() << "."
                << std::endl;
      return 0;
    }
    // Any other word counts as a folder, even one that starts with a dash. Repeats stay in the
    // list, since RecoverRun drops them by comparing the folders themselves.
    folders.emplace_back(argv[k]);
  }
  // With no arguments the list is empty, and RecoverRun refuses it with status 1.
  return qumo::RecoverRun(folders, std::cout, std::cerr);
}

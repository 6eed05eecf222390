// AnkleWalkReport: gait metrics from a walk recorded with a sensor on each
// ankle. The whole command line goes to the test framework; the exit status
// is the run's.
#include "application/ankle_walk_report.h"
#include "application/program_process.h"

// Sets up one report object and turns the result of its run into the exit status. The help texts,
// the accepted options and the arguments are stored in the object first, inside BeforeTheRun;
// RunApplication then works from what was stored, so the set-up has to come before it.
int main(int argc, char** argv) {
  qumo::StartProgram();
  qumo::AnkleWalkReport test;
  // The lambda works on test by reference: the object belongs to main and is still there for
  // RunApplication after the set-up has returned.
  qumo::BeforeTheRun([&] {
    test.commandLineDescription =
        "AnkleWalkReport finds the strides of a walk recorded with a sensor on each ankle (labelled \"Left Ankle\" "
        "and \"Right Ankle\", 128 Hz, at least 3 s and 10 strides per leg) and writes their gait metrics to the "
        "output file (-o), every intermediate signal to the details file (-d) and its progress to the log (-l); it "
        "needs one input recording (-i).";
    test.commandLineClosing =
        "Exit status:\n"
        "0: the run completed (also --help and --version)\n"
        "1: the command line was refused\n"
        "2 to 64: the number of the message code that ended the run; among them\n"
        "7: the input does not exist or is damaged\n"
        "8: an ankle sensor is missing\n"
        "12: too few steps were found\n"
        "35: invalid arguments or a file that cannot be created\n"
        "48: memory ran out, or a file could not be written in full or moved into place (nothing was replaced)\n"
        "49: an item the recording must hold is missing\n"
        "82 to 85: an unexpected error\n"
        "128 + N: stopped by signal N: the earlier files untouched, or all replaced when it came while the files "
        "were moved into place; after KILL (137) the run's folder stays for qumo-recover-run";
    // The description above names four of these six letters (i, o, d and l); L and S appear only
    // here. Keep both places in step when an option changes.
    test.optionsRead = {"i", "o", "d", "l", "L", "S"};
    test.SetInputArguments(argc, argv);
  });
  return qumo::EndProgram(test.RunApplication());
}

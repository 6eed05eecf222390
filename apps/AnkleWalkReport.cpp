// AnkleWalkReport: gait metrics from a walk recorded with a sensor on each
// ankle. The whole command line goes to the test framework; the exit status
// is the run's.
#include "application/ankle_walk_report.h"

int main(int argc, char** argv) {
  qumo::AnkleWalkReport test;
  test.commandLineDescription =
      "AnkleWalkReport finds the strides of a walk recorded with a sensor on each ankle (labelled \"Left Ankle\" and "
      "\"Right Ankle\", 128 Hz, at least 3 s and 10 strides per leg) and writes their gait metrics to the output "
      "file (-o), every intermediate signal to the details file (-d) and its progress to the log (-l); it needs "
      "one input recording (-i).";
  test.optionsRead = {"i", "o", "d", "l", "L", "S"};
  test.SetInputArguments(argc, argv);
  return test.RunApplication();
}

// AnkleWalkReport: gait metrics from a walk recorded with a sensor on each
// ankle. The whole command line goes to the test framework; the exit status
// is the run's.
#include "application/ankle_walk_report.h"

int main(int argc, char** argv) {
  qumo::AnkleWalkReport test;
  test.SetInputArguments(argc, argv);
  return test.RunApplication();
}

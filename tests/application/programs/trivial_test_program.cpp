// A test program built the way a program that runs a test class is built:
// default construction, the whole command line to SetInputArguments, and
// RunApplication's result as the exit status. Its test class only builds the
// recording model.
#include "application/application.h"
#include "application/test_frame.h"

namespace {

class TrivialTest : public qumo::Application {
 public:
  void Analyze() override {
    qumo::TestFrame frame(*this, "qumo::TrivialTest::Analyze()");
    frame.Finish();
  }
};

}  // namespace

int main(int argc, char** argv) {
  TrivialTest test;
  test.SetInputArguments(argc, argv);
  return test.RunApplication();
}

// Runs the rotation-test analyser on a recording, for developers, as the
// rotation test does: one analyser, each location in turn, then every
// location's rows written together at the shared output paths. Prints the
// median of each metric per location.
//
//   analyse_rotation --input r.h5 --output o.h5 --details d.h5 [--locations LEFT_WRIST,RIGHT_WRIST]
#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "analysis_tool.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "location_list.h"
#include "metrics/combined_output_writer.h"
#include "recording/location.h"
#include "recording/monitor_set.h"
#include "turning/rotation_analyzer.h"

namespace {

// "LEFT_WRIST,RIGHT_WRIST" as locations; empty: every location recorded.
std::vector<qumo::monitors::Location> Locations(const std::string& codes, qumo::monitors::MonitorSet& set) {
  // Both branches fix the order in which the locations are analysed, printed and put into the
  // output.
  std::vector<qumo::monitors::Location> locations;
  if (codes.empty()) {
    for (const qumo::monitors::Location location : set.GetLocations()) locations.push_back(location);
    return locations;
  }
  return qumo::tools::ParseLocationList(codes);
}

}  // namespace

int main(int argc, char** argv) {
  return qumo::tools::RunAnalysisTool([&] {
    TCLAP::CmdLine cmd("Rotation-test analysis of a recording", ' ', "1.0");
    TCLAP::ValueArg<std::string> input("i", "input", "Recording to analyse", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> output("o", "output", "Output file to write (replaced)", true, "", "file", cmd);
    TCLAP::ValueArg<std::string> details("d", "details", "Details file to write (replaced)", false, "", "file", cmd);
    TCLAP::ValueArg<std::string> locationCodes("x", "locations", "Locations to analyse, e.g. LEFT_WRIST,RIGHT_WRIST",
                                               false, "", "codes", cmd);
    cmd.parse(argc, argv);

    // The input is opened before the output and details files are replaced, so an input that
    // cannot be opened leaves earlier results untouched.
    const auto opened = qumo::tools::OpenAnalysis(input.getValue(), output.getValue(), details.getValue());
    qumo::monitors::MonitorSet& monitorSet = *opened;
    qumo::RotationAnalyzer analyzer(monitorSet);
    std::vector<qumo::Metric> all;
    // Counts the locations that ended with a coded message; a single one is enough for exit status
    // 1.
    int failures = 0;
    for (const qumo::monitors::Location location : Locations(locationCodes.getValue(), monitorSet)) {
      const std::string name = qumo::monitors::GetLocationString(location);
      // Only a coded message is confined to its location. Any other exception leaves the loop for
      // RunAnalysisTool, which prints it and returns 1, and the combined output is then not
      // written.
      try {
        analyzer.SetLocation(location);
        analyzer.Analyze();
      } catch (const qumo::Message& message) {
        std::cerr << name << ": " << message.name << ": " << message.specificMessage << "\n";
        ++failures;
        // Skips the copy into `all`, so that nothing the analyser holds after a failure is written
        // as this location's result.
        continue;
      }
      const arma::vec& axis = analyzer.rotationAxis;
      std::cout << name << ", axis (" << axis(0) << ", " << axis(1) << ", " << axis(2) << ")\n";
      for (const qumo::Metric& metric : analyzer.metrics) {
        std::cout << "  " << metric.name << ": ";
        if (metric.values.is_empty()) {
          std::cout << "none";
        } else {
          // The median runs over all columns together, while the count is of rows: 10 rows of 3
          // columns give the median of 30 values, printed as "of 10".
          std::cout << "median " << arma::median(arma::vectorise(metric.values)) << " " << metric.units << " of "
                    << metric.values.n_rows;
        }
        std::cout << "\n";
      }
      // Copied before the next pass, because the one analyser is used again for the next location.
      // Metrics without values are copied too.
      all.insert(all.end(), analyzer.metrics.begin(), analyzer.metrics.end());
    }
    // Written once, after the loop, also when some locations failed: with one failure in three,
    // the other two are written and the exit status is still 1.
    qumo::WriteCombinedOutput(monitorSet.outputFile, all);
    return failures == 0 ? 0 : 1;
  });
}

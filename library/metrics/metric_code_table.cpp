/*
 * Writes the definition fields of one metric after another as tab-separated lines. The heading
 * goes out first, the lambda then adds a line for each metric it is handed, and the file is closed
 * last.
 */
#include "metrics/metric_code_table.h"

#include "metrics/metric_table_output.h"

namespace qumo {

void WriteMetricCodeTable(const std::string& filePath) {
  static const std::string kFunctionName = "qumo::WriteMetricTable(std::string filePath)";
  RunFileWriter(kFunctionName, filePath, [&] {
    std::ofstream file = OpenTextFile(filePath, kFunctionName);
    file << "Algorithm\tName\tDescription\tUnits\tUnits (LaTeX)\tLower Limit\tUpper Limit\tLower Tolerance\t"
            "Upper Tolerance\tNon Negative\n";
    ForEachMetricCode([&file](Metric& metric) {
      // The order must match the heading. Text goes out unescaped, which works because the
      // definition table is itself split at tabs and line ends, so no field contains either.
      file << metric.algorithm << '\t' << metric.name << '\t' << metric.description << '\t' << metric.units << '\t'
           << metric.unitsLaTeX << '\t' << FixedText(metric.lowerLimit) << '\t' << FixedText(metric.upperLimit) << '\t'
           << FixedText(metric.lowerTolerance) << '\t' << FixedText(metric.upperTolerance) << '\t'
           << YesNoText(metric.nonNegative) << '\n';
    });
    CloseTextFile(file, filePath, kFunctionName);
  });
}

}  // namespace qumo

// The metric code table: the built-in metric definition table written as a
// tab-separated text file, one line per metric code, for people who look up
// what a code means (the placement-check program writes it on request).
#pragma once

#include <string>

namespace qumo {

// Writes a header line and one line for each code 1 to 443, taken at metric
// location 0: algorithm, name, description, units, units in LaTeX, the four
// limits and tolerances in printf's "%f" form ("nan" when undefined) and
// "Yes"/"No" for non-negative. Replaces an existing file; an empty
// `filePath` writes nothing. Throws INVALID_FILE when the file cannot be
// written.
void WriteMetricCodeTable(const std::string& filePath);

}  // namespace qumo

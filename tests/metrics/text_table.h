// Reading back the tab-separated tables and text files the metric table
// writers produce, independently of the writers.
#pragma once

#include <string>
#include <vector>

#include "support/whole_file.h"

namespace qumo::testing {

// The lines of a text whose lines each end with a line feed (the last one
// too), without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);
// The tab-separated cells of one line; n tabs give n + 1 cells.
std::vector<std::string> SplitCells(const std::string& line);

}  // namespace qumo::testing

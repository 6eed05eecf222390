/*
 * Each reading is stored together with a name, and a stage is the difference between two
 * neighbouring readings, so n readings give n - 1 stages. Both reports therefore start at index 1
 * and take their shares of the last reading minus the first. The logged table stops at the end of
 * the shorter list, while the file output refuses lists of different lengths.
 */
#include "foundation/durations.h"

#include <algorithm>
#include <cstdio>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "hdf/hdf_attributes.h"

namespace qumo::time {

namespace {

static_assert(CLOCKS_PER_SEC == 1000000, "clock readings are taken to be microseconds");
constexpr double kTicksPerSecond = 1000000.0;

// One table line, sized to fit whatever the name's length.
std::string FormatLine(const std::string& format, const std::string& name, double seconds, double percent) {
  // This call only measures. The extra byte below holds the terminating null that the second call
  // writes, and the resize drops it again.
  const int length = std::snprintf(nullptr, 0, format.c_str(), name.c_str(), seconds, percent);
  if (length <= 0) {
    return std::string();
  }
  std::string line(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(line.data(), line.size(), format.c_str(), name.c_str(), seconds, percent);
  line.resize(static_cast<std::size_t>(length));
  return line;
}

// Entries that have both a reading and a name.
std::size_t Entries(const Durations& d) { return std::min(d.ticks.size(), d.functionNames.size()); }

// First-to-last time in ticks; 0 without readings.
double TotalTicks(const Durations& d) {
  return d.ticks.empty() ? 0.0 : static_cast<double>(d.ticks.back() - d.ticks.front());
}

}  // namespace

Durations::Durations(const std::string& firstLabel) { Add(firstLabel); }

void Durations::Add(const std::string& functionName) {
  ticks.push_back(std::clock());
  functionNames.push_back(functionName);
}

void Durations::Print() const {
  const std::size_t entries = Entries(*this);
  std::size_t width = 0;
  for (std::size_t i = 1; i < entries; ++i) {
    width = std::max(width, functionNames[i].size());
  }
  // The longest stage name sets the column: a width of 12 puts "%-12s" into the format, which pads
  // shorter names on the right.
  const std::string format = "%-" + std::to_string(width) + "s: %5.2f (%5.1f%%)\n";
  const double total = TotalTicks(*this);
  std::string text = "\n";
  for (std::size_t i = 1; i < entries; ++i) {
    // Readings of 0, 2000000 and 8000000 ticks give stages of 2.00 s (25.0%) and 6.00 s (75.0%).
    const double stage = static_cast<double>(ticks[i] - ticks[i - 1]);
    text += FormatLine(format, functionNames[i], stage / kTicksPerSecond, 100.0 * stage / total);
  }
  text += FormatLine(format, "Total", total / kTicksPerSecond, 100.0);
  QUMO_LOG_INFO << text;
}

void Durations::WriteToHDF(std::shared_ptr<H5::H5File> file) const {
  static const std::string kFunctionName = "qumo::time::Durations::WriteToHDF";
  // Checked before the first attribute is written, because the loop indexes both lists up to the
  // number of readings.
  AssertCondition(ticks.size() == functionNames.size(), kFunctionName, nullptr, file, INVALID_OBJECT, "");
  const double total = TotalTicks(*this);
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const std::string group = "/ProcessingTime/" + NumberToString("Stage%2u", static_cast<unsigned int>(i));
    const double stage = static_cast<double>(ticks[i] - ticks[i - 1]);
    hdf::WriteH5Attribute(file, group + "/functionName", functionNames[i], false);
    hdf::WriteH5Attribute(file, group + "/duration", stage / kTicksPerSecond);
    hdf::WriteH5Attribute(file, group + "/percent", stage * 100.0 / total);
  }
}

}  // namespace qumo::time

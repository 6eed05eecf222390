/*
 * Gives the real-time records their behaviour: the text of a metric code, access to a sample's
 * fields by channel number, and the moves, appends and drains of a Metric. Both moves go through
 * the move assignment, which ends with Drain, so a source is left empty in one place only.
 */
#include "realtime/realtime_records.h"

#include <utility>

namespace qumo::realtime {

std::string RTMetricCodeToStr(rtMetricCode code) {
  // The position in the table is the code, so the order must follow rtMetricCode: 22 gives "Head
  // ROM" and 26, the last, "Coronal RMS Sway".
  static const char* const kTexts[] = {"Average 1s Gyro",
                                       "Lateral Stability Left",
                                       "Lateral Stability Right",
                                       "Foot Clearance Left",
                                       "Foot Clearance Right",
                                       "Arm Swing Left",
                                       "Arm Swing Right",
                                       "Pitch at Initial Contact Left",
                                       "Pitch at Initial Contact Right",
                                       "Pitch at Terminal Contact Left",
                                       "Pitch at Terminal Contact Right",
                                       "Double Support Left",
                                       "Double Support Right",
                                       "Step Time Asymmetry Left",
                                       "Step Time Asymmetry Right",
                                       "Step Duration Left",
                                       "Step Duration Right",
                                       "Stride Length Left",
                                       "Stride Length Right",
                                       "Trunk ROM Left",
                                       "Trunk ROM Right",
                                       "Turn",
                                       "Head ROM",
                                       "Head Velocity",
                                       "Trunk ROM",
                                       "Trunk Velocity",
                                       "Coronal RMS Sway"};
  // Compared as unsigned, so a negative code is out of range too.
  const auto index = static_cast<std::uint32_t>(code);
  // A code of -1 becomes 4294967295 and fails this test like 27 does.
  if (index >= sizeof(kTexts) / sizeof(kTexts[0])) {
    return "Unknown";
  }
  return kTexts[index];
}

// Each group subtracts its first channel: channel 10 is orientation element 1, the x part. A
// channel outside 0 to 12 ends in an at() that throws std::out_of_range.
double SampleChannel(const Sample& sample, int channel) {
  if (channel < 3) {
    return sample.accelerometer.at(channel);
  }
  if (channel < 6) {
    return sample.gyroscope.at(channel - 3);
  }
  if (channel < 9) {
    return sample.magnetometer.at(channel - 6);
  }
  return sample.orientation.at(channel - 9);
}

Metric::Metric(Metric&& other) noexcept { *this = std::move(other); }

Metric& Metric::operator=(Metric&& other) noexcept {
  // Without this return, a move onto itself would reach the clearing below and wipe the record.
  if (this == &other) {
    return *this;
  }
  id = other.id;
  name = std::move(other.name);
  units = std::move(other.units);
  times = std::move(other.times);
  values = std::move(other.values);
  validityFlag = std::move(other.validityFlag);
  // A moved-from std::string or vector is only "valid but unspecified":
  // the record promises empty ones.
  other.name.clear();
  other.units.clear();
  other.Drain();
  return *this;
}

// The time comes before the value here, while the replay stores its rows as value, then time.
void Metric::Append(double time, double value, std::int32_t validity) {
  times.push_back(time);
  values.push_back(value);
  validityFlag.push_back(validity);
}

void Metric::Drain() {
  // clear() keeps the vectors' capacity, so entries added after a drain can reuse the storage.
  times.clear();
  values.clear();
  validityFlag.clear();
}

}  // namespace qumo::realtime

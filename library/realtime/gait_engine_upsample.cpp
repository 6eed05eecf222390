// Upsampling of every channel to about 640 Hz and the bias estimate of the
// quiet standing before the walk.
#include <cmath>

#include "foundation/log.h"
#include "foundation/units.h"
#include "numeric/quaternion.h"
#include "realtime/gait_engine_implementation.h"

namespace qumo::realtime::gait {

void GaitTrackImplementation::InitializeUpsample() {
  // An ideal low-pass at upsampleCutoff of the input rate, unwindowed, with
  // the gain that zero-stuffing interpolation needs.
  const int taps = static_cast<int>(settings.upsampleSpan * upsampleFactor);
  arma::vec& filter = upsampleInfo.filter;
  filter.set_size(taps);
  for (int n = 0; n < taps; ++n) {
    const int i = n - (taps - 1) / 2;
    filter(n) = i == 0 ? 2.0 * settings.upsampleCutoff / upsampleFactor
                       : std::sin(2.0 * kPi * i * settings.upsampleCutoff / upsampleFactor) / (i * kPi);
  }
  filter /= arma::accu(filter) / upsampleFactor;
  upsampleInfo.delay = (taps + 1) / 2;
  upsampleInfo.firstSampleOffset = -upsampleInfo.delay;
  QUMO_LOG_INFO << "upsampleInfo.firstSampleOffset = " << upsampleInfo.firstSampleOffset;
  for (SensorInfo& sensor : sensorInfo) {
    sensor.rawBuffers.assign(kSampleChannels, History(taps / upsampleFactor));
    sensor.upsampledBuffers.assign(kSampleChannels, History(derived.historySamples));
    sensor.squaredBuffers.assign(kSampleChannels, History(derived.historySamples));
  }
}

void GaitTrackImplementation::Upsample() {
  const History& first = sensorInfo[0].upsampledBuffers[0];
  const std::size_t grown = first.size() + upsampleFactor;
  if (grown > first.capacity()) {
    upsampleInfo.firstSampleOffset += static_cast<int>(grown - first.capacity());
  }
  const int taps = static_cast<int>(upsampleInfo.filter.n_elem);
  const double* filter = upsampleInfo.filter.memptr();
  for (SensorInfo& sensor : sensorInfo) {
    for (int channel = 0; channel < kSampleChannels; ++channel) {
      const History& raw = sensor.rawBuffers[channel];
      const auto held = static_cast<int>(raw.size());
      for (int k = 0; k < upsampleFactor; ++k) {
        double value = 0.0;
        if (held * upsampleFactor < taps) {
          // Start-up: hold the newest input until the filter span is filled.
          value = raw.Newest();
        } else {
          // Polyphase sum: the newest input meets tap k, the oldest
          // tap taps - factor + k.
          for (int m = 0; m < held; ++m) {
            value += filter[taps - (m + 1) * upsampleFactor + k] * raw.At(m);
          }
        }
        sensor.upsampledBuffers[channel].PushBack(value);
        sensor.squaredBuffers[channel].PushBack(value * value);
      }
    }
  }
}

bool GaitTrackImplementation::StillForTransition(const SensorInfo& sensor) const {
  // A window shorter than the filter span says nothing about standing still.
  return sensor.rawBuffers[0].full() && sensor.stillnessIndex <= settings.stillnessThreshold;
}

void GaitTrackImplementation::EstimateBias() {
  for (std::size_t s = 0; s < sensorInfo.size(); ++s) {
    SensorInfo& sensor = sensorInfo[s];
    const auto count = static_cast<int>(sensor.rawBuffers[0].size());
    arma::vec mean(kSampleChannels, arma::fill::zeros);
    double variance = 0.0;
    for (int channel = 0; channel < kSampleChannels; ++channel) {
      const History& raw = sensor.rawBuffers[channel];
      double sum = 0.0;
      for (int i = 0; i < count; ++i) {
        sum += raw.At(i);
      }
      mean(channel) = sum / count;
      if (channel < 3) {
        double squares = 0.0;
        for (int i = 0; i < count; ++i) {
          const double d = raw.At(i) - mean(channel);
          squares += d * d;
        }
        variance += squares / (count - 1);
      }
    }
    // NaN for fewer than two values: not still.
    sensor.stillnessIndex = count < 2 ? arma::datum::nan : std::sqrt(variance);
    if (sensor.rawBuffers[0].full() && sensor.stillnessIndex < settings.stillnessThreshold) {
      // The mean orientation of a sign-continuous window, normalised, takes
      // the mean acceleration to the earth frame, where gravity is removed.
      arma::vec q = mean.subvec(9, 12);
      const double norm = arma::norm(q);
      if (norm > 0.0) {
        q /= norm;
        arma::vec earth = RotateVectors(mean.subvec(0, 2), q);
        earth(2) -= kRecordingGravity;
        const arma::vec back = {-q(0), q(1), q(2), q(3)};
        sensor.accelerometerBias = RotateVectors(earth, back);
      }
    }
    QUMO_LOG_DEBUG << "Sensor " << s << " stillness index: " << sensor.stillnessIndex;
  }
  if (StillForTransition(sensorInfo[0]) && StillForTransition(sensorInfo[1])) {
    feedback.Status.description = "Begin walking. Calibrating gait detection...";
    state = DetectingSteps;
    for (std::size_t s = 0; s < sensorInfo.size(); ++s) {
      QUMO_LOG_INFO << "Acc bias" << s << " = " << sensorInfo[s].accelerometerBias.t();
    }
  }
}

}  // namespace qumo::realtime::gait

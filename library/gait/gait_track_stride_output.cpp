// Stage 22: every stride with all fields of its two steps in the details file,
// so that each stage's result can be inspected stride by stride. Runs after
// the validation stages and turn finding, so the steps carry their final
// mid-swing, validity bits, links and turn flags.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "gait/gait_track.h"
#include "hdf/details_group.h"

namespace qumo::gt {

namespace {

using StepField = std::function<long long(const Step&)>;

// Data set name and field of the per-foot lists, one value per stride.
const std::vector<std::pair<std::string, StepField>>& PerFootLists() {
  static const std::vector<std::pair<std::string, StepField>> kLists = {
      {"iSteps", [](const Step& step) { return step.iStep; }},
      {"iToeOffs", [](const Step& step) { return step.iToeOff; }},
      {"iInitialContacts", [](const Step& step) { return step.iInitialContact; }},
      {"iStarts", [](const Step& step) { return step.iTransitionStart; }},
      {"iFootStrikes", [](const Step& step) { return step.iFootStrike; }},
      {"iFootOffs", [](const Step& step) { return step.iFootOff; }},
      {"iEnds", [](const Step& step) { return step.iTransitionEnd; }},
      {"gaitTurns", [](const Step& step) { return step.gaitTurn ? 1 : 0; }},
      {"valids", [](const Step& step) { return static_cast<long long>(step.valid); }},
  };
  return kLists;
}

}  // namespace

void GaitTrack::WriteStrides() {
  static const std::string kFunctionName = "qumo::gt::GaitTrack::WriteStepPairs()";
  const ScopedLog log(kFunctionName, ScopedLog::kOneBlank);
  const DetailsGroup strideFeet(detailsFile, detailsPrefix + "/Strides/Feet");
  // The per-foot lists are gathered for the details only.
  if (!strideFeet.IsOpen()) {
    return;
  }
  for (std::size_t f = 0; f < 2; ++f) {
    const DetailsGroup P = strideFeet.Child(monitors::GetLocationString(feet.at(f).location));
    for (const auto& [name, field] : PerFootLists()) {
      arma::ivec values(strides.size());
      for (std::size_t s = 0; s < strides.size(); ++s) {
        values(s) = field(strides[s].at(f));
      }
      P.Write(name, values);
    }

    for (std::size_t s = 0; s < strides.size(); ++s) {
      const Step& step = strides[s].at(f);
      const DetailsGroup G = P.Child("Stride" + NumberToString("%04d", static_cast<int>(s) + 1));
      const auto attribute = [&](const std::string& name, double value) { G.Attribute(name, value); };
      attribute("iStep", step.iStep);
      attribute("iToeOff", step.iToeOff);
      attribute("iInitialContact", step.iInitialContact);
      attribute("iMidswing", step.iMidswing);
      attribute("iFootStrike", step.iFootStrike);
      attribute("iFootOff", step.iFootOff);
      attribute("iTransitionStart", step.iTransitionStart);
      attribute("iTransitionEnd", step.iTransitionEnd);

      G.Write("epochDays", step.epochDays);
      G.Write("position", step.position);
      G.Write("heightForward", step.heightForward);
      G.Write("heightBackward", step.heightBackward);
      G.Write("velocity", step.velocity);
      G.Write("acceleration", step.acceleration);
      G.Write("pitch", step.pitch);
      G.Write("heading", step.heading);

      attribute("toeOutAngleStart", step.toeOutAngleStart);
      attribute("toeOutAngleEnd", step.toeOutAngleEnd);
      attribute("pitchToeOff", step.pitchToeOff);
      attribute("pitchInitialContact", step.pitchInitialContact);
      attribute("footOffCorrection", step.footOffCorrection);
      attribute("footStrikeCorrection", step.footStrikeCorrection);
      attribute("heightForwardError", step.heightForwardError);
      attribute("heightBackwardError", step.heightBackwardError);
      attribute("iAccelerationBegin", step.iAccelerationBegin);
      attribute("iAccelerationEnd", step.iAccelerationEnd);
      attribute("iNextStepDetected", step.iNextStepDetected);
      attribute("nextStepPartOfBout", step.nextStepPartOfBout ? 1.0 : 0.0);
      attribute("valid", step.valid);

      if (step.valid == 0) {
        continue;
      }
      // Numbered by position in the whole list; bits without a criterion
      // (the lumbar turn) are not listed.
      for (std::size_t c = 0; c < validityCriteria.size(); ++c) {
        if ((step.valid & validityCriteria[c].flag) != 0) {
          G.Child("Invalidity")
              .Attribute("Criteria" + NumberToString("%02d", static_cast<int>(c) + 1), validityCriteria[c].description,
                         false);
        }
      }
    }
  }
}

}  // namespace qumo::gt

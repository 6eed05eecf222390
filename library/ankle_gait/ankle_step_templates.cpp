/*
 * Parses an embedded tab-separated table into a map from four text labels to a vector of 128
 * values, and answers lookups from that map. The first lookup parses the whole table and later
 * ones reuse it. A row of the wrong length fails the parse, so it never reaches a caller.
 */
#include "ankle_gait/ankle_step_templates.h"

#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/resources.h"

namespace qumo {

namespace {

constexpr char kFunctionName[] = "qumo::AnkleStepTemplate()";

using TemplateKey = std::tuple<std::string, std::string, std::string, std::string>;

// The labels are read in the order in which AnkleStepTemplate builds its key: sought leg, sensor,
// signal ankle, kind.
std::map<TemplateKey, arma::vec> ParseTemplates() {
  std::map<TemplateKey, arma::vec> tables;
  std::istringstream lines{std::string(resources::Get("ankle_step_templates.tsv"))};
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      continue;
    }
    std::istringstream fields(line);
    TemplateKey key;
    std::getline(fields, std::get<0>(key), '\t');
    std::getline(fields, std::get<1>(key), '\t');
    std::getline(fields, std::get<2>(key), '\t');
    std::getline(fields, std::get<3>(key), '\t');
    arma::vec values(kAnkleTemplateLength);
    arma::uword count = 0;
    double value = 0.0;
    // Extraction also stops at text that is no number, and the count check below then refuses the
    // short row.
    while (fields >> value) {
      // Checked before the write, because a 129th value would land one past the end.
      AssertCondition(count < kAnkleTemplateLength, kFunctionName, INVALID_OBJECT,
                      "A built-in ankle step template has more than 128 values.");
      values(count++) = value;
    }
    AssertCondition(count == kAnkleTemplateLength, kFunctionName, INVALID_OBJECT,
                    "A built-in ankle step template has fewer than 128 values.");
    // For a repeated key, emplace keeps the first row.
    tables.emplace(key, values);
  }
  // Cut short where memory ran out, the templates would stay so for the
  // process.
  ThrowIfStreamWentBad(lines);
  return tables;
}

}  // namespace

const arma::vec& AnkleStepTemplate(AnkleTrack::Side soughtLeg, monitors::SensorType sensorType,
                                   AnkleTrack::Side signalAnkle, AnkleTemplateKind kind) {
  // If the parse throws, the static stays uninitialised and the next call parses again.
  static const std::map<TemplateKey, arma::vec> tables = ParseTemplates();
  const auto side = [](AnkleTrack::Side s) { return s == AnkleTrack::Left ? "Left" : "Right"; };
  const TemplateKey key{side(soughtLeg), monitors::GetSensorTypeString(sensorType), side(signalAnkle),
                        kind == AnkleTemplateKind::Averages ? "averages" : "sigmas"};
  const auto found = tables.find(key);
  AssertCondition(found != tables.end(), kFunctionName, INVALID_ARGUMENT,
                  "There is no built-in ankle step template for " + std::get<0>(key) + " steps in the " +
                      std::get<2>(key) + " " + std::get<1>(key) + ".");
  // The reference points into the static map, which is not changed after the parse.
  return found->second;
}

}  // namespace qumo

// qumo::Metric: one result series of an analyser (values with validity flags
// and times) keyed by metric code, metric location, cohort and aggregation
// period, together with the definition those keys select from the built-in
// definition table and the output path the built-in metric catalogue gives
// it. Also the metric locations: their display names, the body location each
// one stands for and the sensors each one needs.
#pragma once

#include <armadillo>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo::monitors {
// Body location of the recording model (recording/location.h).
enum Location : std::int32_t;
}  // namespace qumo::monitors

namespace qumo {

class Metric {
 public:
  // Metric codes 0 to 443, referred to by number (0 means no metric). 444
  // only bounds loops over all codes; the definition step refuses it.
  enum Code : std::int32_t {};
  // Metric locations 0 to 36 (0 "Unknown", 1 "Feet", ... 36 "Back Joint");
  // see GetMetricLocationString for the display names.
  enum Location : std::int32_t {};
  // Version tag of the daily-life lumbar analysis; stored and copied only.
  enum AlgorithmVersion : std::int32_t {};
  // 0 healthy, 1 therapeutic indications; selects identifier variants of the
  // daily-life lumbar codes 403 to 428.
  enum Cohort : std::int32_t {};
  // 0 per recording, 1 daily; selects the same identifier variants.
  enum AggregationPeriod : std::int32_t {};

  static constexpr std::int32_t kLastCode = 443;
  // Exclusive upper bound of loops over every code.
  static constexpr std::int32_t kCodeEnd = 444;
  static constexpr std::int32_t kLastLocation = 36;

  // A configured metric with empty series; algorithm version, cohort and
  // aggregation period start at 0. Throws (UNDEVELOPED_FUNCTIONALITY) for a
  // code above 443.
  Metric(Code code, Location location);

  // Key setters. Each stores its key and then reconfigures (definition step,
  // then catalogue step), except that SetLocation with the current location
  // changes nothing. The series are never touched.
  void SetLocation(Location newLocation);
  // Maps the body location first; an unmappable one throws and stores nothing.
  void SetLocation(monitors::Location bodyLocation);
  void SetCode(Code newCode);
  void SetCodeAndLocation(Code newCode, Location newLocation);
  void SetAlgorithmVersion(AlgorithmVersion newVersion);
  void SetCohort(Cohort newCohort);
  void SetAggregationPeriod(AggregationPeriod newPeriod);

  // Definition step: resets every definition field (path included) and fills
  // them from the built-in table for the current keys. Throws
  // UNDEVELOPED_FUNCTIONALITY for a code outside 0 to 443, after the reset.
  void Configure();
  // Catalogue step: sets `path` ("/" + the catalogue path) from the catalogue
  // entry of `identifier`; an empty or unknown identifier only logs and leaves
  // `path` empty. Parses the catalogue on the first call of the process.
  void ConfigureFromJSON();
  // Parses the built-in catalogue text into `parsedJSON`, replacing it.
  static void ParseJSON();

  // Resets the definition fields except `path`; keys and series stay.
  void Clear();
  // Appends the other metric's rows below this one's. Throws INVALID_OBJECT,
  // leaving this metric unchanged, when the codes differ.
  void Append(Metric& metricAppend);
  // True when flags and both time matrices have the shape of `values` and,
  // from three rows on, both time matrices increase strictly down each column.
  // Logs the diagnostics at debug level when false; never throws.
  bool ValidStructures() const;

  // Display name of this metric's location.
  std::string GetLocationString() const;

  // Details-file and output-file writers (defined with the writers).
  void WriteValues(std::shared_ptr<H5::H5File> h5File, std::string prefix) const;
  void WriteValidValues(std::shared_ptr<H5::H5File> h5File, std::string prefix) const;
  void WriteAttributes(std::shared_ptr<H5::H5File> outputFile, const std::string& prefix) const;
  void WriteStatistics(std::shared_ptr<H5::H5File> outputFile, const std::string& prefix) const;
  void WriteHaldenOutput(std::shared_ptr<H5::H5File> outputFile) const;

  // Series, filled by the analyser. A row is valid when all its flags are 0.
  arma::mat values;
  arma::umat validityFlags;
  arma::mat epochDays;
  arma::mat times;  // seconds
  // Bout number of each row for metrics gathered bout by bout; else empty.
  arma::uvec boutIndices;

  // Keys.
  Code code = Code(0);
  Location location = Location(0);
  AlgorithmVersion algorithmVersion = AlgorithmVersion(0);
  Cohort cohort = Cohort(0);
  AggregationPeriod aggregationPeriod = AggregationPeriod(0);

  // Definition, derived from the keys and overwritten on every reconfiguration.
  std::string name;
  std::string identifier;  // catalogue key; empty when none for these keys
  std::string path;        // output path, "/..." or empty
  std::string algorithm;   // group, e.g. "Gait"
  std::string description;
  std::string units;
  std::string unitsLaTeX;
  std::int32_t decimalPrecision = -1;  // -1: unspecified
  double lowerLimit = std::numeric_limits<double>::quiet_NaN();
  double upperLimit = std::numeric_limits<double>::quiet_NaN();
  double lowerTolerance = std::numeric_limits<double>::quiet_NaN();
  double upperTolerance = std::numeric_limits<double>::quiet_NaN();
  bool nonNegative = false;
  std::int32_t order = 0;

  // The parsed metric catalogue: null until the first catalogue step of the
  // process, then the array of every catalogue entry. Filled under a lock by
  // whichever thread needs it first; replacing it (ParseJSON or assignment)
  // must not run beside metrics being configured.
  static nlohmann::json parsedJSON;

  // Inverse maps of the definition table for the catalogue tools: identifier
  // to its code, and identifier to the locations that produce it (ascending;
  // a location-independent identifier has location 0 only). Empty until the
  // first of the three calls below, complete afterwards; filled under a lock,
  // so metrics on several threads may look identifiers up at once.
  static std::map<std::string, Code> identifierToCode;
  static std::map<std::string, std::vector<Location>> identifierToLocations;

  // Fills both maps unless they are already filled, running the definition
  // step (not the catalogue step) over every code and location on this
  // metric, which gets its keys and definition back afterwards. The cohort
  // and aggregation period of this metric choose which identifier variants
  // of the daily-life lumbar codes enter. Prints each repeated group-name key
  // to the standard output.
  void BuildMaps();
  // The code of an identifier, or 0 when the definition table never gives it.
  Code GetCodeFromIdentifier(std::string identifier);
  // The locations of an identifier, as kept in identifierToLocations. An
  // unknown identifier gets (and keeps) the single location 0.
  const std::vector<Location>* GetLocationsFromIdentifier(std::string identifier);

 private:
  // Definition step followed by catalogue step.
  void Reconfigure();
};

// The number of a code or location, unchanged.
int GetMetricCodeInteger(Metric::Code code);
int GetMetricLocationInteger(Metric::Location location);

// Metric location of a body location. Throws UNDEVELOPED_FUNCTIONALITY for a
// value outside the 24 body locations.
Metric::Location GetMetricLocation(monitors::Location location);
// Display name of a metric location ("left Upper Arm" for 16 is spelled so on
// purpose: files carry it that way). Throws UNDEVELOPED_FUNCTIONALITY outside
// 0 to 36.
std::string GetMetricLocationString(Metric::Location location);
// Sensor location codes the metric location needs, e.g. "LEFT_FOOT",
// "RIGHT_FOOT" for 1. Throws UNDEVELOPED_FUNCTIONALITY for a location that
// has none defined.
std::vector<std::string> GetRequiredSensors(Metric::Location location);

}  // namespace qumo

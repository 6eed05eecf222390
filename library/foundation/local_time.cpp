#include "foundation/local_time.h"

#include <boost/date_time/local_time/local_time.hpp>
#include <cmath>
#include <new>
#include <sstream>
#include <stdexcept>

#include "foundation/armadillo_errors.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/message.h"
#include "foundation/resources.h"
#include "foundation/scoped_log.h"
#include "foundation/time_zone_database.h"
#include "foundation/units.h"

boost::local_time::tz_database GetTimeZoneDatabase() {
  static const std::string kFunctionName = "GetTimeZoneDatabase()";
  const qumo::ScopedLog log(kFunctionName, qumo::ScopedLog::kOneBlank);
  // Loaded once, thread-safely; a failed load leaves it unset, to be tried again.
  static const boost::local_time::tz_database timeZoneDatabase = [] {
    boost::local_time::tz_database database;
    try {
      std::istringstream table{std::string(qumo::resources::Get("date_time_zonespec.csv"))};
      database.load_from_stream(table);
      // Cut short where memory ran out, it would stay so for the process.
      qumo::ThrowIfStreamWentBad(table);
    } catch (const boost::local_time::data_not_accessible& error) {
      qumo::Raise(kFunctionName, qumo::UNREADABLE_FILE,
                  std::string("Could not read time zone database file for some reason. Specific boost "
                              "exception was ") +
                      error.what());
    } catch (const boost::local_time::bad_field_count& error) {
      qumo::Raise(kFunctionName, qumo::UNREADABLE_FILE,
                  std::string("Could not read time zone database file for some reason. Specific boost "
                              "exception was ") +
                      error.what());
    } catch (const qumo::Message&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      qumo::Raise(kFunctionName, qumo::UNREADABLE_FILE,
                  std::string("Could not read time zone database file for some reason. Specific standard "
                              "library exception was ") +
                      error.what());
    }
    return database;
  }();
  qumo::AssertCondition(!timeZoneDatabase.region_list().empty(), kFunctionName, qumo::INVALID_OBJECT, "");
  return timeZoneDatabase;
}

namespace qumo::time {
namespace {

const std::string& LocalConversionName() {
  static const std::string name =
      "qumo::time::EpochDaysToLocalEpochDays(arma::vec epochDays,const std::string &timeZone)";
  return name;
}

boost::local_time::time_zone_ptr FindZone(const std::string& timeZone) {
  const std::string& functionName = LocalConversionName();
  // The zone table is loaded (and its failures raised) before the zone text is judged.
  const boost::local_time::tz_database database = GetTimeZoneDatabase();
  AssertCondition(!timeZone.empty(), functionName, INVALID_ARGUMENT,
                  "Time conversion called with an empty time zone string. Cannot complete function without a "
                  "valid time zone string.");
  if (auto zone = database.time_zone_from_region(timeZone)) {
    return zone;
  }
  boost::local_time::time_zone_ptr posixZone;
  try {
    posixZone.reset(new boost::local_time::posix_time_zone(timeZone));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    Raise(functionName, INVALID_ARGUMENT,
          "Could not identify the time zone from the time zone string in the file: '" + timeZone + "'.");
  }
  // Logged only: the time zone is read before any output file exists.
  Warn(functionName, nullptr, nullptr, INVALID_ARGUMENT,
       "Could not identify the time zone from the time zone string in the file: '" + timeZone +
           "'. Interpreting as posix timezone specification.");
  return posixZone;
}

}  // namespace

arma::vec EpochDaysToEpochDaysLocal(arma::vec epochDays, const std::string& timeZone) {
  const ScopedLog log(LocalConversionName(), ScopedLog::kOneBlank);
  const boost::local_time::time_zone_ptr zone = FindZone(timeZone);
  const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));

  arma::vec local(epochDays.n_elem);
  // Samples of one second share its conversion: a recording's rate calls
  // the date library once per second instead of once per sample.
  double lastWholeSeconds = arma::datum::nan;
  double lastMicroseconds = 0.0;
  for (arma::uword i = 0; i < epochDays.n_elem; ++i) {
    const double seconds = epochDays(i) * kSecondsPerDay;
    if (!std::isfinite(seconds)) {
      local(i) = epochDays(i);
      continue;
    }
    // Whole seconds go through the date library in 64 bits; the fraction of a
    // second is carried over unchanged.
    const double wholeSeconds = std::trunc(seconds);
    // Far outside the years the date library spans, the count would not even
    // fit its 64-bit microseconds; fail as it does for the nearer ones.
    if (std::abs(wholeSeconds) > 1e12) {
      throw std::out_of_range("Year is out of valid range: 1400..9999");
    }
    const double fraction = (seconds - wholeSeconds) / kSecondsPerDay;
    if (wholeSeconds != lastWholeSeconds) {
      const boost::posix_time::ptime instant = epoch + boost::posix_time::seconds(static_cast<long>(wholeSeconds));
      const boost::local_time::local_date_time localTime(instant, zone);
      lastMicroseconds = static_cast<double>((localTime.local_time() - epoch).total_microseconds());
      lastWholeSeconds = wholeSeconds;
    }
    local(i) = lastMicroseconds / kMicrosecondsPerDay + fraction;
  }
  return local;
}

double EpochDayToEpochDayLocal(double epochDay, const std::string& timeZone) {
  return EpochDaysToEpochDaysLocal(arma::vec{epochDay}, timeZone)(0);
}

std::uint64_t FindClosest(const arma::vec& values, double value) {
  if (values.is_empty()) {
    armadillo_errors::NoElements("index_min");
  }
  std::uint64_t best = 0;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (arma::uword i = 0; i < values.n_elem; ++i) {
    const double distance = std::abs(values(i) - value);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

bool IsValidDateTime(const std::string& text) {
  if (text.size() != 16 && text.size() != 19) {
    return false;
  }
  std::vector<std::size_t> digits{0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15};
  if (text.size() == 19) {
    digits.insert(digits.end(), {17, 18});
  }
  for (std::size_t position : digits) {
    if (!std::isdigit(static_cast<unsigned char>(text[position]))) {
      return false;
    }
  }
  return true;
}

}  // namespace qumo::time

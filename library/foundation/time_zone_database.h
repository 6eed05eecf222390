// The process-wide time-zone database, filled from the built-in zone table
// (the Boost.Date_Time zone specification rows) on first use. Kept apart from
// local_time.h because the date library's headers are heavy.
#pragma once

#include <boost/date_time/local_time/tz_database.hpp>

// A copy of the database (the zones themselves are shared). Throws
// UNREADABLE_FILE when the table cannot be parsed.
boost::local_time::tz_database GetTimeZoneDatabase();

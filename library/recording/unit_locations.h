// Deciding the body location of each unit of a recording being loaded, and
// the common last step of the recording loaders: locate every unit, drop the
// ones without a location, refuse two units at one location, and hand the
// units over keyed by location.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "recording/location.h"
#include "recording/monitor.h"

namespace qumo::monitors {

// The location of `units[index]`, from its label identifier or label through
// the sensor label map. Throws INVALID_LOCATION_CODE when neither names a
// location, INVALID_ARGUMENT for an index outside `units`.
Location GetLocationFromMonitorIndex(const std::vector<Monitor>& units, int index);

// Locates the units (a unit whose location cannot be decided is left out),
// then replaces the contents of `monitors` with them. Two units at one
// location throw DUPLICATE_SENSOR_LABELS with `loaderName` as origination,
// naming both units and their labels, and leave `monitors` as it was.
void PlaceUnitsByLocation(std::vector<Monitor>& units, std::map<Location, Monitor>& monitors,
                          const std::string& loaderName);

}  // namespace qumo::monitors

namespace qumo {

// Whether the unit's location code is exactly one of the 20 codes of the label
// map; a code with leading or trailing white space throws INVALID_ARGUMENT.
bool MonitorHasValidLocationCode(const monitors::Monitor& monitor);

}  // namespace qumo

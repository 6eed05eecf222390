// The details group of the rotation analyser's signals for one location:
// "/Algorithms/Rotation/<location display name>/Signals".
#pragma once

#include <memory>

#include "hdf/details_group.h"
#include "recording/location.h"

namespace qumo {

inline DetailsGroup RotationSignalsGroup(std::shared_ptr<H5::H5File> detailsFile, monitors::Location location) {
  return DetailsGroup(std::move(detailsFile),
                      "/Algorithms/Rotation/" + monitors::GetLocationString(location) + "/Signals");
}

}  // namespace qumo

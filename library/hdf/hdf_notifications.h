// Short texts a run leaves in its HDF5 files for later inspection, appended as
// records to the tables "/Log/Info", "/Log/Warning" and "/Log/Error". Info and
// error texts are written every time; a warning text only once per file.
// An empty handle writes nothing.
#pragma once

#include <memory>
#include <string>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

void H5InfoNotification(std::shared_ptr<H5::H5File> file, const std::string& message);
void H5WarningNotification(std::shared_ptr<H5::H5File> file, const std::string& message);
void H5ErrorNotification(std::shared_ptr<H5::H5File> file, const std::string& message);

}  // namespace qumo::hdf

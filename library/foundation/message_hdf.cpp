// TEMPORARY: replaced by the HDF5 layer's writer of /Messages.
#include <H5Cpp.h>

#include "foundation/message.h"

namespace qumo {
void Message::WriteToHDF(std::shared_ptr<H5::H5File> h5file) { (void)h5file; }
}  // namespace qumo

// Message::WriteToHDF: one occurrence of a message under /Messages/NAME/ of a
// file, numbered per code and file.
#include <H5Cpp.h>

#include "foundation/log.h"
#include "foundation/message.h"
#include "foundation/number_to_string.h"
#include "foundation/scoped_log.h"
#include "hdf/hdf_attributes.h"
#include "hdf/hdf_file.h"

namespace qumo {

void Message::WriteToHDF(std::shared_ptr<H5::H5File> h5file) {
  static const std::string kFunctionName = "qumo::Message::WriteToHDF(std::shared_ptr<H5::H5File> h5file)";
  const ScopedLog log(kFunctionName);
  if (!h5file) {
    QUMO_LOG_INFO << "h5file was invalid. Doing nothing and returning.";
    return;
  }
  AssertCondition(code != NO_MESSAGE, kFunctionName, INVALID_OBJECT, "");
  AssertCondition(!developerMessage.empty(), kFunctionName, INVALID_OBJECT, "");
  AssertCondition(!genericMessage.empty(), kFunctionName, INVALID_OBJECT, "");

  const std::string group = "/Messages/" + name + "/";
  int occurrence = 1;
  if (hdf::H5AttributeExists(h5file, group, "count")) {
    const int written = hdf::ReadH5AttributeInteger(h5file, group + "count");
    // A counter that is there but unreadable would restart the numbering and
    // the new occurrence would land on the texts of the first one.
    AssertCondition(written >= 1, kFunctionName, INVALID_FILE,
                    "The occurrence count " + group + "count exists but could not be read");
    occurrence = written + 1;
  }
  hdf::WriteH5Attribute(h5file, group + "count", static_cast<double>(occurrence));
  hdf::WriteH5Attribute(h5file, group + "messageCode", name, false);
  hdf::WriteH5Attribute(h5file, group + "message", message, false);
  hdf::WriteH5Attribute(h5file, group + "developerMessage", developerMessage, false);
  hdf::WriteH5Attribute(h5file, group + "genericMessage", genericMessage, false);
  hdf::WriteH5Attribute(h5file, group + "recommendedAction", recommendedAction, false);

  const std::string occurrenceGroup = group + NumberToString("Occurrence%05d/", occurrence);
  hdf::WriteH5Attribute(h5file, occurrenceGroup + "specificMessage", specificMessage, false);
  hdf::WriteH5Attribute(h5file, occurrenceGroup + "origination", origination, false);
}

}  // namespace qumo

/*
 * Appends texts to tables under "/Log", one record per text. The three public functions return
 * early unless the file is open and share one append step, which takes the next index from the
 * table's current size. Warnings first read back the whole table and compare texts, so each costs
 * more as the table grows.
 */
#include "hdf/hdf_notifications.h"

#include <vector>

#include "foundation/log.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"
#include "hdf/hdf_records.h"

namespace qumo::hdf {

namespace {

// One notification in memory: a pointer to the text's characters.
struct Notification {
  // Borrowed when writing; after a read it points to memory the HDF5 library allocated.
  const char* description;
};

// Describes Notification to both the write and the read, so its offsets must follow the struct:
// the single field sits at 0.
DataTypeInfo NotificationLayout() {
  DataTypeInfo info(sizeof(Notification));
  info.AddField("description", VarLenString, {}, 0);
  return info;
}

void Append(const std::shared_ptr<H5::H5File>& file, const std::string& leaf, const std::string& text) {
  const std::string path = "/Log/" + leaf;
  H5CreatePath(file, path);
  unsigned int index = 0;
  if (H5LinkExists(file, "/Log", leaf)) {
    // Records count from zero, so the number stored is the next free index: a table of 3 gets its
    // new record at 3, a missing table at 0.
    index = static_cast<unsigned int>(
        file->openDataSet(path, internal::Defaults<H5::DSetAccPropList>()).getSpace().getSimpleExtentNpoints());
  }
  // The record points into the caller's text, which must therefore stay alive and unchanged until
  // the write returns.
  Notification record{text.c_str()};
  WriteH5Struct(file, path, &record, NotificationLayout(), index);
}

// Whether the file's warning table already holds `text`.
bool HasWarning(const std::shared_ptr<H5::H5File>& file, const std::string& text) {
  // Opening a data set that does not exist throws, so a file without warnings yet is settled here.
  if (!H5LinkExists(file, "/Log", "Warning")) {
    return false;
  }
  H5::DataSet dataSet = file->openDataSet("/Log/Warning", internal::Defaults<H5::DSetAccPropList>());
  H5::DataSpace space = dataSet.getSpace();
  const auto count = static_cast<std::size_t>(space.getSimpleExtentNpoints());
  if (count == 0) {
    return false;
  }
  const H5::CompType record = internal::RecordType(NotificationLayout());
  std::vector<Notification> records(count, Notification{nullptr});
  dataSet.read(records.data(), record, H5::DataSpace::ALL, H5::DataSpace::ALL,
               internal::Defaults<H5::DSetMemXferPropList>());
  bool found = false;
  for (const Notification& r : records) {
    // Comparing a std::string with a null pointer is undefined, so the null test has to come
    // first.
    found = found || (r.description != nullptr && text == r.description);
  }
  // The vector frees only the pointers; the texts behind them are released here, after the last
  // comparison has used them.
  H5Dvlen_reclaim(record.getId(), space.getId(), H5P_DEFAULT, records.data());
  return found;
}

}  // namespace

void H5InfoNotification(std::shared_ptr<H5::H5File> file, const std::string& message) {
  const LibraryCall call;
  if (!internal::IsOpen(file)) {
    return;
  }
  Append(file, "Info", message);
}

void H5WarningNotification(std::shared_ptr<H5::H5File> file, const std::string& message) {
  const LibraryCall call;
  if (!internal::IsOpen(file)) {
    return;
  }
  QUMO_LOG_DEBUG << "qumo::hdf::H5WarningNotification called with message: " << message;
  // Looked up in the file itself, so that every file of a process that
  // analyses several recordings gets its own warnings.
  if (HasWarning(file, message)) {
    QUMO_LOG_DEBUG << "Found message. Not writing it again.";
    return;
  }
  QUMO_LOG_DEBUG << "Did not find message. Writing to file.";
  Append(file, "Warning", message);
}

void H5ErrorNotification(std::shared_ptr<H5::H5File> file, const std::string& message) {
  const LibraryCall call;
  if (!internal::IsOpen(file)) {
    return;
  }
  Append(file, "Error", message);
}

}  // namespace qumo::hdf

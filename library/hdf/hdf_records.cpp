/*
 * Turns a run-time description of a record into an HDF5 compound type and uses it to store one
 * record per call. Fields gathered through AddField are read back by RecordType, and WriteH5Struct
 * passes the resulting type for both creating the data set and writing to it. The caller's index
 * picks the path: zero starts a fresh table, while a larger one needs a table that already exists,
 * so record 0 comes first.
 */
#include "hdf/hdf_records.h"

#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_internal.h"
#include "hdf/hdf_library_calls.h"

namespace qumo::hdf {

DataTypeInfo::DataTypeInfo(unsigned long recordSize) : recordSize(recordSize) {}

// Appends once to each of the four parallel lists, so entry i of every list describes the same
// field.
void DataTypeInfo::AddField(std::string name, DataType type, std::vector<unsigned> dims, unsigned offset) {
  fieldNames.push_back(std::move(name));
  fieldTypes.push_back(type);
  fieldDims.push_back(std::move(dims));
  fieldOffsets.push_back(offset);
}

unsigned DataTypeInfo::GetNumFields() const { return static_cast<unsigned>(fieldNames.size()); }

void DataTypeInfo::GetField(unsigned index, std::string& name, DataType& type, std::vector<unsigned>& dims,
                            unsigned& offset) const {
  static const std::string kFunctionName =
      "void qumo::hdf::DataTypeInfo::GetField(unsigned index, std::string &name, DataType &type, "
      "std::vector<unsigned> &dims, unsigned &offset) const";
  AssertCondition(index < GetNumFields(), kFunctionName, INVALID_ARGUMENT, "");
  name = fieldNames[index];
  type = fieldTypes[index];
  dims = fieldDims[index];
  offset = fieldOffsets[index];
}

namespace internal {

// Members keep their in-memory byte offsets and the type spans recordSize bytes, so a record is
// described where it lies, padding included. HDF5 refuses a member that overlaps another or
// reaches past that size.
H5::CompType RecordType(const DataTypeInfo& info) {
  H5::CompType record(info.recordSize);
  for (unsigned i = 0; i < info.GetNumFields(); ++i) {
    std::string name;
    DataType type = Int;
    std::vector<unsigned> dims;
    unsigned offset = 0;
    info.GetField(i, name, type, dims, offset);
    switch (type) {
      case Int:
        record.insertMember(name, offset, Predefined(H5T_NATIVE_INT));
        break;
      case Int64:
        record.insertMember(name, offset, Predefined(H5T_NATIVE_INT64));
        break;
      case Double:
        record.insertMember(name, offset, Predefined(H5T_NATIVE_DOUBLE));
        break;
      case VarLenString:
        record.insertMember(name, offset, VariableLengthString());
        break;
      case VarLenInt:
        record.insertMember(name, offset, H5::VarLenType(Predefined(H5T_NATIVE_INT)));
        break;
      case VarLenInt64:
        record.insertMember(name, offset, H5::VarLenType(Predefined(H5T_NATIVE_INT64)));
        break;
      case VarLenDouble:
        record.insertMember(name, offset, H5::VarLenType(Predefined(H5T_NATIVE_DOUBLE)));
        break;
      default:
        break;  // unknown kinds add no member
    }
  }
  return record;
}

}  // namespace internal

void WriteH5Struct(std::shared_ptr<H5::H5File> file, const std::string& path, void* data, const DataTypeInfo& info,
                   unsigned int index) {
  static const std::string kFunctionName =
      "qumo::hdf::WriteH5Struct(H5::H5File &h5File, const std::string &location, void * data, const "
      "qumo::hdf::DataTypeInfo &info, unsigned int index)";
  const LibraryCall call;
  // A file that is not open makes the call return without writing or raising.
  if (!internal::IsOpen(file)) {
    return;
  }
  H5CreatePath(file, path);
  std::string parent, name;
  internal::SplitPath(path, parent, name);
  const H5::CompType record = internal::RecordType(info);

  if (index == 0) {
    H5::DSetCreatPropList properties;
    // HDF5 allows an extendible data set only with chunked layout; each chunk here holds one
    // record.
    const hsize_t chunk[1] = {1};
    properties.setChunk(1, chunk);
    const hsize_t current[1] = {1};
    const hsize_t maximum[1] = {H5S_UNLIMITED};
    H5::DataSpace space(1, current, maximum);
    // Creating a data set under a name already linked fails, so the old link goes first.
    if (H5LinkExists(file, parent, name)) {
      file->unlink(path, internal::Defaults<H5::LinkAccPropList>());
    }
    H5::DataSet dataSet = file->createDataSet(path, record, space, properties, internal::Defaults<H5::DSetAccPropList>(),
                                                internal::Defaults<H5::LinkCreatPropList>());
    dataSet.write(data, record, H5::DataSpace::ALL, H5::DataSpace::ALL, internal::Defaults<H5::DSetMemXferPropList>());
    return;
  }

  H5::DataSet dataSet = file->openDataSet(path, internal::Defaults<H5::DSetAccPropList>());
  H5::DataSpace fileSpace = dataSet.getSpace();
  if (fileSpace.getSimpleExtentNdims() != 1) {
    Raise(kFunctionName, INVALID_ARGUMENT, "Expected path to extendable one dimensional data set");
  }
  hsize_t size[1] = {0};
  fileSpace.getSimpleExtentDims(size);
  // With 3 records, index 5 extends the table to 6 and leaves records 3 and 4 at the fill value;
  // index 1 overwrites in place. Widening before adding 1 keeps index 4294967295 from wrapping to
  // 0.
  if (size[0] < static_cast<hsize_t>(index) + 1) {
    const hsize_t extended[1] = {static_cast<hsize_t>(index) + 1};
    dataSet.extend(extended);
    // The space fetched earlier still has the old extent, which would not contain the new element.
    fileSpace = dataSet.getSpace();
  }
  const hsize_t offset[1] = {index};
  const hsize_t count[1] = {1};
  fileSpace.selectHyperslab(H5S_SELECT_SET, count, offset);
  // Memory holds a single record, so `data` points at that record itself, whatever the index.
  H5::DataSpace memorySpace(1, count);
  dataSet.write(data, record, memorySpace, fileSpace, internal::Defaults<H5::DSetMemXferPropList>());
}

}  // namespace qumo::hdf

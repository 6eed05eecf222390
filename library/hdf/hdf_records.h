// Records of a run-time layout written one at a time into a growing table: a
// DataTypeInfo describes the fields of one record in memory (name, kind, byte
// offset), and WriteH5Struct stores the record at a chosen index of an
// extendible one-dimensional data set, creating or extending it as needed.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace H5 {
class H5File;
}

namespace qumo::hdf {

// The kind of one record field; the same HDF5 type serves in memory and on file.
enum DataType {
  Int = 0,           // native int
  Int64 = 1,         // native 64-bit int
  Double = 2,        // native double
  VarLenString = 3,  // a char* to a NUL-terminated text
  VarLenInt = 4,     // hvl_t sequence of native int
  VarLenInt64 = 5,   // hvl_t sequence of native 64-bit int
  VarLenDouble = 6,  // hvl_t sequence of native double
};

class DataTypeInfo {
 public:
  // `recordSize`: bytes of one record in memory.
  explicit DataTypeInfo(unsigned long recordSize);

  void AddField(std::string name, DataType type, std::vector<unsigned> dims, unsigned offset);
  unsigned GetNumFields() const;
  // Copies field `index` (below GetNumFields()) into the out-arguments.
  void GetField(unsigned index, std::string& name, DataType& type, std::vector<unsigned>& dims, unsigned& offset) const;

  unsigned long recordSize;
  std::vector<std::string> fieldNames;
  std::vector<DataType> fieldTypes;
  std::vector<std::vector<unsigned>> fieldDims;
  std::vector<unsigned> fieldOffsets;
};

// Writes the record at `data` as element `index` of the data set at `path`.
// Index 0 replaces whatever is at the path by a new one-record table; a larger
// index writes into the existing table, extending it to index + 1 records when
// it is shorter. A data set that is not one-dimensional is refused with
// INVALID_ARGUMENT; other failures are the HDF5 library's exceptions.
void WriteH5Struct(std::shared_ptr<H5::H5File> file, const std::string& path, void* data, const DataTypeInfo& info,
                   unsigned int index);

}  // namespace qumo::hdf

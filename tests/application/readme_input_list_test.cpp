// The README's input list, taken at its word: a recording holding exactly the
// listed items (copied from the bundled example) is analysed, and one that
// lacks any item not marked optional is refused with a message that names the
// item and where it should be.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "application/application_run_fixture.h"
#include "support/build_variant.h"
#include "support/whole_file.h"

namespace qumo::testing {
namespace {

// One row of the list: an object (a path with "<id>" for each sensor's group)
// and, for an attribute, its name.
struct ListedItem {
  std::string object;
  std::string attribute;
  bool optional = false;
};

// The first `...` of a table cell ("" when it has none).
std::string Quoted(const std::string& cell) {
  const std::size_t open = cell.find('`');
  const std::size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
  return close == std::string::npos ? "" : cell.substr(open + 1, close - open - 1);
}

// The rows of the table that follows the README's marker of the input list.
std::vector<ListedItem> ReadInputList() {
  const std::string readme = ReadWholeFile(QUMO_README);
  const std::size_t marker = readme.find("<!-- input list: the tests read this table -->");
  EXPECT_NE(marker, std::string::npos) << "README.md has lost the marker of its input list";
  std::vector<ListedItem> items;
  if (marker == std::string::npos) return items;
  std::size_t at = readme.find('\n', marker) + 1;
  int row = 0;
  while (at < readme.size() && readme[at] == '|') {
    const std::size_t end = readme.find('\n', at);
    const std::string line = readme.substr(at, end - at);
    at = end + 1;
    if (row++ < 2) continue;  // heading and its rule
    std::vector<std::string> cells;
    for (std::size_t from = 1; from < line.size();) {
      const std::size_t bar = line.find('|', from);
      cells.push_back(line.substr(from, bar - from));
      from = bar + 1;
    }
    EXPECT_EQ(cells.size(), 3u) << line;
    if (cells.size() != 3) continue;
    items.push_back({Quoted(cells[0]), Quoted(cells[1]), cells[2].find("(optional") != std::string::npos});
  }
  return items;
}

std::string WithId(std::string path, const std::string& id) {
  const std::size_t at = path.find("<id>");
  return at == std::string::npos ? path : path.replace(at, 4, id);
}

// The sensor groups of the bundled example.
std::vector<std::string> SensorIds(const H5::H5File& source) {
  std::vector<std::string> ids;
  const H5::Group sensors = source.openGroup("/Sensors");
  for (hsize_t k = 0; k < sensors.getNumObjs(); ++k) ids.push_back(sensors.getObjnameByIdx(k));
  return ids;
}

void CopyAttribute(const H5::H5Object& from, H5::H5Object& to, const std::string& name) {
  const H5::Attribute attribute = from.openAttribute(name);
  const H5::DataType type = attribute.getDataType();
  std::vector<char> bytes(attribute.getInMemDataSize());
  attribute.read(type, bytes.data());
  to.createAttribute(name, type, attribute.getSpace()).write(type, bytes.data());
}

// Writes `path` with every listed item of `items` for every sensor, taken
// from the example, except the one named by `left` for the sensor `leftId`.
void WriteFromList(const std::vector<ListedItem>& items, const std::string& path,
                   std::optional<std::size_t> left = std::nullopt, const std::string& leftId = "") {
  // A group of the list whose parents are not written yet is no failure.
  H5::Exception::dontPrint();
  H5::H5File source(QUMO_ANKLE_WALK_EXAMPLE, H5F_ACC_RDONLY);
  H5::H5File target(path, H5F_ACC_TRUNC);
  H5::LinkCreatPropList intermediate;
  intermediate.setCreateIntermediateGroup(true);
  for (const std::string& id : SensorIds(source)) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ListedItem& item = items[i];
      const bool perSensor = item.object.find("<id>") != std::string::npos;
      if ((!perSensor && id != SensorIds(source).front()) || (left == i && (!perSensor || id == leftId))) {
        continue;
      }
      const std::string object = WithId(item.object, id);
      const bool isDataSet = object != "/" && source.childObjType(object) == H5O_TYPE_DATASET;
      if (isDataSet && item.attribute.empty()) {
        const hid_t noAttributes = H5Pcreate(H5P_OBJECT_COPY);
        H5Pset_copy_object(noAttributes, H5O_COPY_WITHOUT_ATTR_FLAG);
        const herr_t copied =
            H5Ocopy(source.getId(), object.c_str(), target.getId(), object.c_str(), noAttributes, intermediate.getId());
        H5Pclose(noAttributes);
        ASSERT_GE(copied, 0) << object;
        continue;
      }
      if (!isDataSet && object != "/" && H5Lexists(target.getId(), object.c_str(), H5P_DEFAULT) <= 0) {
        target.createGroup(object, intermediate);
      }
      if (!item.attribute.empty()) {
        if (isDataSet) {
          H5::DataSet to = target.openDataSet(object);
          CopyAttribute(source.openDataSet(object), to, item.attribute);
        } else {
          H5::Group to = target.openGroup(object);
          CopyAttribute(source.openGroup(object), to, item.attribute);
        }
      }
    }
  }
}

class ReadmeInputList : public ApplicationRunTest {};

TEST_F(ReadmeInputList, AFileWithExactlyTheListIsAnalysed) {
  const std::vector<ListedItem> items = ReadInputList();
  ASSERT_GE(items.size(), 10u);
  WriteFromList(items, File("listed.h5"));
  const RunResult run = RunProgram(AnkleWalkReportProgram(), {"-i", "@listed.h5", "-o", "@output.h5"});
  ASSERT_EQ(run.status, 0) << run.standardError;
  const H5::H5File output(File("output.h5"), H5F_ACC_RDONLY);
  const H5::DataSet strideLength = output.openDataSet("/Measures/Gait/Ankles/Stride Length/values");
  hsize_t dimensions[2] = {0, 0};
  strideLength.getSpace().getSimpleExtentDims(dimensions);
  EXPECT_GT(dimensions[0], 0u);
}

// Every item not marked optional, left out of the left ankle's sensor (or the
// root): the run fails, and standard error names the item and its place.
TEST_F(ReadmeInputList, EachRequiredItemIsNeededAndNamedWhenMissing) {
  const std::vector<ListedItem> items = ReadInputList();
  const std::string leftAnkle = [] {
    H5::H5File source(QUMO_ANKLE_WALK_EXAMPLE, H5F_ACC_RDONLY);
    return SensorIds(source).front();
  }();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ListedItem& item = items[i];
    if (item.optional) continue;
    const std::string object = WithId(item.object, leftAnkle);
    SCOPED_TRACE(object + " " + item.attribute);
    WriteFromList(items, File("lacking.h5"), i, leftAnkle);
    const RunResult run = RunProgram(AnkleWalkReportProgram(), {"-i", "@lacking.h5", "-o", "@output.h5"});
    EXPECT_NE(run.status, 0);
    // An attribute is named with its object; a data set by its name in its
    // group, or, when it was the only listed item of its group, that group
    // in its parent.
    bool named = item.attribute.empty()
                     ? false
                     : Contains(run.standardError, "\"" + item.attribute + "\" of " + (object.empty() ? "/" : object));
    for (std::string path = object; item.attribute.empty() && path.rfind('/') != std::string::npos && path != "/";
         path = path.substr(0, path.rfind('/'))) {
      const std::string parent = path.substr(0, path.rfind('/'));
      named = named || Contains(run.standardError,
                                "\"" + path.substr(path.rfind('/') + 1) + "\" in " + (parent.empty() ? "/" : parent));
    }
    EXPECT_TRUE(named) << run.standardError;
  }
}

}  // namespace
}  // namespace qumo::testing

// Opening an input through a descriptor the caller holds (H5OpenHeldFile,
// through the descriptor file driver): the file read is the one the
// descriptor was opened on, whatever is at its name by then; the name stays
// the handle's; what H5OpenFile refuses for an input is refused alike; the
// descriptor stays the caller's.
#include <H5Cpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "hdf/hdf_file.h"
#include "support/hdf_read_back.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo::hdf {
namespace {

using qumo::testing::TempDirectory;
using qumo::testing::ThrownMessage;

// An HDF5 file whose root attribute "which" is `which`, with the data set
// /values (1, 2, 3), written with the HDF5 library directly; `userBlock`
// bytes ahead of the HDF5 data (0 or a power of two from 512).
void WriteSample(const std::string& path, const std::string& which, hsize_t userBlock = 0) {
  H5::FileCreatPropList creation;
  creation.setUserblock(userBlock);
  H5::H5File file(path, H5F_ACC_TRUNC, creation);
  const H5::StrType text(H5::PredType::C_S1, which.size());
  file.openGroup("/").createAttribute("which", text, H5::DataSpace(H5S_SCALAR)).write(text, which);
  const hsize_t size = 3;
  const double values[] = {1.0, 2.0, 3.0};
  file.createDataSet("values", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, &size))
      .write(values, H5::PredType::NATIVE_DOUBLE);
}

std::string Which(const H5::H5File& file) { return testing::AttributeString(file, "/", "which"); }

class HeldFile : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return folder_.File(name); }
  // Opens `path` for reading; the descriptor is closed with the test.
  int Hold(const std::string& path, int flags = O_RDONLY) {
    const int descriptor = open(path.c_str(), flags | O_CLOEXEC);
    EXPECT_GE(descriptor, 0) << path;
    held_.push_back(descriptor);
    return descriptor;
  }
  void TearDown() override {
    for (const int descriptor : held_) {
      close(descriptor);
    }
  }

 private:
  TempDirectory folder_;
  std::vector<int> held_;
};

// The file put at the name after the descriptor was opened, or the name
// removed, changes nothing: the descriptor's file is read, under the name.
TEST_F(HeldFile, ReadsTheFileTheDescriptorHoldsWhateverIsAtItsNameNow) {
  struct Change {
    const char* name;
    bool replaced;  // another file moved to the name; otherwise it is removed
  };
  for (const Change change : {Change{"replaced", true}, Change{"removed", false}}) {
    SCOPED_TRACE(change.name);
    const std::string path = File("in.h5");
    WriteSample(path, "held");
    const int descriptor = Hold(path);
    if (change.replaced) {
      WriteSample(File("other.h5"), "other");
      ASSERT_EQ(std::rename(File("other.h5").c_str(), path.c_str()), 0);
    } else {
      ASSERT_EQ(unlink(path.c_str()), 0);
    }
    std::shared_ptr<H5::H5File> file = H5OpenHeldFile(path, descriptor);
    EXPECT_EQ(Which(*file), "held");
    EXPECT_EQ(file->getFileName(), path);
    std::vector<double> values(3);
    file->openDataSet("values").read(values.data(), H5::PredType::NATIVE_DOUBLE);
    EXPECT_EQ(values, (std::vector<double>{1.0, 2.0, 3.0}));
    CloseFile(file);
    EXPECT_EQ(fcntl(descriptor, F_GETFD), FD_CLOEXEC) << "the caller's descriptor was closed";
  }
}

// The HDF5 data may follow a user block: the signature is looked for where
// the library looks for it.
TEST_F(HeldFile, OpensAFileWithAUserBlock) {
  WriteSample(File("in.h5"), "after a user block", 2048);
  std::shared_ptr<H5::H5File> file = H5OpenHeldFile(File("in.h5"), Hold(File("in.h5")));
  EXPECT_EQ(Which(*file), "after a user block");
}

// What H5OpenFile refuses of an input, with the same reasons.
TEST_F(HeldFile, RefusesWhatIsNoReadableRecordingFile) {
  std::ofstream(File("text.h5")) << "not HDF5 at all";
  std::ofstream(File("damaged.h5")) << std::string("\x89HDF\r\n\x1a\n", 8) << std::string(200, '\xff');
  ASSERT_EQ(mkfifo(File("pipe").c_str(), 0600), 0);
  {
    H5::H5File linking(File("linking.h5"), H5F_ACC_TRUNC);
    H5Lcreate_external("other.h5", "/", linking.getId(), "outside", H5P_DEFAULT, H5P_DEFAULT);
  }
  struct Refused {
    const char* name;
    std::string path;
    int flags;
    std::string reason;
  };
  const Refused cases[] = {
      {"not HDF5", File("text.h5"), O_RDONLY, "The file (" + File("text.h5") + ") can not be opened"},
      {"a damaged superblock", File("damaged.h5"), O_RDONLY,
       "Failed to make shared ptr (make_shared<H5:H5File>): " + File("damaged.h5")},
      {"a folder", File(""), O_RDONLY | O_DIRECTORY, "The file (" + File("") + ") is not a regular file"},
      {"a named pipe", File("pipe"), O_RDONLY | O_NONBLOCK, "The file (" + File("pipe") + ") is not a regular file"},
      {"a link to another file", File("linking.h5"), O_RDONLY,
       "The file (" + File("linking.h5") + ") links /outside to another file; a recording must hold all its data "
       "itself."},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.name);
    const Message message = ThrownMessage([&] { H5OpenHeldFile(refused.path, Hold(refused.path, refused.flags)); });
    EXPECT_EQ(message.code, INVALID_FILE);
    EXPECT_EQ(message.specificMessage, refused.reason);
  }
}

// A file another process writes, holding the HDF5 library's exclusive lock,
// is refused as the library's own driver refuses it.
TEST_F(HeldFile, AFileLockedForWritingIsRefused) {
  WriteSample(File("in.h5"), "held");
  const int writer = Hold(File("in.h5"), O_RDWR);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  const Message message = ThrownMessage([&] { H5OpenHeldFile(File("in.h5"), Hold(File("in.h5"))); });
  EXPECT_EQ(message.code, INVALID_FILE);
}

}  // namespace
}  // namespace qumo::hdf

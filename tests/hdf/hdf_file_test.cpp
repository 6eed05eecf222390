/*
 * Checks how HDF5 files are opened for each access mode, and how groups, links and attributes are
 * then made, found and removed, with real files in temporary folders. A test sets up its file
 * through the HDF5 library, WriteText or MakeSample, calls the function, and then either reads the
 * file's content back or compares the refusal that ThrownMessage hands over as a Message. The
 * tests share constants but no file, so they can run in any order. Within a test the order
 * matters: a handle that made a file must be gone before the same path is truncated or judged from
 * a fresh open.
 */
#include "hdf/hdf_file.h"

#include <H5Cpp.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"
#include "support/whole_file.h"

namespace qumo::hdf {
namespace {

using qumo::testing::GroupMembers;
using qumo::testing::LogCapture;
using qumo::testing::TempDirectory;
using qumo::testing::ThrownMessage;

// Compared whole with the origination of a thrown message, so it must match to the character. It
// names the path alone, although the calls here pass the access flags too.
const std::string kOpenFile = "qumo::hdf::H5OpenFile(const std::string &filePath)";

// Replaces whatever is at the path. The stream closes when the function returns, so the text is in
// the file before a test opens it; binary mode keeps the bytes as given for the later comparison.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A file with the group /A, the data set /A/data and root attribute "root".
std::shared_ptr<H5::H5File> MakeSample(const std::string& path) {
  // The group and data set handles close on return and only the file handle goes to the caller. No
  // values are written to the data set or the attributes, so tests may ask whether these exist but
  // not what they hold.
  auto file = H5OpenFile(path, H5F_ACC_TRUNC);
  H5::Group a = file->createGroup("/A");
  hsize_t dims[1] = {3};
  H5::DataSet data = a.createDataSet("data", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(1, dims));
  data.createAttribute("unit", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR));
  file->openGroup("/").createAttribute("root", H5::PredType::NATIVE_DOUBLE, H5::DataSpace(H5S_SCALAR));
  return file;
}

// --- H5OpenFile -----------------------------------------------------------

enum class Existing { None, Hdf5, Text };

// One open and its expected outcome. For a refusal the expected text is prefix, path and suffix
// joined, but an empty prefix leaves the path out too, for messages that do not name the file.
struct OpenCase {
  const char* label;
  Existing existing;
  unsigned flags;
  MessageCode code;          // NO_MESSAGE when the open succeeds
  const char* reasonPrefix;  // followed by the path and reasonSuffix
  const char* reasonSuffix;
  bool keepsObject;  // the file's /Keep group survives the open
};

// Crosses what is at the path (nothing, an HDF5 file, a text) with the access flags. Text is
// refused even for truncation, so a file that is not HDF5 is not overwritten by mistake; a missing
// file is created by the two writing modes but not by read-only.
const OpenCase kOpenCases[] = {
    {"missing read-only", Existing::None, H5F_ACC_RDONLY, INVALID_FILE, "The file (", ") is not a valid HDF5 file",
     false},
    {"missing read-write creates", Existing::None, H5F_ACC_RDWR, NO_MESSAGE, "", "", false},
    {"missing truncate creates", Existing::None, H5F_ACC_TRUNC, NO_MESSAGE, "", "", false},
    {"missing unknown flags", Existing::None, 4u, INVALID_ARGUMENT, "",
     "H5OpenFile called with unexpected file access mode", false},
    {"hdf5 read-only", Existing::Hdf5, H5F_ACC_RDONLY, NO_MESSAGE, "", "", true},
    {"hdf5 read-write keeps content", Existing::Hdf5, H5F_ACC_RDWR, NO_MESSAGE, "", "", true},
    {"hdf5 truncate empties", Existing::Hdf5, H5F_ACC_TRUNC, NO_MESSAGE, "", "", false},
    // Other flags go to the library as they are; exclusive creation of an
    // existing file fails there.
    {"hdf5 exclusive", Existing::Hdf5, H5F_ACC_EXCL, INVALID_FILE,
     "Failed to make shared ptr (make_shared<H5:H5File>): ", "", true},
    {"text read-only", Existing::Text, H5F_ACC_RDONLY, INVALID_FILE, "The file (", ") can not be opened", false},
    {"text read-write", Existing::Text, H5F_ACC_RDWR, INVALID_FILE, "The file (", ") can not be opened", false},
    {"text truncate", Existing::Text, H5F_ACC_TRUNC, INVALID_FILE, "The file (", ") can not be opened", false},
};

// Each case gets a folder of its own, so a file left by one case can not decide the next. A
// refusal is checked for its message and for leaving the path as it was, a success for the content
// kept and for whether the file can be written.
TEST(H5OpenFile, EachAccessModeOnMissingHdf5AndTextFiles) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.label);
    TempDirectory dir;
    const std::string path = dir.File("f.h5");
    if (c.existing == Existing::Hdf5) {
      // The handle ends with this block, which closes the file. Were it still open, the truncating
      // case would be refused by the library.
      H5::H5File made(path, H5F_ACC_TRUNC);
      made.createGroup("/Keep");
    } else if (c.existing == Existing::Text) {
      WriteText(path, "plain text, not HDF5");
    }

    if (c.code != NO_MESSAGE) {
      const Message thrown = ThrownMessage([&] { H5OpenFile(path, c.flags); });
      EXPECT_EQ(thrown.code, c.code);
      EXPECT_EQ(thrown.origination, kOpenFile);
      // With the prefix "The file (" and the suffix ") can not be opened" this gives "The file
      // (<path>) can not be opened"; with an empty prefix it gives the suffix alone.
      const std::string withPath = std::string(c.reasonPrefix) + (*c.reasonPrefix ? path : "") + c.reasonSuffix;
      EXPECT_EQ(thrown.specificMessage, withPath);
      // A refused open must not leave a new file behind.
      if (c.existing == Existing::None) {
        EXPECT_FALSE(std::filesystem::exists(path));
      }
      if (c.existing == Existing::Text) {
        EXPECT_EQ(testing::ReadWholeFile(path), "plain text, not HDF5");
      }
      // The file is opened again read-only, which shows both that it is still valid HDF5 and that
      // the refused call did not empty it.
      if (c.existing == Existing::Hdf5) {
        EXPECT_EQ(H5LinkExists(H5OpenFile(path, H5F_ACC_RDONLY), "/Keep"), c.keepsObject);
      }
      continue;
    }
    auto file = H5OpenFile(path, c.flags);
    ASSERT_TRUE(file);
    EXPECT_TRUE(H5::IdComponent::isValid(file->getId()));
    EXPECT_EQ(H5LinkExists(file, "/Keep"), c.keepsObject);
    // The access mode is proved by use: creating a group must work in the writing modes and must
    // throw in the read-only one.
    if (c.flags != H5F_ACC_RDONLY) {
      file->createGroup("/Written");  // open for writing
    } else {
      EXPECT_THROW(file->createGroup("/Written"), H5::Exception);
    }
  }
}

// A file opened for writing starts with a small metadata cache (a file
// written once gains nothing from holding its headers); read-only access keeps
// the library's default. The setting is read back from the open file, so a
// setting the library refused shows here.
TEST(H5OpenFile, MetadataCacheStartsSmallOnlyForWriting) {
  TempDirectory dir;
  const std::string path = dir.File("f.h5");
  // The version has to be set before the call, because the library reads it to learn which layout
  // of the structure the caller has.
  const auto initialCacheBytes = [](const std::shared_ptr<H5::H5File>& file) {
    H5AC_cache_config_t config;
    config.version = H5AC__CURR_CACHE_CONFIG_VERSION;
    EXPECT_GE(H5Fget_mdc_config(file->getId(), &config), 0);
    return config.initial_size;
  };
  // Truncation comes first because it creates the file that read-write then finds. The group names
  // differ because /A is already there in the second round, and creating it again would throw.
  for (unsigned int flags : {H5F_ACC_TRUNC, H5F_ACC_RDWR}) {
    auto file = H5OpenFile(path, flags);
    EXPECT_EQ(initialCacheBytes(file), 256u * 1024u) << flags;
    file->createGroup(flags == H5F_ACC_TRUNC ? "/A" : "/B");
  }
  // The expected value comes from the library's default access properties, not from a fixed
  // number, so the test holds whichever default the library has.
  H5AC_cache_config_t defaults;
  defaults.version = H5AC__CURR_CACHE_CONFIG_VERSION;
  ASSERT_GE(H5Pget_mdc_config(H5::FileAccPropList::DEFAULT.getId(), &defaults), 0);
  EXPECT_EQ(initialCacheBytes(H5OpenFile(path, H5F_ACC_RDONLY)), defaults.initial_size);
}

TEST(H5OpenFile, EmptyPathFailsBeforeTouchingAnything) {
  // Truncation is the mode that would create a file, so the refusal here can not be explained by a
  // missing one.
  const Message thrown = ThrownMessage([] { H5OpenFile("", H5F_ACC_TRUNC); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.specificMessage, "Called with empty filename.");
  EXPECT_EQ(thrown.origination, kOpenFile);
}

TEST(H5OpenFile, FailedOpenOfAnHdf5FileIsAnInvalidFile) {
  TempDirectory dir;
  const std::string path = dir.File("busy.h5");
  // This handle must live until the second open has failed; if it were released earlier, the
  // truncation would succeed.
  auto first = H5OpenFile(path, H5F_ACC_TRUNC);
  // The library refuses to truncate a file this process holds open.
  const Message thrown = ThrownMessage([&] { H5OpenFile(path, H5F_ACC_TRUNC); });
  EXPECT_EQ(thrown.code, INVALID_FILE);
  EXPECT_EQ(thrown.origination, kOpenFile);
  EXPECT_EQ(thrown.specificMessage, "Failed to make shared ptr (make_shared<H5:H5File>): " + path);
}

TEST(H5OpenFile, FoldersAndMissingFoldersAreInvalidFiles) {
  TempDirectory dir;
  for (unsigned int flags : {H5F_ACC_RDONLY, H5F_ACC_RDWR, H5F_ACC_TRUNC}) {
    SCOPED_TRACE(flags);
    // The first path is a folder that exists, the second lies in a folder that does not, so even
    // the modes that create a file have nowhere to put it.
    for (const std::string& path : {dir.path(), dir.File("missing/new.h5")}) {
      const Message thrown = ThrownMessage([&] { H5OpenFile(path, flags); });
      EXPECT_EQ(thrown.code, INVALID_FILE) << path;
      EXPECT_EQ(thrown.origination, kOpenFile);
    }
  }
}

// A named pipe is refused before it is opened, in every mode: opening it
// waits for a writer, and the open of a pipe nobody writes never ended.
TEST(H5OpenFile, NamedPipesAreRefusedWithoutWaitingForAWriter) {
  TempDirectory dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (unsigned int flags : {H5F_ACC_RDONLY, H5F_ACC_RDWR, H5F_ACC_TRUNC}) {
    SCOPED_TRACE(flags);
    // The open runs on a thread of its own so that the wait for it can be limited. The lambda
    // holds the flags and the path by reference, which is sound because get() below waits for it
    // within the same round.
    auto opening = std::async(std::launch::async, [&] { return ThrownMessage([&] { H5OpenFile(pipe, flags); }); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for a writer";
      // Lets the waiting open go on, so that the test ends.
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      // Opening the write end lets a reader blocked in its own open continue. Without waiting,
      // that open fails when no reader is there, so there may be no descriptor to close.
      if (writer >= 0) {
        close(writer);
      }
    }
    const Message thrown = opening.get();
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.specificMessage, "The file (" + pipe + ") is not a regular file");
  }
}

// --- H5OpenWrittenFile ------------------------------------------------------

// A missing file is made, an HDF5 file opened as it is and both written; what
// is no HDF5 file, or no regular file, is refused and left as it was.
TEST(H5OpenWrittenFile, OpensOrCreatesAWritableFileAndRefusesTheRest) {
  enum class At { kNothing, kHdf5File, kText, kFolder };
  struct Case {
    const char* name;
    At at;
    bool opened;
    const char* reason;  // after "The file (<path>) "
  };
  // The two refusals differ in kind: the text is a regular file with the wrong content, the folder
  // is no regular file at all.
  const Case cases[] = {
      {"nothing", At::kNothing, true, ""},
      {"an HDF5 file", At::kHdf5File, true, ""},
      {"a text", At::kText, false, "can not be opened as an HDF5 file"},
      {"a folder", At::kFolder, false, "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::string path = dir.File("written.h5");
    if (c.at == At::kHdf5File) {
      // The temporary file handle is gone at the end of the statement, so the file is closed
      // before H5OpenWrittenFile gets the path.
      H5::H5File(path, H5F_ACC_TRUNC).createGroup("/Keep");
    } else if (c.at == At::kText) {
      WriteText(path, "plain text, not HDF5");
    } else if (c.at == At::kFolder) {
      std::filesystem::create_directory(path);
    }
    if (!c.opened) {
      const Message thrown = ThrownMessage([&] { H5OpenWrittenFile(path); });
      EXPECT_EQ(thrown.code, INVALID_FILE);
      // rfind with position 0 can match at the start only, so this is a prefix test: the message
      // may go on after the reason, and that remainder is not checked.
      EXPECT_EQ(thrown.specificMessage.rfind("The file (" + path + ") " + c.reason, 0), 0u) << thrown.specificMessage;
      if (c.at == At::kText) {
        EXPECT_EQ(testing::ReadWholeFile(path), "plain text, not HDF5");
      }
      continue;
    }
    std::shared_ptr<H5::H5File> file = H5OpenWrittenFile(path);
    file->createGroup("/Written");
    // Closed before it is read back, so that the groups are looked up through a new handle on the
    // finished file.
    CloseFile(file);
    const H5::H5File read = testing::OpenForReading(path);
    // /Keep must be there exactly when the file existed before, which tells opening it as it is
    // from truncating it.
    EXPECT_EQ(read.nameExists("/Keep"), c.at == At::kHdf5File);
    EXPECT_TRUE(read.nameExists("/Written"));
  }
}

// --- H5CreatePath -----------------------------------------------------------

TEST(H5CreatePath, CreatesTheGroupsButNotTheLeaf) {
  TempDirectory dir;
  auto file = H5OpenFile(dir.File("p.h5"), H5F_ACC_TRUNC);
  // What follows the last slash is the leaf, left for the caller to create: "/A/B/x" makes /A and
  // /A/B but no x. By the same rule "/x" and "/" below name no group to make.
  H5CreatePath(file, "/A/B/x");
  EXPECT_EQ(GroupMembers(*file, "/"), std::vector<std::string>{"A"});
  EXPECT_EQ(GroupMembers(*file, "/A"), std::vector<std::string>{"B"});
  EXPECT_TRUE(GroupMembers(*file, "/A/B").empty());
  H5CreatePath(file, "/A/B/x");  // a second call changes nothing
  EXPECT_EQ(GroupMembers(*file, "/A"), std::vector<std::string>{"B"});
  H5CreatePath(file, "/x");
  H5CreatePath(file, "/");
  EXPECT_EQ(GroupMembers(*file, "/"), std::vector<std::string>{"A"});
}

TEST(H5CreatePath, RelativePathIsAnInvalidArgument) {
  TempDirectory dir;
  auto file = H5OpenFile(dir.File("p.h5"), H5F_ACC_TRUNC);
  for (const std::string path : {"A/B/x", ""}) {
    const Message thrown = ThrownMessage([&] { H5CreatePath(file, path); });
    EXPECT_EQ(thrown.code, INVALID_ARGUMENT);
    EXPECT_EQ(thrown.specificMessage, "Location must begin with a slash (absolute path)");
    EXPECT_EQ(thrown.origination,
              "qumo::hdf::H5CreatePath(const std::shared_ptr<H5::H5File> h5File, const std::string &location)");
  }
  // The path is refused before any group is made, so "A/B/x" does not leave an A behind.
  EXPECT_TRUE(GroupMembers(*file, "/").empty());
}

TEST(H5CreatePath, NoFileDoesNothing) {
  // The path is relative on purpose: with a file it would be refused, so this shows that a missing
  // file is noticed before the path is judged.
  EXPECT_NO_THROW(H5CreatePath(nullptr, "relative"));
  TempDirectory dir;
  auto file = H5OpenFile(dir.File("p.h5"), H5F_ACC_TRUNC);
  // The pointer is still set but its identifier is closed, and that counts as no file just as a
  // null pointer does.
  file->close();  // identifier no longer valid
  EXPECT_NO_THROW(H5CreatePath(file, "/A/x"));
}

// --- H5LinkExists -----------------------------------------------------------

TEST(H5LinkExists, PathForm) {
  // Names are matched exactly and by case. An empty name, after a trailing slash or between two
  // slashes, matches nothing, so "/A/" is false although "/A" is true. A relative path answers
  // false here, where H5CreatePath throws.
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"/", true},   {"/A", true},  {"/A/", false},  {"/A/data", true}, {"/A//data", false},
      {"/a", false}, {"/B", false}, {"/A/B", false}, {"A", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(H5LinkExists(file, c.path), c.exists) << c.path;
  }
  // Below a data set the walk cannot open a group: the library's exception.
  EXPECT_THROW(H5LinkExists(file, "/A/data/x"), H5::Exception);
  // The trailing slash alone makes the walk try to enter the data set, so this throws, while "/A/"
  // merely answers false because /A is a group.
  EXPECT_THROW(H5LinkExists(file, "/A/data/"), H5::Exception);
  EXPECT_FALSE(H5LinkExists(nullptr, "/"));
}

// The parent may be given with or without its trailing slash. A parent that is missing or is a
// data set answers false, whereas the path form throws when it has to pass through a data set.
TEST(H5LinkExists, ParentAndMemberForm) {
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  EXPECT_TRUE(H5LinkExists(file, "/", "A"));
  EXPECT_TRUE(H5LinkExists(file, "/A/", "data"));
  EXPECT_TRUE(H5LinkExists(file, "/A", "data"));
  EXPECT_FALSE(H5LinkExists(file, "/A/", "Data"));
  EXPECT_FALSE(H5LinkExists(file, "/A/", ""));
  EXPECT_FALSE(H5LinkExists(file, "/Missing/", "data"));
  EXPECT_FALSE(H5LinkExists(file, "/A/data", "x"));  // not a group
  EXPECT_FALSE(H5LinkExists(nullptr, "/", "A"));
  file->createGroup("/Empty");
  EXPECT_FALSE(H5LinkExists(file, "/Empty", "A"));
}

// --- H5RemoveLink -----------------------------------------------------------

TEST(H5RemoveLink, RemovesGroupsWithTheirContentAndDataSets) {
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  file->createGroup("/B");
  H5RemoveLink(file, "/A/data");
  EXPECT_TRUE(GroupMembers(*file, "/A").empty());
  // Gives /A a member again, so that the next call removes a group that is not empty.
  file->createGroup("/A/C");
  // A trailing slash is accepted for removal, although the path form of H5LinkExists finds nothing
  // under such a path.
  H5RemoveLink(file, "/A/");
  EXPECT_EQ(GroupMembers(*file, "/"), std::vector<std::string>{"B"});
  EXPECT_NO_THROW(H5RemoveLink(file, "/A"));  // nothing left to remove
  EXPECT_NO_THROW(H5RemoveLink(file, "/Missing/x"));
  EXPECT_NO_THROW(H5RemoveLink(nullptr, "/B"));
  EXPECT_EQ(GroupMembers(*file, "/"), std::vector<std::string>{"B"});
}

TEST(H5RemoveLink, RootRelativePathsAndPathsThroughDataSetsAreRefused) {
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  // "//" is refused like the root itself, and the other two do not begin with a slash. They must
  // throw rather than pass silently as a missing link does.
  for (const std::string path : {"/", "//", "A", ""}) {
    EXPECT_EQ(ThrownMessage([&] { H5RemoveLink(file, path); }).code, INVALID_ARGUMENT) << path;
  }
  // The library's failure to walk through a data set arrives as a Message with its own code, not
  // as the H5::Exception that H5LinkExists lets out.
  EXPECT_EQ(ThrownMessage([&] { H5RemoveLink(file, "/A/data/x"); }).code, H5_EXCEPTION_CAUGHT);
  EXPECT_EQ(GroupMembers(*file, "/A"), std::vector<std::string>{"data"});
}

// --- H5AttributeExists ------------------------------------------------------

TEST(H5AttributeExists, RootGroupAndDataSetAttributes) {
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  // "g" is put on the group alone and "unit" is on the data set alone, so asking each object for
  // the other's attribute shows that the right object was searched.
  file->openGroup("/A").createAttribute("g", H5::PredType::NATIVE_INT, H5::DataSpace(H5S_SCALAR));
  EXPECT_TRUE(H5AttributeExists(file, "/", "root"));
  EXPECT_FALSE(H5AttributeExists(file, "/", "Root"));
  EXPECT_TRUE(H5AttributeExists(file, "/A/", "g"));
  EXPECT_TRUE(H5AttributeExists(file, "/A", "g"));
  EXPECT_FALSE(H5AttributeExists(file, "/A/", "unit"));
  EXPECT_TRUE(H5AttributeExists(file, "/A/data/", "unit"));
  EXPECT_TRUE(H5AttributeExists(file, "/A/data", "unit"));
  EXPECT_FALSE(H5AttributeExists(file, "/A/data/", "g"));
  EXPECT_FALSE(H5AttributeExists(nullptr, "/", "root"));
}

TEST(H5AttributeExists, MissingObjectsAnswerFalseWithTheirLogLines) {
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  {
    // Each capture has its own block, so a line logged by one call can not satisfy the check of
    // another.
    LogCapture log(2);
    EXPECT_FALSE(H5AttributeExists(file, "/Nowhere/", "x"));
    EXPECT_EQ(log.Text(), "");  // no root member starts such a path: no line at all
  }
  {
    LogCapture log(2);
    EXPECT_FALSE(H5AttributeExists(file, "/A/Missing/", "x"));
    // The path in the expected line has lost its leading slash: "/A/Missing/" is reported as
    // "A/Missing/".
    EXPECT_TRUE(log.Contains("Location A/Missing/ does not exist, much less the attribute at that location"));
  }
  {
    LogCapture log(2);
    // The path runs through a data set. H5LinkExists throws for such a path; here the answer is
    // false and the path is named in the log.
    EXPECT_FALSE(H5AttributeExists(file, "/A/data/deeper/", "x"));
    EXPECT_TRUE(log.Contains("/A/data/deeper/")) << log.Text();
  }
}

TEST(H5AttributeExists, ObjectThatIsNeitherGroupNorDataSetAnswersFalseWithAWarning) {
  TempDirectory dir;
  auto file = MakeSample(dir.File("s.h5"));
  H5::FloatType named(H5::PredType::NATIVE_DOUBLE);
  // Committing gives the datatype a link in the root group, so the path does exist and the lookup
  // gets as far as the kind of object, which is neither of the two it can search.
  named.commit(*file, "/T");  // a named datatype
  LogCapture log(4);
  EXPECT_FALSE(H5AttributeExists(file, "/T/", "x"));
  EXPECT_TRUE(log.Contains("Invalid HDF attribute path /T/ for attribute x")) << log.Text();
}

}  // namespace
}  // namespace qumo::hdf

// The rules for the paths a run writes that its program tests cannot reach:
// a written path that is another one's temporary name.
#include "application/run_files.h"

#include <gtest/gtest.h>

#include "foundation/message.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

namespace qumo {
namespace {

TEST(WrittenPathRules, TheTemporaryNameOfAnotherWrittenFileIsRefused) {
  testing::TempDirectory folder;
  const std::string output = folder.File("x.h5");
  const Message refused = testing::ThrownMessage([&] {
    CheckWrittenPaths({{"-o", output}, {"-d", PartialPath(output)}}, {}, "test");
  });
  EXPECT_EQ(refused.code, INVALID_ARGUMENT);
  EXPECT_NE(refused.specificMessage.find("is the name under which -o '" + output + "' is written"), std::string::npos)
      << refused.specificMessage;
  EXPECT_NO_THROW(CheckWrittenPaths({{"-o", output}, {"-d", folder.File("x.h5.partial")}}, {}, "test"));
}

}  // namespace
}  // namespace qumo

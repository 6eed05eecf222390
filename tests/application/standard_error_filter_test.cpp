// What a run's standard error shows: the HDF5 C++ interface's destructor
// lines never, and once the run's files exist, everything else only when the
// files are kept (as it came) or after the report of those that could not be.
#include "application/standard_error_filter.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace qumo {
namespace {

TEST(StandardErrorFilter, TheHdfInterfacesDestructorLinesNeverReachTheStandardError) {
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    std::cerr << "DataSet::~DataSet - H5Dclose failed" << std::endl;
    std::cerr << "H5File::~H5File - H5Fclose failed\n";
    std::cerr << "~Attribute - H5Aclose failed" << std::endl;
    std::cerr << "H5::Group::~Group - H5Gclose failed" << std::endl;
    std::cerr << "the run's own line, ~Group - kept" << std::endl;
    std::cerr << "Group::~Group: kept, no call named" << std::endl;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the run's own line, ~Group - kept\nGroup::~Group: kept, no call named\n");
}

TEST(StandardErrorFilter, HeldLinesFollowTheReportAndNothingIsHeldAfterIt) {
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    std::cerr << "before the files" << std::endl;
    filter.Hold();
    std::cerr << "Caught some unknown type of error" << std::endl;
    std::cerr << "a part line";
    filter.ReportFirst("STD_EXCEPTION_CAUGHT\n");
    std::cerr << " ends here" << std::endl;
    std::cerr << "after the report" << std::endl;
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "before the files\nSTD_EXCEPTION_CAUGHT\nCaught some unknown type of error\na part line ends "
            "here\nafter the report\n");
}

TEST(StandardErrorFilter, WhatIsHeldIsWrittenOutWhenTheFilterEnds) {
  ::testing::internal::CaptureStderr();
  {
    StandardErrorFilter filter;
    filter.Hold();
    std::cerr << "held" << std::endl << "and a part line";
  }
  std::cerr << "!" << std::endl;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "held\nand a part line!\n");
}

}  // namespace
}  // namespace qumo

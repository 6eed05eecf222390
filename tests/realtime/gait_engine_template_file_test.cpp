// The step-template file: an exact round trip, the layout, and every damaged
// or missing part of a file refused without replacing anything.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hdf/hdf_attributes.h"
#include "hdf/hdf_datasets.h"
#include "hdf/hdf_file.h"
#include "hdf/hdf_readers.h"
#include "realtime/gait_engine_implementation.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace qumo::realtime::gait {
namespace {

// Engines with hand-filled templates write them to HDF5 files in a temporary directory, and other
// engines load those files back. Two results of a load are kept apart. A file that can't be opened
// or lacks the group gives 1 and leaves templates, flags and status alone. A group that is present
// but faulty gives 0, keeps the old template values, clears both availability flags and sets the
// error status. Handles to a file are closed before an engine opens the same path, so the tests
// use inner scopes and temporaries for them.
constexpr arma::uword kFiledTemplateLength = 40;

// An initialised engine whose templates are filled by hand: distinct values
// per side and channel, so that a swap or a shift shows.
std::unique_ptr<GaitTrackImplementation> EngineWithTemplates(bool left, bool right, double offset = 0.0) {
  auto engine = std::make_unique<GaitTrackImplementation>(GaitEngineSettings());
  // Initialising comes before the filling, because the template members have no shape until then
  // and a load into them is refused.
  EXPECT_EQ(engine->InitializeState(128.0, 0, 1, -1, -1, -1), 0);
  DetectStepsTemplateInfo& info = engine->detectStepsTemplateInfo;
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < 4; ++c) {
      const arma::vec ramp = arma::linspace(0.0, 1.0, kFiledTemplateLength);
      // The offset shifts only the averages. An engine made with 5.0 therefore differs from a file
      // saved with 0.0, which is how the failure tests would notice a replaced template.
      info.average[side][c] = offset + 10.0 * side + c + arma::sin(3.0 * ramp + c) / 7.0;
      // The weights fall from 100 at the first sample to about 2.91 for side 0 and 1.48 for side
      // 1, so they stay finite and above zero, as a load demands.
      info.sigma[side][c] = 1.0 / (0.01 + ramp * (side + 1) / 3.0);
      info.scale[side][c] = 0.1 + 0.3 * c + side / 9.0;
    }
    info.gaitCycleSamples[side] = 700 + side;
    // The delays 29 and 30 must stay below the template length of 40, or the loader would refuse
    // the file.
    info.templateDelay[side] = 29 + side;
  }
  // Both sides are filled whatever the flags say, so a side left out of a saved file was left out
  // because of its flag and not because it had no data.
  info.templateAvailable = {left, right};
  return engine;
}

// Gives an engine that is ready to load but has no template on either side, so whatever it holds
// after a load came from the file.
std::unique_ptr<GaitTrackImplementation> FreshEngine() {
  auto engine = std::make_unique<GaitTrackImplementation>(GaitEngineSettings());
  EXPECT_EQ(engine->InitializeState(128.0, 0, 1, -1, -1, -1), 0);
  return engine;
}

// Compares the values but not the availability flags. Callers check those themselves, because a
// failed load may clear the flags while keeping the values.
void ExpectSameTemplates(const DetectStepsTemplateInfo& a, const DetectStepsTemplateInfo& b) {
  for (int side = 0; side < 2; ++side) {
    for (int c = 0; c < 4; ++c) {
      // Exact, and false for unequal lengths.
      EXPECT_TRUE(arma::approx_equal(a.average[side][c], b.average[side][c], "absdiff", 0.0)) << side << c;
      EXPECT_TRUE(arma::approx_equal(a.sigma[side][c], b.sigma[side][c], "absdiff", 0.0)) << side << c;
      EXPECT_EQ(a.scale[side][c], b.scale[side][c]) << side << c;
    }
    EXPECT_EQ(a.gaitCycleSamples[side], b.gaitCycleSamples[side]);
    EXPECT_EQ(a.templateDelay[side], b.templateDelay[side]);
  }
}

TEST(GaitTrackTemplateFile, ASavedTemplateLoadsBackExactlyAndIsUsed) {
  testing::TempDirectory folder;
  const std::string path = folder.File("template.h5");
  const auto saved = EngineWithTemplates(true, true);
  ASSERT_EQ(saved->SaveStepTemplate(path, "/TemplateInfo"), 0);
  const auto loaded = FreshEngine();
  ASSERT_EQ(loaded->LoadStepTemplate(path), 0);
  ExpectSameTemplates(saved->detectStepsTemplateInfo, loaded->detectStepsTemplateInfo);
  EXPECT_TRUE(loaded->detectStepsTemplateInfo.templateAvailable[0] &&
              loaded->detectStepsTemplateInfo.templateAvailable[1]);
  // The status name stays empty after a good load; a refused group would set it to "Error".
  EXPECT_EQ(loaded->GetFeedback().Status.name, "");

  const H5::H5File file = testing::OpenForReading(path);
  EXPECT_EQ(testing::DataSetDims(file, "/TemplateInfo/average/1/3"), (std::vector<hsize_t>{kFiledTemplateLength}));
  // The per-side numbers are attributes of the side's group under sigma, stored as doubles
  // although the engine holds integers: 700 + 1 gives 701 for side 1.
  EXPECT_EQ(testing::AttributeDouble(file, "/TemplateInfo/sigma/1", "gaitCycleSamples"), 701.0);
  EXPECT_EQ(testing::AttributeDouble(file, "/TemplateInfo/sigma/0", "templateDelay"), 29.0);
  // The scale belongs to the channel's sigma dataset. For side 0 and channel 2 it is 0.1 + 0.3 * 2
  // + 0, and as doubling is exact in binary, the comparison can be exact too.
  EXPECT_EQ(testing::AttributeDouble(file, "/TemplateInfo/sigma/0/2", "scale"), 0.1 + 0.6);
  EXPECT_FALSE(testing::AttributeString(file, "/", "BuildVersion").empty());
}

TEST(GaitTrackTemplateFile, SavingWritesOnlyTheSidesWithATemplateAndReplacesTheGroupWhole) {
  testing::TempDirectory folder;
  const std::string path = folder.File("template.h5");
  ASSERT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(path, "/TemplateInfo"), 0);
  // A later session with only the right foot's template: the left side of
  // the earlier session must not stay beside it.
  ASSERT_EQ(EngineWithTemplates(false, true, 100.0)->SaveStepTemplate(path, "/TemplateInfo"), 0);
  {
    // The inner scope closes this handle before the same path is loaded and then written again
    // below.
    const H5::H5File file = testing::OpenForReading(path);
    EXPECT_EQ(testing::GroupMembers(file, "/TemplateInfo/average"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(testing::GroupMembers(file, "/TemplateInfo/sigma"), (std::vector<std::string>{"1"}));
    // The first value of side 1, channel 0 is 100 + 10 + sin(0) / 7 = 110. The earlier session
    // would have left 10 here.
    EXPECT_GT(testing::DataSetDoubles(file, "/TemplateInfo/average/1/0").at(0), 100.0);
  }
  // A half template does not load.
  const auto engine = FreshEngine();
  // The group can be read, so the result is 0 although the left side is absent; the refusal shows
  // in the flags, and the intact right side isn't taken alone.
  EXPECT_EQ(engine->LoadStepTemplate(path), 0);
  EXPECT_FALSE(engine->detectStepsTemplateInfo.templateAvailable[0] ||
               engine->detectStepsTemplateInfo.templateAvailable[1]);
  // No template at all: the build stamp only.
  ASSERT_EQ(FreshEngine()->SaveStepTemplate(path, "/TemplateInfo"), 0);
  const H5::H5File file = testing::OpenForReading(path);
  // The group of the previous save is gone as well, so saving without templates also removes old
  // ones.
  EXPECT_FALSE(file.nameExists("TemplateInfo"));
  EXPECT_FALSE(testing::AttributeString(file, "/", "BuildDate").empty());
}

TEST(GaitTrackTemplateFile, SavingRefusesARelativeGroupOnlyWhenThereIsATemplate) {
  testing::TempDirectory folder;
  EXPECT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(folder.File("a.h5"), "TemplateInfo"), 1);
  // With no template to write, the group path isn't held against the caller and the save succeeds.
  EXPECT_EQ(FreshEngine()->SaveStepTemplate(folder.File("b.h5"), "TemplateInfo"), 0);
  // The root is refused as the target group even though its path is absolute.
  EXPECT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(folder.File("c.h5"), "/"), 1);
  // A missing parent folder isn't created; the save fails instead.
  EXPECT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(folder.File("no-folder/d.h5"), "/TemplateInfo"), 1);
}

TEST(GaitTrackTemplateFile, FilesThatCannotBeReadChangeNothingAndReturnOne) {
  testing::TempDirectory folder;
  // A complete, valid template under another group name. The load takes no group argument and
  // looks for TemplateInfo, so this file fails for its missing group alone.
  ASSERT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(folder.File("other-group.h5"), "/Elsewhere"), 0);
  {
    // The stream's destructor flushes and closes the file at the end of this scope, before the
    // loads below try it.
    std::ofstream text(folder.File("text.h5"));
    text << "not HDF5";
  }
  for (const std::string name : {"", "missing.h5", "text.h5", "other-group.h5"}) {
    SCOPED_TRACE(name);
    const auto engine = EngineWithTemplates(true, true, 5.0);
    const testing::LogCapture log(1);
    // The empty name is passed bare, since joining it to the folder would test a different path.
    EXPECT_EQ(engine->LoadStepTemplate(name.empty() ? name : folder.File(name)), 1);
    ExpectSameTemplates(engine->detectStepsTemplateInfo, EngineWithTemplates(true, true, 5.0)->detectStepsTemplateInfo);
    // The flag survives here, unlike after a damaged group: an engine with working templates goes
    // on using them when the file can't be read.
    EXPECT_TRUE(engine->detectStepsTemplateInfo.templateAvailable[0]);
    EXPECT_EQ(engine->GetFeedback().Status.name, "");
    if (name == "other-group.h5") {
      EXPECT_TRUE(log.Contains("Link doesn't exist" + folder.File(name) + ", TemplateInfo"));
    }
  }
  // Before InitializeState the template members have no shape yet.
  testing::TempDirectory valid;
  ASSERT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(valid.File("t.h5"), "/TemplateInfo"), 0);
  // Braces are needed, because with parentheses this line would declare a function.
  GaitTrackImplementation uninitialised{GaitEngineSettings()};
  // The file is valid and loads into an initialised engine, so the 1 comes from the engine's
  // state.
  EXPECT_EQ(uninitialised.LoadStepTemplate(valid.File("t.h5")), 1);
  EXPECT_FALSE(uninitialised.detectStepsTemplateInfo.templateAvailable[0]);
}

// Each damage applied to a valid file; the load must replace nothing, clear
// both flags and report the error status, and still return 0.
TEST(GaitTrackTemplateFile, ADamagedTemplateGroupReplacesNothing) {
  using File = std::shared_ptr<H5::H5File>;
  const std::string group = "/TemplateInfo";
  struct Damage {
    const char* name;
    // Receives the file open for reading and writing, and must not keep the pointer, or the file
    // would still be open when the engine loads it.
    std::function<void(const File&)> apply;
  };
  const Damage damages[] = {
      {"left side missing", [&](const File& f) { hdf::H5RemoveLink(f, group + "/average/0"); }},
      {"right sigma missing", [&](const File& f) { hdf::H5RemoveLink(f, group + "/sigma/1"); }},
      {"a channel missing", [&](const File& f) { hdf::H5RemoveLink(f, group + "/average/1/2"); }},
      {"a scale missing",
       [&](const File& f) {
         // Writing the dataset anew drops its attributes. Putting back the same values thus
         // removes the scale and changes nothing else.
         const arma::vec sigma = hdf::ReadH5Vector(f, group + "/sigma/0/1", -1, -1);
         hdf::WriteH5DataSet(f, group + "/sigma/0/1", sigma);
       }},
      {"unequal lengths",
       [&](const File& f) {
         // One average has 39 values while its sigma and the other channels keep 40.
         hdf::WriteH5DataSet(f, group + "/average/0/3", arma::vec(kFiledTemplateLength - 1).fill(1.0));
       }},
      {"shorter than three",
       [&](const File& f) {
         // Average and sigma are shortened together for all four channels, so that the lengths
         // agree and only the length of two is at fault.
         for (const char* kind : {"/average/1/", "/sigma/1/"}) {
           for (int c = 0; c < 4; ++c) {
             hdf::WriteH5DataSet(f, group + kind + std::to_string(c), arma::vec(2).fill(1.0));
           }
         }
         for (int c = 0; c < 4; ++c) {
           // The rewritten sigma datasets lost their scales. Without new ones the case would fail
           // for a missing scale instead.
           hdf::WriteH5Attribute(f, group + "/sigma/1/" + std::to_string(c) + "/scale", 1.0);
         }
         // The saved delay of 30 would lie beyond two samples and be a second fault; 0 fits.
         hdf::WriteH5Attribute(f, group + "/sigma/1/templateDelay", 0.0);
       }},
      {"a value not finite",
       [&](const File& f) {
         arma::vec average = hdf::ReadH5Vector(f, group + "/average/1/0", -1, -1);
         average(5) = arma::datum::nan;
         // No attribute needs restoring here, as the scale is kept with sigma and not with the
         // average.
         hdf::WriteH5DataSet(f, group + "/average/1/0", average);
       }},
      {"a weight of zero",
       [&](const File& f) {
         arma::vec sigma = hdf::ReadH5Vector(f, group + "/sigma/0/0", -1, -1);
         sigma(0) = 0.0;
         hdf::WriteH5DataSet(f, group + "/sigma/0/0", sigma);
         // Restores the scale lost in the rewrite, with the saved value for side 0, channel 0, so
         // that the zero weight is the only damage.
         hdf::WriteH5Attribute(f, group + "/sigma/0/0/scale", 0.1);
       }},
      {"a scale of zero", [&](const File& f) { hdf::WriteH5Attribute(f, group + "/sigma/1/3/scale", 0.0); }},
      {"a scale not finite",
       [&](const File& f) { hdf::WriteH5Attribute(f, group + "/sigma/1/3/scale", arma::datum::inf); }},
      {"a cycle of zero samples",
       [&](const File& f) { hdf::WriteH5Attribute(f, group + "/sigma/0/gaitCycleSamples", 0.9); }},
      {"a negative delay", [&](const File& f) { hdf::WriteH5Attribute(f, group + "/sigma/0/templateDelay", -12.9); }},
      {"a delay beyond the template",
       [&](const File& f) {
         // A delay of 40 equals the length and is one past the last index, 39, so the limit itself
         // is refused.
         hdf::WriteH5Attribute(f, group + "/sigma/1/templateDelay", static_cast<double>(kFiledTemplateLength));
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    testing::TempDirectory folder;
    // Each damage gets its own folder and newly saved file, so that no fault carries over to the
    // next case.
    const std::string path = folder.File("template.h5");
    ASSERT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(path, group), 0);
    // The opened file is a temporary that lives until the end of this statement, so the changes
    // are on disk and the file is closed before the load.
    damage.apply(hdf::H5OpenFile(path, H5F_ACC_RDWR));
    const auto engine = EngineWithTemplates(true, true, 5.0);
    EXPECT_EQ(engine->LoadStepTemplate(path), 0);
    ExpectSameTemplates(engine->detectStepsTemplateInfo, EngineWithTemplates(true, true, 5.0)->detectStepsTemplateInfo);
    EXPECT_FALSE(engine->detectStepsTemplateInfo.templateAvailable[0] ||
                 engine->detectStepsTemplateInfo.templateAvailable[1]);
    // Since the load returns 0, this status and the cleared flags are what tell a caller that the
    // template was refused.
    const Feedback feedback = engine->GetFeedback();
    EXPECT_EQ(feedback.Status.name, "Error");
    EXPECT_EQ(feedback.Status.description, "Unable to load template");
  }
}

TEST(GaitTrackTemplateFile, StoredIntegersAreTruncatedAndOtherLengthsKept) {
  testing::TempDirectory folder;
  const std::string path = folder.File("template.h5");
  ASSERT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(path, "/TemplateInfo"), 0);
  {
    const auto file = hdf::H5OpenFile(path, H5F_ACC_RDWR);
    // Both fractions lie above one half, so rounding would give 13 and 641 where truncation gives
    // 12 and 640.
    hdf::WriteH5Attribute(file, "/TemplateInfo/sigma/0/templateDelay", 12.9);
    hdf::WriteH5Attribute(file, "/TemplateInfo/sigma/1/gaitCycleSamples", 640.7);
  }
  const auto engine = FreshEngine();
  ASSERT_EQ(engine->LoadStepTemplate(path), 0);
  const DetectStepsTemplateInfo& info = engine->detectStepsTemplateInfo;
  EXPECT_EQ(info.templateDelay[0], 12);
  EXPECT_EQ(info.gaitCycleSamples[1], 640);
  // 40 samples, not the length the engine would learn itself.
  EXPECT_EQ(info.average[1][2].n_elem, kFiledTemplateLength);
}

TEST(GaitTrackTemplateFile, TheFiltersGoToTheDetailsFileAlsoAfterAFailedLoad) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged);
    testing::TempDirectory folder;
    const std::string path = folder.File("template.h5");
    ASSERT_EQ(EngineWithTemplates(true, true)->SaveStepTemplate(path, "/TemplateInfo"), 0);
    if (damaged) {
      hdf::H5RemoveLink(hdf::H5OpenFile(path, H5F_ACC_RDWR), "/TemplateInfo/sigma/0/0");
    }
    const auto engine = FreshEngine();
    // The details file must be set before the load, because the load is what writes the filters
    // into it.
    ASSERT_EQ(engine->SetDetailsFile(folder.File("details.h5")), 0);
    EXPECT_EQ(engine->LoadStepTemplate(path), 0);
    const arma::vec initial = engine->detectStepsInitialInfo.initialMagnitudeFilter;
    const arma::vec templateFilter = engine->detectStepsTemplateInfo.templateMagnitudeFilter;
    // Releasing the engine's handle closes the details file, so that it can be opened for reading.
    // The filters were copied above and are compared with what was stored.
    engine->detailsFile.reset();
    const H5::H5File details = testing::OpenForReading(folder.File("details.h5"));
    EXPECT_EQ(testing::DataSetDoubles(details, "/initialMagnitudeFilter"),
              arma::conv_to<std::vector<double>>::from(initial));
    EXPECT_EQ(testing::DataSetDoubles(details, "/templateMagnitudeFilter"),
              arma::conv_to<std::vector<double>>::from(templateFilter));
    // Guards the comparisons above, which would also hold for two empty vectors.
    EXPECT_GT(initial.n_elem, 10u);
  }
}

}  // namespace
}  // namespace qumo::realtime::gait

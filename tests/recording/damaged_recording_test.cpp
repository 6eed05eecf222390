// Damaged recordings: every damage the recording mutator knows, done to every
// item of a valid recording of each input format, must end as a load or as a
// coded qumo::Message, however far the run gets: opening, building the
// MonitorSet, checking requirements, reading every signal, de-biasing. Any
// other exception fails the test here; a crash or undefined behaviour fails it
// under the sanitizer build.
#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "foundation/label_map.h"
#include "foundation/logging.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"
#include "recording/stored_signal_shape.h"
#include "support/build_variant.h"
#include "support/hdf_read_back.h"
#include "support/log_capture.h"
#include "support/monitor_set_fixture.h"
#include "support/recording_mutator.h"
#include "support/recording_writer.h"
#include "support/sensor_noise.h"
#include "support/temp_directory.h"
#include "support/thrown_message.h"

// Read by the sanitizer runtime when it starts (unused in other builds). A
// damaged file can hand the HDF5 library an absurd size to allocate: the
// allocator answers null there, as the system's does, and the library reports
// the failure instead of the run aborting. The HDF5 library is built without
// the sanitizer and loses some memory of its own on the error paths of
// damaged metadata; only allocations inside it are exempt from the leak check.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libhdf5_serial.so\n"; }

namespace qumo::monitors {
namespace {

using testing::Damage;
using testing::Recording;

constexpr SensorType kSignals[] = {Accelerometer, Gyroscope,         Magnetometer,
                                   Orientation,   EarthAcceleration, EarthRotationalVelocity};

// Two units, long enough for several chunks and a median, short enough that a
// few thousand variants run in seconds; the second is of the first hardware
// generation, whose stamps may run backwards with a warning only.
Recording CleanRecording(int format) {
  Recording recording;
  recording.format = format;
  recording.units = {testing::StillUnit("SI-000001", "Lumbar", 48), testing::StillUnit("SI-000002", "Sternum", 48)};
  recording.units[1].hardwareId = 1001;
  if (format == 5) {
    recording.units[0].labelId = "LUMBAR";
    recording.units[1].labelId = "STERNUM";
  }
  return recording;
}

// Every signal of every unit, each entry optional: a unit that fails its
// checks stays readable, so its signals are read too.
std::vector<Requirement> EverySignalOptionally(const MonitorSet& set) {
  std::vector<Requirement> requirements;
  for (Location location : set.GetLocations()) {
    Requirement requirement;
    requirement.location = location;
    requirement.accelerometer = true;
    requirement.gyroscope = true;
    requirement.magnetometer = true;
    requirement.orientation = true;
    requirement.optional = true;
    requirements.push_back(requirement);
  }
  return requirements;
}

// One run over a recording, every step of it guarded: a coded message ends a
// step, anything else that escapes is described in `failures`.
class Pipeline {
 public:
  explicit Pipeline(const std::string& path) : path_(path) {}

  // True when everything loaded.
  bool Execute(std::string& failures) {
    bool all = true;
    const bool built = Guarded(failures, "loading", [&] {
      MonitorSet set(hdf::H5OpenFile(path_, H5F_ACC_RDONLY), nullptr, nullptr);
      set.CheckRequirements(EverySignalOptionally(set));
      // Each signal alone, so that a refusal of one does not hide the others.
      all = set.GetValidLocations().size() == set.GetLocations().size();
      for (Location location : set.GetLocations()) {
        for (SensorType type : kSignals) {
          all = Guarded(failures, GetSensorTypeString(type), [&] { set.GetSensorData(location, type); }) && all;
        }
        set.SetBiasRemoval(true);
        all = Guarded(failures, "de-biasing", [&] { set.GetSensorData(location, Gyroscope); }) && all;
        set.SetBiasRemoval(false);
      }
    });
    return built && all;
  }

 private:
  template <typename Step>
  static bool Guarded(std::string& failures, const std::string& name, Step step) {
    try {
      step();
      return true;
    } catch (const Message& message) {
      if (message.code == NO_MESSAGE) {
        failures += name + ": a message without a code; ";
      }
      return false;
    } catch (const H5::Exception& error) {
      failures += name + ": HDF5 exception " + error.getFuncName() + ": " + error.getDetailMsg() + "; ";
    } catch (const std::exception& error) {
      failures += name + ": std::exception " + error.what() + "; ";
    } catch (...) {
      failures += name + ": unknown exception; ";
    }
    return false;
  }

  std::string path_;
};

bool IsDamageToTheBytes(const Damage& damage) {
  return damage.kind == Damage::Kind::Truncate || damage.kind == Damage::Kind::FlipByte ||
         damage.kind == Damage::Kind::ZeroBytes;
}

class DamagedRecordingTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { LabelMap::Reset(); }
  void TearDown() override { LabelMap::Reset(); }

  testing::TempDirectory folder_;
};

TEST_P(DamagedRecordingTest, EveryDamageEndsAsALoadOrACodedMessage) {
  // Every refusal logs an error line: kept out of the test output.
  testing::LogCapture quiet(Logging::kError);
  const std::string clean = folder_.File("clean.h5");
  Recording recording = CleanRecording(GetParam());
  recording.condition = "walking";
  recording.locationCodes = "LUMBAR STERNUM";
  testing::WriteRecording(clean, recording);
  std::string failures;
  ASSERT_TRUE(Pipeline(clean).Execute(failures)) << failures;
  ASSERT_EQ(failures, "");

  const std::string damaged = folder_.File("damaged.h5");
  for (const Damage& damage : testing::ListDamages(clean)) {
    // The HDF5 library is not instrumented, and some damaged metadata make it
    // read past blocks of its own (an attribute message of a damaged object
    // header): under the sanitizer such a read ends the process wherever it
    // lands on a guard zone, whatever this library does next. Programs read a
    // recording's structure in a helper process first, so that such a fault
    // refuses the input; the damages to the file's bytes, which reach the
    // HDF5 library's own metadata, run in the plain build only.
    if (testing::SanitizedBuild() && IsDamageToTheBytes(damage)) {
      continue;
    }
    testing::WriteDamagedCopy(clean, damage, damaged);
    std::string escaped;
    Pipeline(damaged).Execute(escaped);
    EXPECT_EQ(escaped, "") << damage.Describe();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedRecordingTest, ::testing::Values(3, 4, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Format" + std::to_string(info.param);
                         });

// ---- The smallest recordings that showed each fault ----

class DamagedRecordingCaseTest : public ::testing::Test {
 protected:
  void SetUp() override { LabelMap::Reset(); }
  void TearDown() override { LabelMap::Reset(); }

  // One still unit of 16 samples at 128 Hz in format 5.
  static Recording OneUnit() {
    Recording recording;
    recording.units = {testing::StillUnit("SI-000001", "Lumbar", 16)};
    return recording;
  }

  // Writes the recording, with the damage when one is given, and opens it.
  std::shared_ptr<H5::H5File> Write(const Recording& recording, const std::optional<Damage>& damage = {}) {
    const std::string name = std::to_string(++files_);
    const std::string clean = folder_.File("clean" + name + ".h5");
    testing::WriteRecording(clean, recording);
    if (!damage) {
      return hdf::H5OpenFile(clean, H5F_ACC_RDONLY);
    }
    const std::string damaged = folder_.File("damaged" + name + ".h5");
    testing::WriteDamagedCopy(clean, *damage, damaged);
    return hdf::H5OpenFile(damaged, H5F_ACC_RDONLY);
  }

  static Damage Of(Damage::Kind kind, const std::string& path, std::int64_t value = 0) {
    Damage damage;
    damage.kind = kind;
    damage.path = path;
    damage.value = value;
    return damage;
  }

  // A set whose every unit may be read.
  static std::unique_ptr<MonitorSet> Readable(std::shared_ptr<H5::H5File> input,
                                              std::shared_ptr<H5::H5File> output = nullptr) {
    auto set = std::make_unique<MonitorSet>(input, output, nullptr);
    set->CheckRequirements(EverySignalOptionally(*set));
    return set;
  }

  testing::TempDirectory folder_;
  int files_ = 0;
};

// A stored size rewritten in the header, the elements left as they were: each
// ends as INVALID_FILE naming what it refuses, before memory is asked for the
// size; at no step is the declared size read as a smaller one.
TEST_F(DamagedRecordingCaseTest, DeclaredSizesAreCheckedBeforeMemoryIsAskedForThem) {
  const std::string signal = "/SI-000001/Calibrated/Accelerometers";
  const std::string stamps = "/SI-000001/Time";
  struct SizeCase {
    Damage::Kind kind;
    std::string path;
    std::uint64_t size;
    std::string refusal;  // a part of the message
  };
  const SizeCase cases[] = {
      {Damage::Kind::DataSetDeclaredColumns, signal, (std::uint64_t{1} << 57) + 3,
       "the data set " + signal + " declares a dimension of 144115188075855875 elements"},
      {Damage::Kind::DataSetDeclaredColumns, signal, std::uint64_t{1} << 31,
       "the data set " + signal + " declares a dimension of 2147483648 elements"},
      {Damage::Kind::DataSetDeclaredColumns, signal, std::uint64_t{1} << 40,
       "the data set " + signal + " declares a dimension of 1099511627776 elements"},
      {Damage::Kind::DataSetDeclaredColumns, signal, 65536, "declares 48 x 65536 elements but stores 1152 bytes."},
      {Damage::Kind::DataSetDeclaredRows, signal, 49, "declares 49 x 3 elements but stores 1152 bytes."},
      {Damage::Kind::DataSetDeclaredRows, stamps, (std::uint64_t{1} << 32) + 3,
       "the data set " + stamps + " declares a dimension of 4294967299 elements"},
      {Damage::Kind::DataSetDeclaredRows, stamps, 49, "the data set " + stamps + " declares 49 elements"},
  };
  for (const SizeCase& c : cases) {
    Damage damage = Of(c.kind, c.path, static_cast<std::int64_t>(c.size));
    SCOPED_TRACE(damage.Describe());
    Recording recording = CleanRecording(4);
    recording.locationCodes = "LUMBAR STERNUM";
    const auto file = Write(recording, damage);
    // The whole path of a run: loading, checking the requirements of the
    // signal, and reading it (a failed check keeps its list).
    std::unique_ptr<MonitorSet> set;
    Message thrown;
    try {
      set = std::make_unique<MonitorSet>(file, nullptr, nullptr);
      Requirement accelerometer;
      accelerometer.location = LumbarSpine;
      accelerometer.accelerometer = true;
      try {
        set->CheckRequirements({accelerometer});
      } catch (const Message& refused) {
        EXPECT_EQ(refused.code, INVALID_FILE) << refused.specificMessage;
      }
      set->GetSensorData(LumbarSpine, Accelerometer);
      ADD_FAILURE() << "the recording was read";
    } catch (const Message& message) {
      thrown = message;
    }
    EXPECT_EQ(thrown.code, INVALID_FILE) << thrown.specificMessage;
    EXPECT_NE(thrown.specificMessage.find(c.refusal), std::string::npos) << thrown.specificMessage;
  }
}

// Opening the attributes of a damaged unit header one by one crashed the HDF5
// library; asking for them by name gets an error back instead.
TEST_F(DamagedRecordingCaseTest, FlippedByteInAUnitHeader) {
  const auto file = Write(CleanRecording(3), Of(Damage::Kind::FlipByte, "", 2490));
  const Message thrown = testing::ThrownMessage([&] { MonitorSet set(file, nullptr, nullptr); });
  EXPECT_EQ(thrown.code, H5_EXCEPTION_CAUGHT) << thrown.specificMessage;
}

// The root group's header damaged: the format version cannot be looked up.
TEST_F(DamagedRecordingCaseTest, ZeroedBytesInTheRootHeader) {
  const auto file = Write(CleanRecording(3), Of(Damage::Kind::ZeroBytes, "", 105));
  const Message thrown = testing::ThrownMessage([&] { MonitorSet set(file, nullptr, nullptr); });
  EXPECT_EQ(thrown.code, H5_EXCEPTION_CAUGHT) << thrown.specificMessage;
}

// A data set whose elements come from another file (an external link, external
// storage, a virtual data set) is refused, naming it, before anything of the
// other file is read: a recording holds all its data itself. The other file
// here is a valid recording or raw numbers, which would otherwise load.
TEST_F(DamagedRecordingCaseTest, DataFromAnotherFileIsRefusedByName) {
  const std::string outsideRecording = folder_.File("outside.h5");
  testing::WriteRecording(outsideRecording, OneUnit());
  const std::string outsideBytes = folder_.File("outside.bin");
  {
    std::ofstream raw(outsideBytes, std::ios::binary);
    const std::vector<double> values(16 * 3, 1.5);
    raw.write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 8));
  }
  struct HostileCase {
    Damage::Kind kind;
    std::string path;
    std::string outside;
    std::string refusal;  // a part of the message
  };
  const std::string signal = "/Sensors/SI-000001/Accelerometer";
  const std::string stamps = "/Sensors/SI-000001/Time";
  const HostileCase cases[] = {
      {Damage::Kind::DataSetExternalLink, signal, outsideRecording, "links " + signal + " to another file"},
      {Damage::Kind::DataSetExternalLink, stamps, outsideRecording, "links " + stamps + " to another file"},
      {Damage::Kind::DataSetVirtual, signal, outsideRecording, "the data set " + signal + " is a virtual data set"},
      {Damage::Kind::DataSetVirtual, stamps, outsideRecording, "the data set " + stamps + " is a virtual data set"},
      {Damage::Kind::DataSetExternalStorage, signal, outsideBytes,
       "the data set " + signal + " is stored in external files"},
  };
  for (const HostileCase& c : cases) {
    Damage damage = Of(c.kind, c.path);
    damage.text = c.outside;
    SCOPED_TRACE(damage.Describe());
    const Message thrown = testing::ThrownMessage([&] {
      const auto set = Readable(Write(OneUnit(), damage));
      set->GetSensorData(LumbarSpine, Accelerometer);
    });
    EXPECT_EQ(thrown.code, INVALID_FILE) << thrown.specificMessage;
    EXPECT_NE(thrown.specificMessage.find(c.refusal), std::string::npos) << thrown.specificMessage;
  }
}

// Finite values that overflow once analysed (squared, rotated, summed) and
// quaternions of length zero, which have no direction, turned into NaNs deep
// inside the analyses and ended runs with the matrix library's errors. They
// are refused where the signal is handed out, naming the sensor and signal.
TEST_F(DamagedRecordingCaseTest, OverflowingValuesAndZeroQuaternionsAreRefusedNamingTheSensor) {
  struct ValueCase {
    Damage::Kind kind;
    std::string path;
    SensorType type;
    std::string reason;
  };
  const ValueCase cases[] = {
      {Damage::Kind::SignalHuge, "/Sensors/SI-000001/Accelerometer", Accelerometer, "holds a value of "},
      {Damage::Kind::SignalHuge, "/Sensors/SI-000001/Gyroscope", Gyroscope, "holds a value of "},
      {Damage::Kind::SignalHuge, "/Processed/SI-000001/Orientation", Orientation, "holds a value of "},
      {Damage::Kind::SignalAllZero, "/Processed/SI-000001/Orientation", Orientation,
       "holds 16 quaternions of length zero"},
      {Damage::Kind::SignalAllZero, "/Processed/SI-000001/Orientation", EarthAcceleration,
       "holds 16 quaternions of length zero"},
  };
  for (const ValueCase& c : cases) {
    const Damage damage = Of(c.kind, c.path);
    SCOPED_TRACE(damage.Describe() + " read as " + GetSensorTypeString(c.type));
    const auto set = Readable(Write(OneUnit(), damage));
    for (bool debiased : {false, true}) {
      set->SetBiasRemoval(debiased);
      const Message thrown = testing::ThrownMessage([&] { set->GetSensorData(LumbarSpine, c.type); });
      EXPECT_EQ(thrown.code, INVALID_FILE);
      const std::string named = GetLocationString(LumbarSpine);
      EXPECT_NE(thrown.specificMessage.find("cannot be analysed"), std::string::npos) << thrown.specificMessage;
      EXPECT_NE(thrown.specificMessage.find("of the sensor at " + named + " " + c.reason), std::string::npos)
          << thrown.specificMessage;
    }
  }
  // A zero accelerometer is a still-lying sensor's reading in free fall: not
  // refused here.
  const auto set = Readable(Write(OneUnit(), Of(Damage::Kind::SignalAllZero, "/Sensors/SI-000001/Accelerometer")));
  EXPECT_EQ(set->GetSensorData(LumbarSpine, Accelerometer).n_rows, 16u);
}

TEST_F(DamagedRecordingCaseTest, SignalThatHoldsNoNumbersIsRefusedByName) {
  for (Damage::Kind kind :
       {Damage::Kind::DataSetAsText, Damage::Kind::DataSetAsCompound, Damage::Kind::DataSetAsOpaque}) {
    const Damage damage = Of(kind, "/Sensors/SI-000001/Gyroscope");
    SCOPED_TRACE(damage.Describe());
    const auto set = Readable(Write(OneUnit(), damage));
    const Message thrown = testing::ThrownMessage([&] { set->GetSensorData(LumbarSpine, Gyroscope); });
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.specificMessage,
              "Error loading data set, the data set /Sensors/SI-000001/Gyroscope does not hold numbers.");
  }
}

TEST_F(DamagedRecordingCaseTest, SignalChunkTheLibraryCannotReadIsCodedAndNamed) {
  for (Damage::Kind kind : {Damage::Kind::DataSetUnavailableFilter, Damage::Kind::DataSetChecksumFailure}) {
    const Damage damage = Of(kind, "/Sensors/SI-000001/Accelerometer");
    SCOPED_TRACE(damage.Describe());
    const auto set = Readable(Write(OneUnit(), damage));
    const Message thrown = testing::ThrownMessage([&] { set->GetSensorData(LumbarSpine, Accelerometer); });
    EXPECT_EQ(thrown.code, H5_EXCEPTION_CAUGHT);
    EXPECT_EQ(thrown.specificMessage.rfind("Reading the data set /Sensors/SI-000001/Accelerometer failed: ", 0), 0u)
        << thrown.specificMessage;
  }
}

// The loader reads the first and the last stamp only; the alignment reads all.
TEST_F(DamagedRecordingCaseTest, StampsWithADamagedMiddleChunk) {
  const auto file = Write(OneUnit(), Of(Damage::Kind::DataSetChecksumFailure, "/Sensors/SI-000001/Time"));
  const Message thrown = testing::ThrownMessage([&] { MonitorSet set(file, nullptr, nullptr); });
  EXPECT_EQ(thrown.code, H5_EXCEPTION_CAUGHT);
  EXPECT_NE(thrown.specificMessage.find("/Sensors/SI-000001/Time"), std::string::npos) << thrown.specificMessage;
}

TEST_F(DamagedRecordingCaseTest, CommonSpanOfOneSample) {
  const std::string reason =
      "The monitors within the recording share fewer than two time stamps (a monitor with one time stamp, or time "
      "stamps that do not advance).";
  Recording oneStamp = OneUnit();
  oneStamp.units[0].samples = 1;
  // A unit of the first generation may repeat stamps; all equal leave one.
  Recording collapsed = OneUnit();
  collapsed.units[0].hardwareId = 1001;
  collapsed.units[0].timeStamps.assign(16, collapsed.units[0].startTime);
  for (const Recording& recording : {oneStamp, collapsed}) {
    const auto file = Write(recording);
    const Message thrown = testing::ThrownMessage([&] { MonitorSet set(file, nullptr, nullptr); });
    EXPECT_EQ(thrown.code, INVALID_TIMESTAMPS);
    EXPECT_EQ(thrown.specificMessage, reason);
  }
}

TEST_F(DamagedRecordingCaseTest, ImplausibleSampleRatesAreRefusedOnLoading) {
  for (int format : {3, 5}) {
    for (std::int32_t rate : {0, -128, 2000000, std::numeric_limits<std::int32_t>::max()}) {
      SCOPED_TRACE(std::to_string(format) + " at " + std::to_string(rate) + " Hz");
      Recording recording = OneUnit();
      recording.format = format;
      recording.units[0].sampleRate = 128;
      recording.units[0].timeStamps = testing::UnitTimeStamps(recording.units[0]);
      recording.units[0].sampleRate = rate;
      const auto file = Write(recording);
      const Message thrown = testing::ThrownMessage([&] { MonitorSet set(file, nullptr, nullptr); });
      EXPECT_EQ(thrown.code, INVALID_SAMPLE_RATE);
      EXPECT_NE(thrown.specificMessage.find("is not one an inertial sensor records"), std::string::npos)
          << thrown.specificMessage;
    }
  }
}

// At 1 Hz the trend's kernel cannot be designed, from 1000 Hz on the
// smoothing kernel; either way the signal stays as recorded, with the warning.
TEST_F(DamagedRecordingCaseTest, DebiasingAtRatesItsKernelsCannotServe) {
  for (int rate : {1, 1000}) {
    SCOPED_TRACE(rate);
    Recording recording;
    recording.units = {testing::StillUnit("SI-000001", "Lumbar", 600, rate)};
    // A working gyroscope at rest, with its noise: one reading held would be a
    // dead sensor's, refused on loading.
    recording.units[0].gyroscope =
        testing::WithSensorNoise(arma::repmat(arma::rowvec{0.02, -0.01, 0.03}, 600, 1), testing::kGyroscopeNoise, 1);
    const auto output = hdf::H5OpenFile(folder_.File("output" + std::to_string(rate) + ".h5"), H5F_ACC_TRUNC);
    const auto set = Readable(Write(recording), output);
    set->SetBiasRemoval(true);
    const arma::mat gyroscope = set->GetSensorData(LumbarSpine, Gyroscope);
    EXPECT_TRUE(arma::approx_equal(gyroscope, recording.units[0].gyroscope, "absdiff", 0.0));
    EXPECT_FALSE(set->monitors.at(LumbarSpine).sensors.at(Gyroscope).biasRemoved);
    output->flush(H5F_SCOPE_GLOBAL);
    const auto written = testing::OpenForReading(output->getFileName());
    EXPECT_EQ(
        testing::AttributeString(written, "/Messages/NO_GYROSCOPE_BIAS_REMOVAL/Occurrence00001", "specificMessage"),
        "The sample rate (" + std::to_string(rate) +
            ".0 Hz) does not allow the filters that estimate the bias of the gyroscopes.");
  }
}

// The margin read around the span, in samples, passed the range of int for
// rates of millions of Hz.
TEST_F(DamagedRecordingCaseTest, DebiasingReadWindowAtAHugeRate) {
  Recording recording = OneUnit();
  const auto set = Readable(Write(recording));
  set->sampleRate = 5e7;
  set->SetBiasRemoval(true);
  const arma::mat gyroscope = set->GetSensorData(LumbarSpine, Gyroscope);
  EXPECT_EQ(gyroscope.n_rows, 16u);
  EXPECT_FALSE(set->monitors.at(LumbarSpine).sensors.at(Gyroscope).biasRemoved);
}

TEST_F(DamagedRecordingCaseTest, SignalOfAnotherShapeIsRefusedBeforeUse) {
  struct Case {
    const char* name;
    SensorType stored;
    SensorType read;
    arma::uword columns;
  };
  for (const Case c : {Case{"gyroscope of four axes", Gyroscope, EarthRotationalVelocity, 4},
                       Case{"accelerometer of one axis", Accelerometer, EarthAcceleration, 1},
                       Case{"orientation of three components", Orientation, EarthAcceleration, 3}}) {
    SCOPED_TRACE(c.name);
    Recording recording = OneUnit();
    arma::mat signal(16, c.columns, arma::fill::ones);
    (c.stored == Gyroscope       ? recording.units[0].gyroscope
     : c.stored == Accelerometer ? recording.units[0].accelerometer
                                 : recording.units[0].orientation) = signal;
    const auto set = Readable(Write(recording));
    const Message thrown = testing::ThrownMessage([&] { set->GetSensorData(LumbarSpine, c.read); });
    EXPECT_EQ(thrown.code, INVALID_FILE);
    EXPECT_EQ(thrown.specificMessage, "The " + GetSensorTypeString(c.stored) +
                                          " data of the sensor at Lumbar Spine has 16 rows and " +
                                          std::to_string(c.columns) + " columns where 16 rows and " +
                                          (c.stored == Orientation ? "4" : "3") + " columns were expected.");
  }
}

// A unit that stores one row fewer of a signal than it has time stamps fails
// the requirement check; a run reads the signal all the same where that check
// does not stop it (an optional unit, the copy for the details file), and
// every such read refuses it with the same coded message instead of the
// reader's refusal of a range past the data set's end (INVALID_ARGUMENT).
TEST_F(DamagedRecordingCaseTest, SignalShorterThanItsTimeStampsIsRefusedOnEveryRead) {
  struct Case {
    const char* name;
    SensorType shortened;
    std::function<void(MonitorSet&)> read;
  };
  const auto get = [](SensorType type) { return [type](MonitorSet& set) { set.GetSensorData(LumbarSpine, type); }; };
  const Case cases[] = {
      {"accelerometer", Accelerometer, get(Accelerometer)},
      {"gyroscope", Gyroscope, get(Gyroscope)},
      {"magnetometer", Magnetometer, get(Magnetometer)},
      {"orientation", Orientation, get(Orientation)},
      {"accelerometer to the earth frame", Accelerometer, get(EarthAcceleration)},
      {"gyroscope to the earth frame", Gyroscope, get(EarthRotationalVelocity)},
      {"orientation of the earth frame", Orientation, get(EarthRotationalVelocity)},
      {"gyroscope viewed in place", Gyroscope, [](MonitorSet& set) { set.ViewSensorData(LumbarSpine, Gyroscope); }},
      {"gyroscope de-biased", Gyroscope,
       [](MonitorSet& set) {
         set.SetBiasRemoval(true);
         set.GetSensorData(LumbarSpine, Gyroscope);
       }},
      {"gyroscope copied to the details file", Gyroscope, [](MonitorSet& set) { set.WriteSensorData(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recording recording = OneUnit();
    testing::RecordingUnit& unit = recording.units[0];
    const arma::uword columns = StoredSignalColumns(c.shortened);
    (c.shortened == Accelerometer  ? unit.accelerometer
     : c.shortened == Gyroscope    ? unit.gyroscope
     : c.shortened == Magnetometer ? unit.magnetometer
                                   : unit.orientation) = arma::mat(unit.samples - 1, columns, arma::fill::ones);
    const std::string details = folder_.File("details" + std::to_string(files_) + ".h5");
    MonitorSet set(Write(recording), nullptr, hdf::H5OpenFile(details, H5F_ACC_TRUNC));
    Requirement everySignal;
    everySignal.location = LumbarSpine;
    everySignal.accelerometer = true;
    everySignal.gyroscope = true;
    everySignal.magnetometer = true;
    everySignal.orientation = true;
    EXPECT_EQ(testing::ThrownMessage([&] { set.CheckRequirements({everySignal}); }).code, INVALID_FILE);
    const Message thrown = testing::ThrownMessage([&] { c.read(set); });
    EXPECT_EQ(thrown.code, INVALID_FILE) << thrown.specificMessage;
    EXPECT_EQ(thrown.specificMessage, "The " + GetSensorTypeString(c.shortened) +
                                          " data of the sensor at Lumbar Spine has 15 rows and " +
                                          std::to_string(columns) + " columns where 16 rows and " +
                                          std::to_string(columns) + " columns were expected.");
  }
}

}  // namespace
}  // namespace qumo::monitors

// A host that runs a test class under an address-space limit of its own,
// with little room beside what it maps already: the run returns, keeping
// its files (0) or with the status of memory exhaustion (48), and the host
// goes on. A later run, without the limit, keeps its files; only when the
// HDF5 library itself lost an allocation during the limited run (its report
// says so) is the later run refused instead (48), saying that the HDF5
// library of this process cannot be trusted. Each headroom is tried in a
// child process of its own.
#include <cstdint>

#include "host_support.h"

namespace {

constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

// What the reports say of the HDF5 library's own loss: the limited run's
// and the later run's.
constexpr char kLostInside[] = "Memory ran out inside the HDF5 library";
constexpr char kNotTrusted[] = "cannot be trusted";

// Exit statuses of a child.
enum Outcome { kAsItShould = 0, kNoLimit = 3, kFirstRunFailed, kUnexpectedStatus, kLaterRunWrong };

int RunUnderLimit(const std::string& recording, const std::string& folder, std::uint64_t headroom) {
  host::MakeEmptyFolder(folder);
  const std::string errors = folder + "/standard-error.txt";
  host::StandardErrorTo(errors);
  const auto run = [&] {
    qumo::AnalyzeSway test;
    test.SetInputArguments(host::SwayWords(recording, folder));
    return test.RunApplication();
  };
  // The first run loads what a process loads once, so that the limit leaves
  // the headroom to the run itself.
  if (run() != 0) {
    return kFirstRunFailed;
  }
  const std::size_t before = host::ReadWholeFile(errors).size();
  if (!host::LimitAddressSpace(headroom)) {
    return kNoLimit;
  }
  const int limited = run();
  host::LiftAddressSpaceLimit();
  std::cout << "the host goes on after a run that ended with " << limited << std::endl;
  const std::string limitedReport = host::ReadWholeFile(errors).substr(before);
  const std::size_t between = before + limitedReport.size();
  const int later = run();
  const std::string laterReport = host::ReadWholeFile(errors).substr(between);
  if (limited != 0 && limited != 48) {
    std::cout << "the limited run ended with " << limited << ":\n" << limitedReport;
    return kUnexpectedStatus;
  }
  const bool lostInside = limited == 48 && limitedReport.find(kLostInside) != std::string::npos;
  const bool refusedAsUntrusted = later == 48 && laterReport.find(kNotTrusted) != std::string::npos;
  if (lostInside ? !refusedAsUntrusted : later != 0) {
    std::cout << "the limited run ended with " << limited << ":\n"
              << limitedReport << "and the later run with " << later << ":\n"
              << laterReport;
    return kLaterRunWrong;
  }
  return kAsItShould;
}

}  // namespace

int main(int argc, char** argv) {
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  const std::string& recording = arguments.recording;
  const std::string& scratch = arguments.scratch;
  host::Checks checks;
  for (const std::uint64_t mebibytes : {2, 4, 6, 8}) {
    const std::string folder = scratch + "/" + std::to_string(mebibytes);
    const int status = host::InChild([&] { return RunUnderLimit(recording, folder, mebibytes * kMebibyte); });
    checks.Expect(WIFEXITED(status) && WEXITSTATUS(status) == kAsItShould,
                  std::to_string(mebibytes) + " MiB of headroom: the host ended with " + host::Described(status) +
                      " (3: no limit; 4: the first run failed; 5: the limited run ended otherwise than 0 or 48; 6: "
                      "the later run was not what the limited one called for)");
  }
  return checks.Status();
}

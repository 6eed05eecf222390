// A host that shuts the HDF5 library down and starts it again (H5close,
// H5open) between runs of the sway test, as a host may to give its memory
// back. The library numbers its objects anew after that: a number kept from
// before names nothing, or what the host made since. The scenario, in a
// child process whose standard error is kept:
// - a run, then a restart and a run: its files must hold what the first
//   run's hold;
// - a restart, after which the host registers file drivers of its own and
//   makes property lists and types, taking the numbers the runs' objects had
//   before; then a run: its files as the first run's, none of the host's
//   drivers ever called, and every list and type of the host as it made it;
// - the end of the process through exit, which shuts the HDF5 library down:
//   it must not report an object it could not close ("infinite loop closing
//   library").
#include <H5Dpublic.h>
#include <H5Epublic.h>
#include <H5FDpublic.h>
#include <H5Fpublic.h>
#include <H5Ipublic.h>
#include <H5Opublic.h>
#include <H5Ppublic.h>
#include <H5Spublic.h>
#include <H5Tpublic.h>
#include <H5public.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "application/analyze_sway.h"
#include "host_support.h"

namespace {

// What a file holds: every data set of numbers, by path, as doubles.
using Content = std::map<std::string, std::vector<double>>;

herr_t CollectDataSet(hid_t root, const char* name, const H5O_info_t* info, void* content) {
  if (info->type != H5O_TYPE_DATASET) {
    return 0;
  }
  const hid_t dataSet = H5Dopen2(root, name, H5P_DEFAULT);
  const hid_t type = H5Dget_type(dataSet);
  const H5T_class_t kind = H5Tget_class(type);
  std::vector<double> values;
  if (kind == H5T_INTEGER || kind == H5T_FLOAT) {
    const hid_t space = H5Dget_space(dataSet);
    values.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
    if (!values.empty() && H5Dread(dataSet, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) {
      values = {-1.0};
    }
    H5Sclose(space);
  }
  H5Tclose(type);
  H5Dclose(dataSet);
  (*static_cast<Content*>(content))[name] = values;
  return 0;
}

Content ContentOf(const std::string& path) {
  Content content;
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) {
    return content;
  }
  H5Ovisit2(file, H5_INDEX_NAME, H5_ITER_INC, CollectDataSet, &content, H5O_INFO_BASIC);
  H5Fclose(file);
  return content;
}

struct RunFiles {
  int status = -1;
  Content output;
  Content details;
};

RunFiles RunSway(const std::string& recording, const std::string& folder) {
  std::filesystem::create_directories(folder);
  RunFiles run;
  qumo::AnalyzeSway test;
  test.SetInputArguments({"host", "-i", recording, "-o", folder + "/output.h5", "-d", folder + "/details.h5"});
  run.status = test.RunApplication();
  run.output = ContentOf(folder + "/output.h5");
  run.details = ContentOf(folder + "/details.h5");
  return run;
}

bool SameAsFirst(const RunFiles& run, const RunFiles& first, const std::string& which) {
  const bool same = run.status == 0 && run.output == first.output && run.details == first.details;
  if (!same) {
    std::cerr << which << ": status " << run.status << ", output " << (run.output == first.output ? "" : "not ")
              << "as the first run's, details " << (run.details == first.details ? "" : "not ")
              << "as the first run's\n";
  }
  return same;
}

// The host's own file drivers: each open is counted and refused.
std::atomic<int> hostDriverOpens{0};

H5FD_t* HostOpen(const char*, unsigned, hid_t, haddr_t) {
  ++hostDriverOpens;
  return nullptr;
}
herr_t HostClose(H5FD_t*) { return 0; }
haddr_t HostEnd(const H5FD_t*, H5FD_mem_t) { return 0; }
herr_t HostSetEnd(H5FD_t*, H5FD_mem_t, haddr_t) { return 0; }
haddr_t HostSize(const H5FD_t*, H5FD_mem_t) { return 0; }
herr_t HostRead(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, size_t, void*) { return -1; }
herr_t HostWrite(H5FD_t*, H5FD_mem_t, hid_t, haddr_t, size_t, const void*) { return -1; }

hid_t RegisterHostDriver(const std::string& name) {
  static std::vector<std::string> names;
  static std::vector<H5FD_class_t> classes;
  names.reserve(16);
  classes.reserve(16);
  names.push_back(name);
  H5FD_class_t driver{};
  driver.name = names.back().c_str();
  driver.maxaddr = HADDR_MAX;
  driver.fc_degree = H5F_CLOSE_WEAK;
  driver.open = HostOpen;
  driver.close = HostClose;
  driver.get_eoa = HostEnd;
  driver.set_eoa = HostSetEnd;
  driver.get_eof = HostSize;
  driver.read = HostRead;
  driver.write = HostWrite;
  classes.push_back(driver);
  return H5FDregister(&classes.back());
}

// A property list of the host's with one setting of its own, and how to
// tell that it still has it.
struct HostList {
  std::string what;
  hid_t list;
  bool (*unchanged)(hid_t list, hid_t driver);
};

std::vector<HostList> MakeHostLists(hid_t driver) {
  std::vector<HostList> lists;
  for (int round = 0; round < 3; ++round) {
    hid_t access = H5Pcreate(H5P_FILE_ACCESS);
    H5Pset_driver(access, driver, nullptr);
    lists.push_back({"file access", access, [](hid_t list, hid_t host) { return H5Pget_driver(list) == host; }});
    hid_t creation = H5Pcreate(H5P_FILE_CREATE);
    H5Pset_userblock(creation, 1024);
    lists.push_back({"file creation", creation, [](hid_t list, hid_t) {
                       hsize_t size = 0;
                       return H5Pget_userblock(list, &size) >= 0 && size == 1024;
                     }});
    hid_t dataSet = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk[1] = {7};
    H5Pset_chunk(dataSet, 1, chunk);
    lists.push_back({"data set creation", dataSet, [](hid_t list, hid_t) { return H5Pget_layout(list) == H5D_CHUNKED; }});
    hid_t transfer = H5Pcreate(H5P_DATASET_XFER);
    H5Pset_buffer(transfer, 4096, nullptr, nullptr);
    lists.push_back({"transfer", transfer, [](hid_t list, hid_t) { return H5Pget_buffer(list, nullptr, nullptr) == 4096; }});
    hid_t dataSetAccess = H5Pcreate(H5P_DATASET_ACCESS);
    H5Pset_chunk_cache(dataSetAccess, 11, 2048, 0.5);
    lists.push_back({"data set access", dataSetAccess, [](hid_t list, hid_t) {
                       size_t slots = 0, bytes = 0;
                       double w0 = 0;
                       return H5Pget_chunk_cache(list, &slots, &bytes, &w0) >= 0 && slots == 11 && bytes == 2048;
                     }});
    hid_t linkAccess = H5Pcreate(H5P_LINK_ACCESS);
    H5Pset_nlinks(linkAccess, 3);
    lists.push_back({"link access", linkAccess, [](hid_t list, hid_t) {
                       size_t links = 0;
                       return H5Pget_nlinks(list, &links) >= 0 && links == 3;
                     }});
    hid_t linkCreation = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(linkCreation, 1);
    lists.push_back({"link creation", linkCreation, [](hid_t list, hid_t) {
                       unsigned intermediate = 0;
                       return H5Pget_create_intermediate_group(list, &intermediate) >= 0 && intermediate == 1;
                     }});
  }
  return lists;
}

// The scenario; 0 when everything held.
int RunScenario(const std::string& recording, const std::string& scratch) {
  const RunFiles first = RunSway(recording, scratch + "/first");
  if (first.status != 0 || first.output.empty() || first.details.empty()) {
    std::cerr << "the first run ended " << first.status << "\n";
    return 1;
  }
  bool passed = true;

  H5close();
  H5open();
  passed = SameAsFirst(RunSway(recording, scratch + "/restarted"), first, "the run after a restart") && passed;

  H5close();
  H5open();
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  std::vector<hid_t> drivers;
  for (int driver = 0; driver < 8; ++driver) {
    drivers.push_back(RegisterHostDriver("host-driver-" + std::to_string(driver)));
  }
  const std::vector<HostList> lists = MakeHostLists(drivers.front());
  std::vector<hid_t> types;
  for (int type = 0; type < 300; ++type) {
    types.push_back(H5Tcopy(H5T_NATIVE_INT));
  }
  passed = SameAsFirst(RunSway(recording, scratch + "/beside-the-host's"), first,
                       "the run after a restart beside the host's drivers, lists and types") &&
           passed;
  if (hostDriverOpens.load() != 0) {
    std::cerr << "the host's drivers were asked to open " << hostDriverOpens.load() << " files\n";
    passed = false;
  }
  for (const hid_t driver : drivers) {
    if (H5Iget_type(driver) != H5I_VFL) {
      std::cerr << "a driver of the host's is gone\n";
      passed = false;
    }
  }
  for (const HostList& list : lists) {
    if (H5Iget_type(list.list) != H5I_GENPROP_LST || !list.unchanged(list.list, drivers.front())) {
      std::cerr << "a " << list.what << " list of the host's was closed or changed\n";
      passed = false;
    }
  }
  for (const hid_t type : types) {
    if (H5Iget_type(type) != H5I_DATATYPE || H5Tequal(type, H5T_NATIVE_INT) <= 0) {
      std::cerr << "a type of the host's was closed or changed\n";
      passed = false;
      break;
    }
  }
  for (const HostList& list : lists) {
    H5Pclose(list.list);
  }
  for (const hid_t type : types) {
    H5Tclose(type);
  }
  return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const host::Arguments arguments = host::ReadArguments(argc, argv);
  const std::string& recording = arguments.recording;
  const std::string& scratch = arguments.scratch;
  const std::string standardError = scratch + "/scenario.stderr";

  std::cout.flush();
  const pid_t scenario = fork();
  if (scenario == 0) {
    if (std::freopen(standardError.c_str(), "w", stderr) == nullptr) {
      _exit(2);
    }
    std::exit(RunScenario(recording, scratch));
  }
  int status = 0;
  waitpid(scenario, &status, 0);
  std::ifstream said(standardError);
  std::stringstream text;
  text << said.rdbuf();
  const bool loopedAtExit = text.str().find("infinite loop closing library") != std::string::npos;
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !loopedAtExit;
  if (!passed) {
    std::cerr << text.str() << "the scenario's process ended with "
              << (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                    : "signal " + std::to_string(WTERMSIG(status)))
              << (loopedAtExit ? ", and the HDF5 library could not close everything at its end" : "") << "\n";
  }
  return passed ? 0 : 1;
}

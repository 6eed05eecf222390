// What the developer tools that run one analyser share: opening the input
// recording with a new output file and, when named, a new details file, and
// turning every failure into one line on standard error and exit status 1.
#pragma once

#include <H5Cpp.h>
#include <tclap/CmdLine.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "foundation/logging.h"
#include "foundation/message.h"
#include "hdf/hdf_file.h"
#include "recording/monitor_set.h"

namespace qumo::tools {

// The recording opened read-only with its output file (replaced) and, unless
// `detailsPath` is empty, its details file (replaced); only errors are logged.
inline std::unique_ptr<monitors::MonitorSet> OpenAnalysis(const std::string& inputPath, const std::string& outputPath,
                                                          const std::string& detailsPath) {
  Logging::InitError();
  const auto inputFile = hdf::H5OpenFile(inputPath, H5F_ACC_RDONLY);
  const auto outputFile = hdf::H5OpenFile(outputPath, H5F_ACC_TRUNC);
  std::shared_ptr<H5::H5File> detailsFile;
  if (!detailsPath.empty()) {
    detailsFile = hdf::H5OpenFile(detailsPath, H5F_ACC_TRUNC);
  }
  return std::make_unique<monitors::MonitorSet>(inputFile, outputFile, detailsFile);
}

// Runs `body` (which returns the exit status); a command-line error, a coded
// message or any other exception is printed and gives 1.
template <typename Body>
int RunAnalysisTool(Body&& body) {
  try {
    return body();
  } catch (const TCLAP::ArgException& e) {
    std::cerr << "error: " << e.error() << " for " << e.argId() << "\n";
  } catch (const Message& message) {
    std::cerr << "error: " << message.name << ": " << message.specificMessage << "\n";
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
  }
  return 1;
}

}  // namespace qumo::tools

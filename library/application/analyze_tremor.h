// qumo::AnalyzeTremor: the tremor test over one or several recordings. -i
// names the recordings; -o, -d and -l are left out or name one file per
// recording. Every recording's default locations (feet, wrists, lumbar spine
// and sternum that it holds, or the -x locations) are searched for spectral
// bumps in 3.5 to 12 Hz first; the bumps of all recordings set one tremor
// band, which the -U summary file records with the bumps; then every
// recording is analysed with that band and its tremor metrics written to its
// own output file. A failure inside a recording is written to its files and
// ends the run with its code. Without any bump the test ends after the
// search, with status 0 and no summary.
#pragma once

#include "application/application.h"

namespace qumo {

class AnalyzeTremor : public Application {
 public:
  AnalyzeTremor();
  void Analyze() override;
};

}  // namespace qumo

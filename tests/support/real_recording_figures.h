// The figures of the analyses on the real recordings of ../shared/realdata
// against their reference files, each with the target it should meet. Every
// recording that a reference file of the folder names is compared (see
// real_data_folder.h). The tool check_real_recordings prints them; the
// real-recording test asserts every target marked `checked`: the targets that
// hold today on the development recordings they were set on. On the other
// recordings the same targets are reported, not asserted, and a development
// recording missing from the folder fails a checked target of its own.
//
// To add a figure: compute it in the function of its analysis in
// real_recording_figures.cpp and append it with AddFigure; give it a target
// (AtMost or AtLeast and a limit) with Target, asking for it to be checked
// once it holds on the development recordings, or say in `unchecked` why it
// is not asserted.
#pragma once

#include <string>
#include <vector>

namespace qumo::testing {

struct RealFigure {
  enum class Bound { None, AtMost, AtLeast };
  std::string recording;  // file name
  std::string title;      // who did what in it: person, test and trial
  std::string name;       // what is measured, with its unit
  double value = 0.0;
  Bound bound = Bound::None;
  double limit = 0.0;
  bool checked = false;   // the target is asserted by the test
  std::string reference;  // the reference's value or what the figure is compared with
  std::string unchecked;  // why a target is not asserted, printed with it
};

// True when the figure has no target or meets it (a NaN value meets none).
bool MeetsTarget(const RealFigure& figure);

// One line: name, value, reference, target, whether it is met and, for a
// target not asserted, why.
std::string FigureLine(const RealFigure& figure);

// The recordings' folder: ../shared/realdata beside the project.
std::string RealDataDirectory();
bool RealDataPresent(const std::string& directory);

// Foot gait on the instep walks.
std::vector<RealFigure> FootGaitFigures(const std::string& directory);
// Passive lumbar gait on the straight walks, then the daily-life courses; a
// trial whose reference has no walking bouts says so and gives only the
// figures of the whole pipeline.
std::vector<RealFigure> LumbarGaitFigures(const std::string& directory);
// All of them, in that order.
std::vector<RealFigure> RealRecordingFigures(const std::string& directory);

}  // namespace qumo::testing

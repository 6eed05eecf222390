/*
 * Turns JSON reference files into plain structures whose times count in seconds from the first
 * sample. A caller can first read the heading, which tells the kind of file and the recording it
 * belongs to, and then call the reader for that kind. Each reader parses the whole file again and
 * shares no state with the others. Required members go through small checked accessors that throw
 * an error naming the file and the key, so a malformed reference stops the reading instead of
 * yielding made-up figures.
 */
#include "support/real_references.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qumo::testing {

namespace {

using Json = nlohmann::json;

// The reference files were written by a JSON writer that spells missing
// numbers NaN (and infinities Infinity), which JSON lacks: outside strings
// these words become null.
std::string WithNullForNonFinite(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      // An escaped character is copied together with its backslash, so the quote in \" does not
      // end the string. Otherwise the rest of the text would be taken for numbers and words in
      // reverse.
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    bool replaced = false;
    // The signed word needs its own entry: with "Infinity" alone, -Infinity would become -null,
    // which is not JSON.
    for (const std::string word : {"NaN", "-Infinity", "Infinity"}) {
      if (text.compare(i, word.size(), word) == 0) {
        out += "null";
        // The loop's own ++i takes the last step: for NaN at index 10, i becomes 12 here and
        // reading goes on at 13.
        i += word.size() - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) out += c;
  }
  return out;
}

// The file parsed; unreadable or malformed JSON throws naming the file.
Json Parse(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open the reference file " + path);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return Json::parse(WithNullForNonFinite(text));
  } catch (const Json::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

// A member of an object, which must be there.
const Json& At(const Json& object, const char* key, const std::string& path) {
  // Checked before at(), whose own exception would not name the file. The reference returned
  // points into the caller's document, which must outlive it.
  if (!object.is_object() || !object.contains(key)) {
    throw std::runtime_error(path + ": no \"" + key + "\"");
  }
  return object.at(key);
}

double Number(const Json& object, const char* key, const std::string& path) {
  const Json& value = At(object, key, path);
  // A NaN in the file has become null by now and is refused here, so callers that accept missing
  // values must test for null themselves.
  if (!value.is_number()) throw std::runtime_error(path + ": \"" + key + "\" is not a number");
  return value.get<double>();
}

const Json& Array(const Json& object, const char* key, const std::string& path) {
  const Json& value = At(object, key, path);
  if (!value.is_array()) throw std::runtime_error(path + ": \"" + key + "\" is not a list");
  return value;
}

std::string Text(const Json& object, const char* key, const std::string& path) {
  const Json& value = At(object, key, path);
  if (!value.is_string()) throw std::runtime_error(path + ": \"" + key + "\" is not a text");
  return value.get<std::string>();
}

// Probes without throwing, for telling the kinds of file apart.
bool Holds(const Json& object, const char* key) { return object.is_object() && object.contains(key); }

}  // namespace

Side SideNamed(const std::string& name) {
  if (name == "left") return Side::Left;
  if (name == "right") return Side::Right;
  throw std::runtime_error("unknown side \"" + name + "\"");
}

const char* SideName(Side side) { return side == Side::Left ? "left" : "right"; }

// MATLAB counts samples from 1, so the first one lies at 1/fs rather than 0. At 100 Hz a time of
// 0.01 becomes 0 and 2.50 becomes 2.49.
double SecondsFromMatlabTime(double t, double fs) { return t - 1.0 / fs; }

// The kind follows from the sections present, not from the file's name. A file with neither
// section is no error: its heading comes back as constructed, without a recording. Once a kind is
// recognised, its missing members do throw.
ReferenceHeading ReadReferenceHeading(const std::string& path) {
  const Json root = Parse(path);
  ReferenceHeading heading;
  if (Holds(root, "reference") && Holds(root.at("reference"), "stride_borders_mocap_ic")) {
    heading.kind = ReferenceKind::FootWalk;
    heading.description = Text(root, "description", path);
  } else if (Holds(root, "reference_systems") && Holds(root.at("reference_systems"), "INDIP")) {
    heading.kind = ReferenceKind::LumbarTrial;
    const Json& source = At(root, "source", path);
    heading.participant = Text(source, "cohort", path) + "-" + Text(source, "participant", path);
    // [time measure, test, trial]
    const Json& key = Array(source, "test_key", path);
    // The size is tested first because indexing a const array past its end is undefined.
    if (key.size() != 3 || !key[1].is_string() || !key[2].is_string()) {
      throw std::runtime_error(path + ": \"test_key\" is not a time measure, a test and a trial");
    }
    heading.test = key[1].get<std::string>();
    heading.trial = key[2].get<std::string>();
  } else {
    return heading;
  }
  heading.recording = Text(At(root, "recording", path), "file", path);
  return heading;
}

// All left strides come before the right ones, so the list as a whole is not in order of time.
FootWalkReference ReadFootWalkReference(const std::string& path) {
  const Json root = Parse(path);
  FootWalkReference reference;
  const Json& recording = At(root, "recording", path);
  reference.recording = At(recording, "file", path).get<std::string>();
  reference.sampleRate = Number(recording, "sample_rate_hz", path);
  const Json& mocap = At(At(root, "reference", path), "stride_borders_mocap_ic", path);
  const Json& walks = At(mocap, "gsd_id", path);
  for (const Side side : {Side::Left, Side::Right}) {
    const char* name = SideName(side);
    const Json& strides = Array(mocap, name, path);
    const Json& walk = Array(walks, name, path);
    // Walk numbers and strides are paired by index, so lists of unequal length could not be
    // matched.
    if (walk.size() != strides.size()) throw std::runtime_error(path + ": walks and strides differ in number");
    for (std::size_t k = 0; k < strides.size(); ++k) {
      ReferenceStride stride;
      stride.side = side;
      // "*_s" counts from the first sample, at any rate.
      stride.start = Number(strides[k], "start_s", path);
      stride.end = Number(strides[k], "end_s", path);
      stride.walk = walk[k].get<int>();
      // A stride of zero length is refused too.
      if (!(stride.end > stride.start)) throw std::runtime_error(path + ": a stride ends before it starts");
      reference.strides.push_back(stride);
    }
  }
  return reference;
}

// Two clocks meet here: bouts, contacts and turns are shifted by one sample at the chosen system's
// rate, the published results by one sample at the recording's rate.
LumbarTrialReference ReadLumbarTrialReference(const std::string& path, const std::string& system) {
  const Json root = Parse(path);
  LumbarTrialReference reference;
  const Json& recording = At(root, "recording", path);
  reference.recording = At(recording, "file", path).get<std::string>();
  reference.sampleRate = Number(recording, "sample_rate_hz", path);
  reference.sensorHeight = Number(At(root, "participant", path), "sensor_height_m", path);
  const Json& systems = At(root, "reference_systems", path);
  const Json& chosen = At(systems, system.c_str(), path);
  // The reference times are MATLAB times at the reference system's rate.
  const double fs = Number(chosen, "fs_hz", path);
  const auto seconds = [fs](double t) { return SecondsFromMatlabTime(t, fs); };
  for (const Json& b : Array(chosen, "walking_bouts", path)) {
    ReferenceBout bout;
    bout.start = seconds(Number(b, "start_s", path));
    bout.end = seconds(Number(b, "end_s", path));
    // These averages must be numbers; a bout whose average is missing makes the whole file fail.
    bout.strideLength = Number(b, "avg_stride_length_m", path);
    bout.cadence = Number(b, "cadence_spm", path);
    bout.walkingSpeed = Number(b, "walking_speed_mps", path);
    const Json& times = Array(b, "initial_contacts_s", path);
    const Json& sides = Array(b, "initial_contacts_lr", path);
    if (times.size() != sides.size()) throw std::runtime_error(path + ": contacts and their sides differ in number");
    for (std::size_t k = 0; k < times.size(); ++k) {
      // A contact without a time is counted rather than stored, and its side is passed over with
      // it, so the later pairs stay aligned.
      if (times[k].is_null()) {
        ++bout.contactsWithoutTime;
        continue;
      }
      if (!times[k].is_number()) throw std::runtime_error(path + ": an initial contact's time is not a number");
      ReferenceContact contact;
      contact.time = seconds(times[k].get<double>());
      // With a null side the contact is kept and its side stays as constructed.
      if (!sides[k].is_null()) contact.side = SideNamed(sides[k].get<std::string>());
      bout.contacts.push_back(contact);
    }
    for (const Json& length : Array(b, "stride_length_m", path)) {
      // A missing length keeps its place as NaN: 1.2, null, 1.3 gives three entries, so positions
      // still match the file.
      bout.strideLengths.push_back(length.is_number() ? length.get<double>()
                                                      : std::numeric_limits<double>::quiet_NaN());
    }
    for (const Json& t : Array(b, "turns", path)) {
      bout.turns.push_back(
          {seconds(Number(t, "start_s", path)), seconds(Number(t, "end_s", path)), Number(t, "angle_deg", path)});
    }
    reference.bouts.push_back(bout);
  }
  const Json& original = At(root, "original_algorithm_results", path);
  // Reads the rate set above from the recording, not fs.
  const auto publishedSeconds = [&](double t) { return SecondsFromMatlabTime(t, reference.sampleRate); };
  for (const Json& s : Array(At(original, "gsd_iluz", path), "sequences", path)) {
    reference.publishedDetectorABouts.emplace_back(publishedSeconds(Number(s, "start_s", path)),
                                                   publishedSeconds(Number(s, "end_s", path)));
  }
  // The library's default object type iterates in sorted key order, so the algorithms come out
  // alphabetically whatever their order in the file.
  for (const auto& [key, result] : original.items()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (key.rfind("icd_", 0) != 0) continue;
    PublishedContacts contacts;
    contacts.algorithm = key;
    // The contacts of all sequences are joined into one list. Null times are dropped without being
    // counted, and an algorithm that found nothing still gets an entry with no times.
    for (const Json& s : Array(result, "sequences", path)) {
      for (const Json& t : Array(s, "initial_contacts_s", path)) {
        if (t.is_null()) continue;
        if (!t.is_number()) throw std::runtime_error(path + ": a published contact's time is not a number");
        contacts.times.push_back(publishedSeconds(t.get<double>()));
      }
    }
    reference.publishedContacts.push_back(contacts);
  }
  return reference;
}

}  // namespace qumo::testing

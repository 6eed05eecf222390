#include "application/run/standard_error_filter.h"

#include <atomic>
#include <cctype>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string_view>

#include "application/run/held_standard_error.h"
#include "foundation/log.h"

namespace qumo {

// Every line, held or not, is assembled in the held text until it ends, so
// that a signal that ends the process writes out a part line too.
class StandardErrorFilter::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::streambuf* original) : original_(original) { StartHeldStandardError(); }

  std::streambuf* Original() const { return original_; }

  void Hold() {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    holding_ = !boundPassed_;
  }

  void ReportFirst(const std::string& report) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    std::size_t held = 0;
    if (WriteHeldTextBetween(report, {}, held)) {
      // The part line's start is out: its rest follows as it comes.
      passingLine_ = passingLine_ || held > lineStart_;
    } else {
      Write(report);
    }
    lineStart_ = 0;
    holding_ = false;
  }

  // The held lines and the part line, when the filter ends.
  void WriteOutRest() {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    const std::string partLine(HeldTextFrom(lineStart_));
    if (IsDestructorNoise(partLine) && DropHeldTextFrom(lineStart_)) {
      LogNoise(partLine);
    }
    std::size_t held = 0;
    WriteHeldTextBetween({}, {}, held);
    lineStart_ = 0;
  }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    const char text = traits_type::to_char_type(character);
    Put(std::string_view(&text, 1));
    return character;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    Put(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
  }

  int sync() override { return original_->pubsync(); }

 private:
  // A line of one of the C++ interface's destructors: "<Class>::~<Class> - "
  // or "~<Class> - " and the failed call.
  static bool IsDestructorNoise(std::string_view line) {
    const auto nameEnd = [&line](std::size_t from) {
      while (from < line.size() && (std::isalnum(static_cast<unsigned char>(line[from])) != 0 || line[from] == '_')) {
        ++from;
      }
      return from;
    };
    std::size_t at = 0;
    for (std::size_t end = nameEnd(at); end > at && line.compare(end, 2, "::") == 0; end = nameEnd(at)) {
      at = end + 2;
    }
    if (at >= line.size() || line[at] != '~') {
      return false;
    }
    const std::size_t end = nameEnd(at + 1);
    return end > at + 1 && line.compare(end, 3, " - ") == 0;
  }

  static void LogNoise(const std::string& line) {
    QUMO_LOG_DEBUG << "HDF5 interface: " << line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0));
  }

  void Put(std::string_view text) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    while (!text.empty()) {
      const std::size_t newline = text.find('\n');
      const bool lineEnds = newline != std::string_view::npos;
      const std::string_view piece = text.substr(0, lineEnds ? newline + 1 : text.size());
      text.remove_prefix(piece.size());
      if (passingLine_) {
        Write(piece);
        passingLine_ = !lineEnds;
        continue;
      }
      switch (AppendHeldText(piece)) {
        case HeldAppend::kHeld:
          if (lineEnds) {
            JudgeLine();
          }
          break;
        case HeldAppend::kFull:
          // What is held, then this line as it comes: the order stays, and
          // no more memory is taken for it.
          if (std::size_t held = 0; !WriteHeldTextBetween({}, piece, held)) {
            Write(piece);
          }
          lineStart_ = 0;
          passingLine_ = !lineEnds;
          boundPassed_ = boundPassed_ || holding_;
          holding_ = false;
          break;
        case HeldAppend::kWrittenOut:
          // A signal ends the process: what follows goes out as it comes.
          Write(piece);
          break;
      }
    }
  }

  // The line that has just ended, the last of the held text: kept while
  // holding, otherwise taken out and logged when it is the interface's or
  // written. A line on its way out when a signal ends the process is lost,
  // as a write that never came would be; the signals stay unblocked for it,
  // so that a write that cannot go on (a full pipe) does not keep them off.
  void JudgeLine() {
    const std::string_view line = HeldTextFrom(lineStart_);
    const bool noise = IsDestructorNoise(line);
    if (holding_ && !noise) {
      lineStart_ = HeldTextEnd();
      return;
    }
    const std::string taken(line);
    if (!DropHeldTextFrom(lineStart_)) {
      return;
    }
    if (noise) {
      LogNoise(taken);
    } else {
      Write(taken);
    }
  }

  void Write(std::string_view text) {
    original_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    original_->pubsync();
  }

  std::streambuf* original_;
  // Recursive: the log a destructor line goes to may itself write here.
  std::recursive_mutex lock_;
  bool holding_ = false;
  // Where the part line starts in the held text: the held lines lie before.
  std::size_t lineStart_ = 0;
  // The start of the part line is out already: its rest goes straight on.
  bool passingLine_ = false;
  // More was printed while holding than may be held: no more holding.
  bool boundPassed_ = false;
};

namespace {

// std::cerr's own buffer while a filter stands in front of it.
std::atomic<std::streambuf*> filtered{nullptr};

}  // namespace

StandardErrorFilter::StandardErrorFilter() : buffer_(std::make_unique<Buffer>(std::cerr.rdbuf())) {
  filtered.store(buffer_->Original());
  std::cerr.rdbuf(buffer_.get());
}

StandardErrorFilter::~StandardErrorFilter() {
  std::cerr.rdbuf(buffer_->Original());
  filtered.store(nullptr);
  buffer_->WriteOutRest();
}

void ForgetStandardErrorFilterInForkedChild() {
  if (std::streambuf* const original = filtered.exchange(nullptr); original != nullptr) {
    std::cerr.rdbuf(original);
  }
}

void StandardErrorFilter::Hold() { buffer_->Hold(); }

void StandardErrorFilter::ReportFirst(const std::string& report) { buffer_->ReportFirst(report); }

}  // namespace qumo

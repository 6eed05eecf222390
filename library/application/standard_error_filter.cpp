/*
 * Stands between std::cerr and its own buffer and sorts the output line by line. The nested buffer
 * sets no put area, so characters arrive in overflow, singly or through xsputn, and gather in
 * line_ until a newline hands the line to Judge. That sends it to the log, to held_ or to the
 * original buffer. Destruction first restores the original buffer, then writes out what is left.
 */
#include "application/standard_error_filter.h"

#include <cctype>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "foundation/log.h"

namespace qumo {

class StandardErrorFilter::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::streambuf* original) : original_(original) {}

  std::streambuf* Original() const { return original_; }

  void Hold() {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    holding_ = true;
  }

  void ReportFirst(const std::string& report) {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // The report goes out before the held lines; an empty one only flushes. A part line stays in
    // line_ and is judged later, when lines are no longer held.
    Write(report);
    Write(held_);
    held_.clear();
    holding_ = false;
  }

  // The part line and the held lines, when the filter ends.
  void WriteOutRest() {
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    // Judged before held_ is written, because while holding, the part line is appended to held_.
    if (!line_.empty()) {
      const std::string line = std::move(line_);
      line_.clear();
      Judge(line);
    }
    Write(held_);
    held_.clear();
    original_->pubsync();
  }

 protected:
  int_type overflow(int_type character) override {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
      return traits_type::not_eof(character);
    }
    const std::lock_guard<std::recursive_mutex> lock(lock_);
    line_ += traits_type::to_char_type(character);
    if (line_.back() == '\n') {
      // Taken out before Judge: a log that writes to std::cerr re-enters overflow on this thread
      // and must find line_ empty.
      const std::string line = std::move(line_);
      line_.clear();
      Judge(line);
    }
    return character;
  }

  std::streamsize xsputn(const char* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) {
      overflow(traits_type::to_int_type(text[i]));
    }
    return count;
  }

  // Leaves line_ alone, so the flush std::cerr makes after each output does not split a line.
  int sync() override { return original_->pubsync(); }

 private:
  // A line of one of the C++ interface's destructors: "<Class>::~<Class> - "
  // or "~<Class> - " and the failed call.
  static bool IsDestructorNoise(const std::string& line) {
    const auto nameEnd = [&line](std::size_t from) {
      while (from < line.size() && (std::isalnum(static_cast<unsigned char>(line[from])) != 0 || line[from] == '_')) {
        ++from;
      }
      return from;
    };
    std::size_t at = 0;
    // For "DataSet::~DataSet - H5Dclose failed" the first name ends at 7, so at becomes 9, the
    // '~'; the second name ends at 17, where " - " must follow.
    for (std::size_t end = nameEnd(at); end > at && line.compare(end, 2, "::") == 0; end = nameEnd(at)) {
      at = end + 2;
    }
    if (at >= line.size() || line[at] != '~') {
      return false;
    }
    const std::size_t end = nameEnd(at + 1);
    return end > at + 1 && line.compare(end, 3, " - ") == 0;
  }

  void Judge(const std::string& line) {
    if (IsDestructorNoise(line)) {
      QUMO_LOG_DEBUG << "HDF5 interface: " << line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0));
    } else if (holding_) {
      held_ += line;
    } else {
      Write(line);
    }
  }

  void Write(const std::string& text) {
    original_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    original_->pubsync();
  }

  std::streambuf* original_;
  // Recursive: the log a destructor line goes to may itself write here.
  std::recursive_mutex lock_;
  std::string line_;
  std::string held_;
  bool holding_ = false;
};

StandardErrorFilter::StandardErrorFilter() : buffer_(std::make_unique<Buffer>(std::cerr.rdbuf())) {
  std::cerr.rdbuf(buffer_.get());
}

StandardErrorFilter::~StandardErrorFilter() {
  std::cerr.rdbuf(buffer_->Original());
  buffer_->WriteOutRest();
}

void StandardErrorFilter::Hold() { buffer_->Hold(); }

void StandardErrorFilter::ReportFirst(const std::string& report) { buffer_->ReportFirst(report); }

}  // namespace qumo

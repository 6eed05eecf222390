// qumo::Message: the one record and exception for the library's errors and
// warnings. Each carries its code with the code's fixed texts, and the reason
// and function name given where it was raised; it is logged, written into the
// output and details files and finally becomes a program's exit status.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "foundation/message_code.h"

namespace H5 {
class H5File;
}

namespace qumo {

class Message : public std::exception {
 public:
  Message() = default;
  // Configured from the code; an unknown code throws INVALID_OBJECT.
  explicit Message(MessageCode code);
  Message(const Message&) = default;
  Message& operator=(const Message&) = default;
  ~Message() override = default;

  // The user text of the code.
  const char* what() const noexcept override;

  // Resets code and texts (the user text stays until the next Configure).
  void Clear();
  // Sets the code and its built-in and table texts.
  void Configure(MessageCode mc);
  // Sets `message` and `recommendedAction` from the embedded code table.
  void ReadPropertiesFromRegistry();

  int MessageInteger() const;

  // One log line "Message NAME from ORIGINATION because SPECIFIC".
  void LogWarning() const;
  void LogError() const;

  // Stores one occurrence of this message under /Messages/NAME/ in the file;
  // an empty handle writes nothing.
  void WriteToHDF(std::shared_ptr<H5::H5File> h5file);

  MessageCode code = NO_MESSAGE;
  std::string name;
  std::string message;
  std::string developerMessage;
  std::string genericMessage;
  std::string recommendedAction;
  std::string specificMessage;
  std::string origination;
};

// Whether the tables of the messages' texts are there to configure a
// message from: they are from the moment the library has loaded, not while
// the process is still loading it.
bool MessageTextsAvailable() noexcept;

// The library's one raiser. Configures a message of `code` from `functionName`
// and `text` ("Assertion check failed." when empty), logs it at error level,
// writes it to the details file and then the output file (empty handles are
// skipped) and throws it. Every failure of the library goes through here or
// through AssertCondition, so the argument order is the same everywhere:
// function name, files, code, text.
[[noreturn]] void Raise(std::string functionName, std::shared_ptr<H5::H5File> outputFile,
                        std::shared_ptr<H5::H5File> detailsFile, MessageCode code, std::string text);
// The same without files: the message is logged and thrown only.
[[noreturn]] void Raise(std::string functionName, MessageCode code, std::string text);

// The library's one warning: configures a message of `code` from
// `functionName` and `text`, logs it at warning level, writes it to the details
// file and then the output file (empty handles are skipped) and returns, so
// that processing goes on. Same argument order as Raise.
void Warn(std::string functionName, std::shared_ptr<H5::H5File> outputFile, std::shared_ptr<H5::H5File> detailsFile,
          MessageCode code, std::string text);

// The library's assertion. When `condition` is false it configures a message
// of `code` from `functionName` and `text` ("Assertion check failed." when
// empty), logs it, writes it to the details file and then the output file
// (empty handles are skipped) and throws it.
void AssertCondition(bool condition, std::string functionName, std::shared_ptr<H5::H5File> outputFile,
                     std::shared_ptr<H5::H5File> detailsFile, MessageCode code, std::string text = "");
// The assertion without files: logs and throws only.
void AssertCondition(bool condition, std::string functionName, MessageCode code, std::string text = "");

// Writes every code with its built-in developer and generic texts as a
// tab-separated table. Throws INVALID_ARGUMENT when the file cannot be written.
void WriteCodeTable(std::string filePath);

}  // namespace qumo

/*
 * Builds messages from a code and passes them on as log lines, file records and exceptions. The
 * fixed texts come from an embedded table, parsed at the first message that needs it and shared
 * from then on. Configure must run before a message is logged or written, since it clears every
 * field but the user text and supplies the name both use; the raisers therefore add origin and
 * reason after it. Failed assertions go through Raise, and Configure itself asserts, so raising
 * can configure a second message.
 */
#include "foundation/message.h"

#include <map>
#include <sstream>

#include "foundation/log.h"
#include "foundation/memory_exhaustion.h"
#include "foundation/resources.h"

namespace qumo {
namespace {

struct BuiltInTexts {
  std::string name;
  std::string developerMessage;
  std::string genericMessage;
};

// Name, developer title and generic explanation of each code, in code order,
// from the embedded tab-separated table (one line per code 1 to 54).
const std::map<int, BuiltInTexts>& BuiltInTable() {
  static const std::map<int, BuiltInTexts> table = [] {
    std::map<int, BuiltInTexts> parsed;
    std::istringstream lines{std::string(resources::Get("message_builtin_texts.tsv"))};
    std::string line;
    // The code is the line's position, counted from 1: the third line becomes code 3. An empty
    // line uses up a number too, so removing or reordering lines shifts the texts of the codes
    // after it.
    int code = 1;
    while (std::getline(lines, line)) {
      std::istringstream cells(line);
      BuiltInTexts texts;
      // A missing cell only leaves its text empty: a line with two cells gives an empty
      // genericMessage, which does not make the stream bad and is caught by Configure's
      // assertions.
      std::getline(cells, texts.name, '\t');
      std::getline(cells, texts.developerMessage, '\t');
      std::getline(cells, texts.genericMessage, '\t');
      ThrowIfStreamWentBad(cells);
      parsed[code++] = texts;
    }
    // A table cut short where memory ran out would leave every later message
    // without its texts, and raising that lack needs a message again: left
    // uninitialised instead, it is parsed again at the next message.
    ThrowIfStreamWentBad(lines);
    return parsed;
  }();
  return table;
}

}  // namespace

int GetMessageInteger(MessageCode code) { return static_cast<int>(code); }

bool MessageTextsAvailable() noexcept {
  // Looks only for the presence of both tables and parses neither; Configure needs the two of
  // them.
  return resources::Embedded("message_builtin_texts.tsv") && resources::Embedded("message_code_table.tsv");
}

Message::Message(MessageCode code) { Configure(code); }

const char* Message::what() const noexcept { return message.c_str(); }

void Message::Clear() {
  code = NO_MESSAGE;
  name.clear();
  developerMessage.clear();
  genericMessage.clear();
  recommendedAction.clear();
  specificMessage.clear();
  origination.clear();
}

void Message::Configure(MessageCode mc) {
  Clear();
  code = mc;
  // NO_MESSAGE has no texts to find, so it leaves before the assertions that would refuse it.
  if (code == NO_MESSAGE) {
    return;
  }
  const auto& table = BuiltInTable();
  const auto found = table.find(GetMessageInteger(code));
  if (found != table.end()) {
    name = found->second.name;
    developerMessage = found->second.developerMessage;
    genericMessage = found->second.genericMessage;
  }
  ReadPropertiesFromRegistry();

  static const std::string kFunctionName = "void qumo::Message::Configure(MessageCode mc)";
  // A code beyond the table, such as 60, was not found above and still has an empty name, so it
  // ends here as INVALID_OBJECT. That code needs complete texts itself, because raising it comes
  // through this method again.
  AssertCondition(!name.empty(), kFunctionName, INVALID_OBJECT, "");
  AssertCondition(!developerMessage.empty(), kFunctionName, INVALID_OBJECT, "");
  AssertCondition(!genericMessage.empty(), kFunctionName, INVALID_OBJECT, "");
}

int Message::MessageInteger() const { return GetMessageInteger(code); }

void Message::LogWarning() const {
  QUMO_LOG_WARNING << "Message " << name << " from " << origination << " because " << specificMessage;
}

void Message::LogError() const {
  QUMO_LOG_ERROR << "Message " << name << " from " << origination << " because " << specificMessage;
}

void Raise(std::string functionName, std::shared_ptr<H5::H5File> outputFile, std::shared_ptr<H5::H5File> detailsFile,
           MessageCode code, std::string text) {
  Message message;
  message.Configure(code);
  message.origination = std::move(functionName);
  message.specificMessage = text.empty() ? "Assertion check failed." : std::move(text);
  // Logged before the files are written, so the reason is on record even if a write throws.
  message.LogError();
  message.WriteToHDF(detailsFile);
  message.WriteToHDF(outputFile);
  throw message;
}

void Raise(std::string functionName, MessageCode code, std::string text) {
  Raise(std::move(functionName), nullptr, nullptr, code, std::move(text));
}

void Warn(std::string functionName, std::shared_ptr<H5::H5File> outputFile, std::shared_ptr<H5::H5File> detailsFile,
          MessageCode code, std::string text) {
  Message warning;
  warning.Configure(code);
  warning.origination = std::move(functionName);
  // Unlike in Raise, an empty text stays empty.
  warning.specificMessage = std::move(text);
  warning.LogWarning();
  warning.WriteToHDF(detailsFile);
  warning.WriteToHDF(outputFile);
}

// The strings are taken by value, so callers pay for building them even when the condition holds.
void AssertCondition(bool condition, std::string functionName, std::shared_ptr<H5::H5File> outputFile,
                     std::shared_ptr<H5::H5File> detailsFile, MessageCode code, std::string text) {
  if (!condition) {
    Raise(std::move(functionName), std::move(outputFile), std::move(detailsFile), code, std::move(text));
  }
}

void AssertCondition(bool condition, std::string functionName, MessageCode code, std::string text) {
  if (!condition) {
    Raise(std::move(functionName), nullptr, nullptr, code, std::move(text));
  }
}

}  // namespace qumo

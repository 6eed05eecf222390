// The README's links within itself: every "](#anchor)" must name one of its
// headings as GitHub anchors it, or the contents list and the cross
// references lead nowhere, which nothing else would notice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/whole_file.h"

namespace qumo {
namespace {

// GitHub's anchor of a heading's text: lower case, spaces to hyphens, every
// other character but letters, digits, "-" and "_" dropped (the backticks of
// code among them). Bytes beyond ASCII are kept, as GitHub keeps letters
// beyond ASCII; its dropping of punctuation beyond ASCII is not followed, so
// such a heading fails the check rather than passing it wrongly.
std::string AnchorOfHeading(const std::string& heading) {
  std::string anchor;
  for (const char c : heading) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ') {
      anchor += '-';
    } else if (std::isalnum(byte) || c == '-' || c == '_' || byte >= 0x80) {
      anchor += static_cast<char>(std::tolower(byte));
    }
  }
  return anchor;
}

// The anchors of the headings of `markdown` ("#" to "######" at the start of
// a line outside fenced blocks); a repeated one gets "-1", "-2", ...
std::set<std::string> HeadingAnchors(const std::string& markdown) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  bool fenced = false;
  for (std::size_t start = 0; start < markdown.size();) {
    const std::size_t end = std::min(markdown.find('\n', start), markdown.size());
    const std::string line = markdown.substr(start, end - start);
    start = end + 1;
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    const std::size_t level = line.find_first_not_of('#');
    if (fenced || level == 0 || level > 6 || level == std::string::npos || line[level] != ' ') {
      continue;
    }
    std::string text = line.substr(level + 1);
    // A closing sequence of "#" belongs to the markup, not to the text.
    const std::size_t last = text.find_last_not_of("# ");
    text = last == std::string::npos ? "" : text.substr(0, last + 1);
    const std::string anchor = AnchorOfHeading(text);
    const int repeats = seen[anchor]++;
    anchors.insert(repeats == 0 ? anchor : anchor + "-" + std::to_string(repeats));
  }
  return anchors;
}

// The targets of the links of `markdown` within itself, "](#target)".
std::vector<std::string> InPageLinks(const std::string& markdown) {
  std::vector<std::string> targets;
  for (std::size_t at = markdown.find("](#"); at != std::string::npos; at = markdown.find("](#", at + 1)) {
    const std::size_t close = markdown.find(')', at);
    targets.push_back(markdown.substr(at + 3, close - at - 3));
  }
  return targets;
}

// The links of `markdown` within itself that name none of its headings.
std::vector<std::string> BrokenInPageLinks(const std::string& markdown) {
  const std::set<std::string> anchors = HeadingAnchors(markdown);
  std::vector<std::string> broken;
  for (const std::string& target : InPageLinks(markdown)) {
    if (anchors.count(target) == 0) {
      broken.push_back(target);
    }
  }
  return broken;
}

TEST(ReadmeLinks, EveryLinkWithinTheReadmeNamesOneOfItsHeadings) {
  const std::string readme = testing::ReadWholeFile(QUMO_README);
  // The contents list alone holds more than twenty.
  ASSERT_GE(InPageLinks(readme).size(), 20u);
  EXPECT_EQ(BrokenInPageLinks(readme), std::vector<std::string>{});
}

// The anchors as GitHub makes them, on headings such as the README's, and
// the links that name none of them.
TEST(ReadmeLinks, AnchorsAreMadeAsGitHubMakesThem) {
  struct Case {
    std::string markdown;
    std::set<std::string> anchors;
    std::vector<std::string> broken;
  };
  const Case cases[] = {
      {"## Using the library from C++\n", {"using-the-library-from-c"}, {}},
      {"### The day reports: PassiveDayReport and ContinuousDayReport\n",
       {"the-day-reports-passivedayreport-and-continuousdayreport"},
       {}},
      {"### `--help` and `-x`, status 48 ##\n", {"--help-and--x-status-48"}, {}},
      {"## Input\n### Input\n#### Input\n", {"input", "input-1", "input-2"}, {}},
      {"```sh\n# install\n```\n#not a heading\n####### nor this\n", {}, {}},
      {"## Exit statuses\nsee [the table](#exit-statuses), [this](#exit-status) and [that](#Exit-statuses)\n",
       {"exit-statuses"},
       {"exit-status", "Exit-statuses"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    EXPECT_EQ(HeadingAnchors(c.markdown), c.anchors);
    EXPECT_EQ(BrokenInPageLinks(c.markdown), c.broken);
  }
}

}  // namespace
}  // namespace qumo

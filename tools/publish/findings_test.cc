/*
 * Tests FindingList by adding findings in order and comparing the messages that Take gives for
 * three checked platforms. Of builds errors of one kind, so that the table's cases differ only in
 * the fields they set. A second test adds to a list that Take has emptied.
 */
#include "publish/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolen::publish {
namespace {

// Goes through SiteFinding, so update and archive stay empty and names_platforms keeps its default
// of true.
Finding Of(const std::string& message, std::vector<std::string> platforms,
           int line = 0) {
  Finding finding = SiteFinding(true, "no-run", message);
  finding.platforms = std::move(platforms);
  finding.line = line;
  return finding;
}

std::vector<std::string> Messages(const std::vector<Finding>& findings) {
  std::vector<std::string> messages;
  for (const Finding& finding : findings) messages.push_back(finding.message);
  return messages;
}

// Take compares the number of labels as well as the labels: three labels of which one is not
// listed here must still be named.
const std::vector<std::string> kChecked = {"Win32/x86", "Linux/x86_64",
                                           "Linux/arm64"};

// One finding per thing found, naming its platforms when they are not all
// of those checked, in the order they were first found.
TEST(FindingListTest, GivesEachFindingOnceNamingItsPlatforms) {
  struct Case {
    const char* what;
    std::vector<Finding> added;
    std::vector<std::string> messages;
  };
  // The same message and platform as the error it is added with, so that only the error flag can
  // keep the two apart.
  Finding warning = Of("a", {"Win32/x86"});
  warning.error = false;
  Finding everywhere = Of("a", {"Win32/x86"});
  everywhere.names_platforms = false;
  const Case cases[] = {
      {"one platform", {Of("a", {"Linux/arm64"})}, {"a (Linux/arm64)"}},
      {"all checked platforms",
       {Of("a", {"Win32/x86"}), Of("a", {"Linux/x86_64"}),
        Of("a", {"Linux/arm64"})},
       {"a"}},
      {"platforms in the order found, each once",
       {Of("a", {"Linux/arm64"}), Of("a", {"Win32/x86", "Linux/arm64"}),
        Of("a", {"Linux/arm64"})},
       {"a (Linux/arm64, Win32/x86)"}},
      {"a tag of lines for other platforms is never all checked",
       {Of("a", {"Win32/x86", "Linux/x86_64", "other platforms"})},
       {"a (Win32/x86, Linux/x86_64, other platforms)"}},
      {"the site itself", {Of("a", {})}, {"a"}},
      {"refused whichever platform installs it", {everywhere}, {"a"}},
      {"different lines stay apart",
       {Of("a", {"Win32/x86"}, 1), Of("a", {"Linux/arm64"}, 2)},
       {"a (Win32/x86)", "a (Linux/arm64)"}},
      {"a warning and an error stay apart",
       {Of("a", {"Win32/x86"}), warning},
       {"a (Win32/x86)", "a (Win32/x86)"}},
      {"first found first",
       {Of("b", {"Win32/x86"}), Of("a", {"Win32/x86"}),
        Of("b", {"Linux/arm64"})},
       {"b (Win32/x86, Linux/arm64)", "a (Win32/x86)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FindingList list;
    for (const Finding& finding : c.added) list.Add(finding);
    EXPECT_EQ(Messages(list.Take(kChecked)), c.messages);
    // A second Take on the same list shows that the first one kept nothing.
    EXPECT_TRUE(list.Take(kChecked).empty()) << "Take leaves the list empty";
  }
}

// Were the index to outlive Take, the second Add would find the old key and a position in a vector
// that is now empty.
TEST(FindingListTest, AFindingAddedAfterTakeIsNew) {
  FindingList list;
  list.Add(Of("a", {"Win32/x86"}));
  list.Take(kChecked);
  list.Add(Of("a", {"Linux/arm64"}));
  const std::vector<Finding> taken = list.Take(kChecked);
  // Stops the test here on a wrong count, since taken[0] must exist for the next line.
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].platforms, std::vector<std::string>{"Linux/arm64"});
}

}  // namespace
}  // namespace tarvolen::publish

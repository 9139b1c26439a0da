/*
 * Checks no_proxy parsing, host matching and the absolute request target on plain strings, with no
 * network involved.
 */
#include "net/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvolen {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NoProxyTest, ListsAreSplitAtCommas) {
  // One input covers the parser's steps: blanks and a tab around entries, a leading dot, and an
  // empty entry between two commas.
  EXPECT_THAT(ParseNoProxy(" a.example , .b.example,,*\t"),
              ElementsAre("a.example", "b.example", "*"));
  EXPECT_THAT(ParseNoProxy(""), IsEmpty());
  EXPECT_THAT(ParseNoProxy(" , "), IsEmpty());
}

TEST(NoProxyTest, AnEntryMatchesItsHostAndSubdomains) {
  struct Case {
    const char* no_proxy;
    const char* host;
    bool exempt;
  } cases[] = {
      {"example.org", "example.org", true},
      {"example.org", "update1.example.org", true},
      {"example.org", "a.b.example.org", true},
      {".example.org", "update1.example.org", true},
      {".example.org", "example.org", true},
      {"example.org", "badexample.org", false},
      {"example.org", "example.org.evil", false},
      {"example.org", "org", false},
      {"Example.ORG", "UPDATE1.example.org", true},
      {"*", "anything.example", true},
      {"a.example,b.example", "x.b.example", true},
      {"a.example,b.example", "c.example", false},
      {"192.0.2.10", "192.0.2.10", true},
      {"2.10", "192.0.2.10", true},  // a suffix by labels, as for names
      {"", "example.org", false},
  };
  for (const Case& c : cases) {
    // The list goes through ParseNoProxy first, so the ".example.org" rows depend on the dot being
    // dropped there, and the "" row on an empty list exempting nothing.
    EXPECT_EQ(ProxyExempts(ParseNoProxy(c.no_proxy), c.host), c.exempt)
        << c.no_proxy << " / " << c.host;
  }
}

TEST(AbsoluteTargetTest, ThePortIsNamedOnlyWhenItIsNot80) {
  EXPECT_EQ(AbsoluteTarget("update1.example", 80, "/patches/a.qar"),
            "http://update1.example/patches/a.qar");
  EXPECT_EQ(AbsoluteTarget("update1.example", 8080, "/"),
            "http://update1.example:8080/");
  // An empty path adds nothing, not even a "/", so the target ends at the port.
  EXPECT_EQ(AbsoluteTarget("192.0.2.10", 1, ""), "http://192.0.2.10:1");
}

}  // namespace
}  // namespace tarvolen

/*
 * Runs the command-file lint on small inputs and compares every finding, flattened to one string,
 * with the exact text expected. Two paths are covered. Lint writes a tarvolen.lc, builds the known
 * keywords from a platform list and collects the warnings on its lines, while the last test fills
 * LauncherReading values by hand and passes them to AddReadingFindings, with no file involved.
 * Whole vectors are compared, so a finding that is extra, missing or out of order fails a case, as
 * does any change to a message's wording.
 */
#include "publish/command_file_lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fakes.h"

namespace tarvolen::publish {
namespace {

using testing::ScopedTempDir;
using testing::WriteFileOrDie;

// "kind line: message" for each finding.
std::vector<std::string> Lines(std::vector<Finding> findings) {
  std::vector<std::string> lines;
  for (const Finding& finding : findings) {
    // Severity is part of the string, so an error that turns into a warning fails too. Findings
    // about a whole reading have no line of their own and show as 0, as in "error no-run 0: ...".
    lines.push_back(std::string(finding.error ? "error " : "warning ") +
                    finding.kind + " " + std::to_string(finding.line) + ": " +
                    finding.message);
  }
  return lines;
}

// The path is relative and the same on each call, so a test creates its ScopedTempDir first, and
// one directory serves all the cases of a loop.
std::vector<std::string> Lint(const std::string& text,
                              const std::vector<PlatformIdentity>& platforms) {
  WriteFileOrDie("tarvolen.lc", text);
  FindingList findings;
  LintCommandFileLines("tarvolen.lc", KnownKeywords(platforms), findings);
  return Lines(findings.Take({}));
}

TEST(CommandFileLintTest, WarnsOfLinesNoLauncherReadsAsWritten) {
  ScopedTempDir dir;
  struct Case {
    std::string text;
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"server a.example:8080/game/\nrun game\nlinux-arm64-update base\n", {}},
      // One command file serves every platform's launchers.
      {"macosx-x86_64-update base\nwin32-x86_64-update base\n", {}},
      {"; sever\n\n   \nsever a.example\n",
       {"warning unknown-keyword 4: tarvolen.lc line 4: unknown keyword "
        "sever, which every launcher ignores (closest known: server)"}},
      // The keyword as written; the rest of the line is not looked at.
      {"SERVR a.example:x b\n",
       {"warning unknown-keyword 1: tarvolen.lc line 1: unknown keyword "
        "SERVR, which every launcher ignores (closest known: server)"}},
      {"sever a\nsever a\n",
       {"warning unknown-keyword 1: tarvolen.lc line 1: unknown keyword "
        "sever, which every launcher ignores (closest known: server)",
        "warning unknown-keyword 2: tarvolen.lc line 2: unknown keyword "
        "sever, which every launcher ignores (closest known: server)"}},
      {"run game --windowed  now\n",
       {"warning extra-words 1: tarvolen.lc line 1: a launcher takes only "
        "one word after run (game) and ignores the rest: --windowed  now"}},
      {"Server a.example:80x/game/\n",
       {"warning bad-server 1: tarvolen.lc line 1: the port of server "
        "a.example:80x/game/ is not a number; a launcher reads only its "
        "leading digits"}},
      {"server-fallback a.example:/game/\n",
       {"warning bad-server 1: tarvolen.lc line 1: the port of "
        "server-fallback a.example:/game/ is not a number; a launcher reads "
        "only its leading digits"}},
      // A colon after the path is no port.
      {"server a.example/game:x\nserver a.example\nserver a.example:80\n", {}},
      {"server a.example:x/ b\n",
       {"warning extra-words 1: tarvolen.lc line 1: a launcher takes only "
        "one word after server (a.example:x/) and ignores the rest: b",
        "warning bad-server 1: tarvolen.lc line 1: the port of server "
        "a.example:x/ is not a number; a launcher reads only its leading "
        "digits"}},
      // Only a server line has a port.
      {"run a.example:x\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Lint(c.text, DefaultPlatforms()), c.findings);
  }
}

// The platforms checked count beside those of every launcher build.
TEST(CommandFileLintTest, KnowsTheKeywordsOfTheCheckedPlatforms) {
  ScopedTempDir dir;
  const std::string text = "beos-ppc-update base\n";
  // The same text is linted twice and only the platform list differs, so the single warning below
  // must come from beos-ppc-update not being known.
  EXPECT_EQ(Lint(text, {{"BeOS", "ppc"}}), std::vector<std::string>{});
  ASSERT_EQ(Lint(text, DefaultPlatforms()).size(), 1u);
}

TEST(CommandFileLintTest, AMissingFileHasNoLines) {
  ScopedTempDir dir;
  FindingList findings;
  LintCommandFileLines("tarvolen.lc", KnownKeywords(DefaultPlatforms()),
                       findings);
  EXPECT_TRUE(findings.Take({}).empty());
}

// The baseline that gives no findings: a run line and one server with a usable port. Cases below
// start from it and spoil one thing, so that what is reported can only come from that change.
LauncherReading Good() {
  LauncherReading reading;
  reading.has_run = true;
  reading.servers.push_back({"a.example", 80, "/"});
  return reading;
}

// What a launcher's reading shows, for the platform it was read for.
TEST(CommandFileLintTest, ReportsWhatEachLaunchersReadingShows) {
  struct Case {
    const char* what;
    LauncherReading reading;
    std::vector<std::string> findings;
  };
  const std::string no_server =
      "error no-server 0: no server line the launcher takes: it stops with "
      "\"Fatal: No servers defined in tarvolen.lc\"";
  std::vector<Case> cases = {{"a good reading", Good(), {}}};
  // Each case is pushed first and then edited through cases.back(), so its edits must stay ahead
  // of the next push_back.
  cases.push_back({"no run line", Good(), {}});
  cases.back().reading.has_run = false;
  cases.back().findings = {
      "error no-run 0: no run line: the launcher updates and then cannot "
      "start the game"};
  // Starts from an empty reading instead of Good(), with no run line and no server, yet only the
  // fatal warning is expected: it silences both no-run and no-server.
  cases.push_back({"a fatal line needs neither run nor server", {}, {}});
  cases.back().reading.fatal = true;
  cases.back().reading.fatal_text = "Closed for the night";
  cases.back().findings = {
      "warning fatal 0: a fatal line ends the launcher before it updates: "
      "Closed for the night"};
  cases.push_back({"a stop needs no server", Good(), {}});
  cases.back().reading.servers.clear();
  // A stop text silences no-server just as a fatal line does. has_run stays true here, so the case
  // tells nothing about no-run.
  cases.back().reading.stop_text = "Too many updates";
  cases.back().findings = {
      "error stopped 0: the launcher stops reading tarvolen.lc: Too many "
      "updates"};
  cases.push_back({"no server", Good(), {no_server}});
  cases.back().reading.servers.clear();
  cases.push_back({"a fallback server is one", Good(), {}});
  cases.back().reading.servers.clear();
  cases.back().reading.fallback_server = "b.example";
  cases.push_back({"refused and unreachable servers", Good(), {}});
  // A leading "Warning: " is dropped from the message, while a problem without it, such as "No
  // host", is passed on whole.
  cases.back().reading.problems = {"Warning: Bad server x:y", "No host"};
  // Added behind the usable a.example, so the list is not empty and no-server stays out. The port
  // 0 finding follows those for the refused servers.
  cases.back().reading.servers.push_back({"c.example", 0, "/"});
  cases.back().findings = {
      "error bad-server 0: a launcher refuses a server: Bad server x:y",
      "error bad-server 0: a launcher refuses a server: No host",
      "error bad-server 0: server c.example: port 0, which no launcher can "
      "reach"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FindingList findings;
    AddReadingFindings("Linux/arm64", c.reading, findings);
    const std::vector<Finding> taken = findings.Take({"Linux/arm64"});
    EXPECT_EQ(Lines(taken), c.findings);
    for (const Finding& finding : taken) {
      // The label given to AddReadingFindings must be the one platform on each finding.
      EXPECT_EQ(finding.platforms, std::vector<std::string>{"Linux/arm64"});
    }
  }
}

}  // namespace
}  // namespace tarvolen::publish

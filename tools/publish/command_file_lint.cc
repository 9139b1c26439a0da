/*
 * Turns what is odd in a site's command file into findings, from two sides. LintCommandFileLines
 * goes over the raw lines, whichever platform they are for, against a keyword list such as
 * KnownKeywords builds, and gives its findings a line number. AddReadingFindings judges what one
 * launcher made of the file and marks its findings with that launcher's label instead. The line
 * findings are warnings; those of a reading are errors, except for a fatal line.
 */
#include "publish/command_file_lint.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "commands/command_file.h"
#include "platform/files.h"
#include "publish/distinct_list.h"
#include "publish/keyword_hints.h"
#include "util/text.h"

namespace tarvolen::publish {

namespace {

constexpr char kCommandFile[] = "tarvolen.lc";

Finding LineFinding(const char* kind, std::string message, int line) {
  Finding finding = SiteFinding(false, kind, std::move(message));
  finding.line = line;
  return finding;
}

// Whether the port of a server line's argument ("host:port/path"), when it
// has one, is all digits.
bool PortIsDigits(const std::string& argument) {
  // The first of the two signs decides: in "h/a:b" the slash comes first, so the colon belongs to
  // the path and there is no port.
  const size_t colon = argument.find_first_of(":/");
  if (colon == std::string::npos || argument[colon] != ':') return true;
  // With no slash `slash` is npos, the count stays huge and substr stops at the end: "h:80" gives
  // "80". "h:8x/p" gives "8x" and "h:" an empty port, and both fail.
  const size_t slash = argument.find('/', colon);
  const std::string port = argument.substr(colon + 1, slash - colon - 1);
  return !port.empty() && std::all_of(port.begin(), port.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

// The findings of one line of a known or unknown keyword.
void LintLine(const CommandFileLine& line, int number,
              const std::vector<std::string>& known, FindingList& findings) {
  // Compared in lower case, so `known` has to hold lower-case words; the unknown-keyword message
  // shows the keyword as the line has it.
  std::string keyword = line.keyword;
  AsciiLowerInPlace(&keyword);
  const std::string where =
      std::string(kCommandFile) + " line " + std::to_string(number) + ": ";
  if (std::find(known.begin(), known.end(), keyword) == known.end()) {
    const std::string closest = ClosestKeyword(keyword, known);
    findings.Add(LineFinding(
        "unknown-keyword",
        where + "unknown keyword " + line.keyword +
            ", which every launcher ignores" +
            (closest.empty() ? "" : " (closest known: " + closest + ")"),
        number));
    return;
  }
  if (!line.ignored.empty()) {
    findings.Add(LineFinding("extra-words",
                             where + "a launcher takes only one word after " +
                                 line.keyword + " (" + line.argument +
                                 ") and ignores the rest: " + line.ignored,
                             number));
  }
  if ((keyword == "server" || keyword == "server-fallback") &&
      !PortIsDigits(line.argument)) {
    findings.Add(LineFinding(
        "bad-server",
        where + "the port of " + keyword + " " + line.argument +
            " is not a number; a launcher reads only its leading digits",
        number));
  }
}

}  // namespace

std::vector<std::string> KnownKeywords(
    const std::vector<PlatformIdentity>& platforms) {
  std::vector<std::string> known;
  // The words of the platforms asked for come first, then those that only the other known
  // platforms add; a shared word is kept once.
  for (const auto* list : {&platforms, &KnownPlatforms()}) {
    for (const PlatformIdentity& platform : *list) {
      for (std::string& word : CommandFileKeywords(platform.Names())) {
        AppendIfAbsent(std::move(word), &known);
      }
    }
  }
  return known;
}

void LintCommandFileLines(const std::string& path,
                          const std::vector<std::string>& known,
                          FindingList& findings) {
  std::unique_ptr<Files> files = NewNativeFiles();
  std::unique_ptr<File> file = files->Open(path.c_str(), "r");
  if (file == nullptr) return;
  CommandFileLine line;
  // The count steps in the loop head, so lines skipped by `continue` are still counted and the
  // numbers match the file.
  for (int number = 1; ReadCommandFileLine(*file, &line); ++number) {
    if (line.comment || line.keyword.empty()) continue;
    LintLine(line, number, known, findings);
  }
}

void AddReadingFindings(const std::string& label,
                        const LauncherReading& reading, FindingList& findings) {
  auto add = [&](bool error, const char* kind, std::string message) {
    Finding finding = SiteFinding(error, kind, std::move(message));
    finding.platforms = {label};
    findings.Add(std::move(finding));
  };
  if (!reading.stop_text.empty()) {
    add(true, "stopped",
        "the launcher stops reading " + std::string(kCommandFile) + ": " +
            reading.stop_text);
  }
  // A fatal line hides a missing run line, as the launcher would not get that far.
  if (reading.fatal) {
    add(false, "fatal",
        "a fatal line ends the launcher before it updates: " +
            reading.fatal_text);
  } else if (!reading.has_run) {
    add(true, "no-run",
        "no run line: the launcher updates and then cannot start the game");
  }
  for (const std::string& problem : reading.problems) {
    std::string text = problem;
    const std::string warning = "Warning: ";
    // Drops the launcher's own prefix, as these are errors here: "Warning: x" becomes "x".
    if (text.compare(0, warning.size(), warning) == 0) {
      text.erase(0, warning.size());
    }
    add(true, "bad-server", "a launcher refuses a server: " + text);
  }
  for (const LauncherReading::Server& server : reading.servers) {
    if (server.port != 0) continue;
    add(true, "bad-server",
        "server " + server.host + ": port 0, which no launcher can reach");
  }
  // Held back when a stop or a fatal line cut the reading short, as server lines after it may not
  // have been reached. A fallback server alone is enough to pass.
  if (!reading.fatal && reading.stop_text.empty() && reading.servers.empty() &&
      reading.fallback_server.empty()) {
    add(true, "no-server",
        "no server line the launcher takes: it stops with \"Fatal: No "
        "servers defined in " +
            std::string(kCommandFile) + "\"");
  }
}

}  // namespace tarvolen::publish

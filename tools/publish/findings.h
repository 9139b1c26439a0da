#ifndef TARVOLEN_TOOLS_PUBLISH_FINDINGS_H_
#define TARVOLEN_TOOLS_PUBLISH_FINDINGS_H_

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvolen::publish {

// One thing check found. `kind` is a stable word for scripts:
//   unknown-keyword, extra-words, no-run, no-server, bad-server, fatal,
//   stopped, no-command-file,
//   missing-archive, bad-checksum, wrong-key, shared-archive,
//   unreadable-archive, bad-index, entry-name, manifest.
struct Finding {
  bool error = true;  // else a warning
  std::string kind;
  std::string message;  // one line, without a line end
  // The platforms it concerns (labels), empty when it concerns the site.
  std::vector<std::string> platforms;
  std::string update;   // empty when it concerns no one update
  std::string archive;  // file name, empty when none
  int line = 0;         // the command file's line, 0 when none
  // Whether the text names the platforms (when they are not all checked);
  // not for what is wrong whichever platform installs it.
  bool names_platforms = true;
};

// A finding of the site as a whole: no platforms, update, archive or line.
Finding SiteFinding(bool error, const char* kind, std::string message);

// The findings of one check, each once: a finding that is already held
// (the same in all but its platforms) gains the platforms of the new one,
// so that what holds for several platforms is given once, naming them.
// Findings keep the order in which they were first added.
class FindingList {
 public:
  // Takes time in the size of `finding`, not in the number held.
  void Add(Finding finding);

  // The findings, each naming its platforms at the end of its message
  // (" (Win32/x86, Linux/arm64)") when it names platforms and they are not
  // all of `checked`. Leaves the list empty.
  std::vector<Finding> Take(const std::vector<std::string>& checked);

 private:
  std::vector<Finding> held_;
  std::unordered_map<std::string, size_t> index_;  // into held_
};

}  // namespace tarvolen::publish

#endif  // TARVOLEN_TOOLS_PUBLISH_FINDINGS_H_

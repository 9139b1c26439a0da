#ifndef TARVOLEN_UTIL_OWN_FILES_H_
#define TARVOLEN_UTIL_OWN_FILES_H_

#include <string>
#include <string_view>
#include <vector>

namespace tarvolen {

// The launcher's own files at the top of the game folder, which what a site
// says (an archive entry, a delete directive) may not name. Always: the log,
// the command files, the manifests, the serial states, the installed record
// and the player's settings (util/own_file_names.h); besides them the names
// below, and "TMP" followed by any of these or by an archive file name
// (qar, 40 hex digits, .qar), the launcher's temporary files.
struct OwnFiles {
  // File names of the launcher's executable: the one running (from the
  // platform layer; none when unknown), or for the publisher the names the
  // launcher ships as.
  std::vector<std::string> executables;
  // The archive being extracted, with its block index and its kept index
  // (the archive's name followed by ".blocks" or ".kept"); empty outside an
  // extraction.
  std::string archive;
  // Whether an archive entry may replace the executable (deletes never
  // may): so in the incremental install mode, which replaces files through
  // a rename, so that the running launcher goes on and the new one runs
  // from the next start.
  bool entries_may_replace_executable = false;
  // Whether the names a replaced program is set aside under
  // (SetAsideFileName) are own files too: so in the incremental install
  // mode, the one that sets programs aside.
  bool set_aside_names = false;
  // Whether the names the replacements' temporary files take
  // (IsReplacementTemporaryName) are own files too, in every folder: so in
  // the incremental install mode, whose runs remove those files an earlier
  // run left behind.
  bool replacement_temporaries = false;
};

// What a site does with a name.
enum class OwnFileUse { kEntry, kDelete };

// True when `path`, read as a name relative to the game folder ("/" and "\"
// separate components; "." and empty components stand for nothing), is one
// of `own` files, compared without regard to letter case. Text only.
bool NamesOwnFile(const OwnFiles& own, OwnFileUse use, std::string_view path);

// True when `name`, a file name without folders, is one the launcher's
// temporary files of a replacement take (CreateOptions::replace_on_close),
// or of a file it writes in place of an own file it cannot clear: "tvl",
// one to eight hexadecimal digits, ".tmp", without regard to letter case.
bool IsReplacementTemporaryName(std::string_view name);

// True when `path`, read as NamesOwnFile reads it, names at the top of the
// game folder a file the launcher writes itself and reads back in a later
// run: the log, the main command file, the manifests, the serial states,
// the installed record, an archive file, its block index or its kept
// index (".kept"), "TMP" followed
// by any of them, or a name of IsReplacementTemporaryName; not the files
// only a player or a developer writes (the settings, "developer.lc",
// "alteredclient.lc"). Sets `*name` to the name as `path` spells it, less
// the folder parts that stand for nothing. Text only.
bool NamesWorkingFile(std::string_view path, std::string* name);

// How many programs can stand set aside at once, and the name of each
// slot at the top of the game folder: "tarvolen.old.0" to
// "tarvolen.old.15". A Windows program that runs cannot be replaced but can
// be renamed; the Win32 layer renames it to the first free slot when an
// entry replaces it, and a later start deletes what has stopped running.
inline constexpr int kSetAsideFileSlots = 16;
std::string SetAsideFileName(int slot);

// The executable names the launcher ships as, for the publisher, which
// cannot know what a player's launcher is called.
OwnFiles ShippedOwnFiles();

}  // namespace tarvolen

#endif  // TARVOLEN_UTIL_OWN_FILES_H_

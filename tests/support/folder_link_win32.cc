/*
 * Makes and removes folder links through the Windows API, or under Wine by running ln and rm on
 * the Unix side. The Wine path translates both names to Unix paths first, and judges success by
 * whether the link appears or vanishes as Windows calls see it.
 */
#include "tests/support/folder_link.h"

#include <windows.h>

#include <filesystem>

#include "tests/support/wine.h"

namespace tarvolen::testing {

namespace {

std::string Utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

bool MakeFolderLink(const std::string& target, const std::string& link,
                    std::string* error) {
  // Made absolute because a relative target would be resolved from the link's folder, not from the
  // working directory.
  std::filesystem::path target_path = std::filesystem::absolute(target);
  std::filesystem::path link_path = std::filesystem::absolute(link);
  if (!UnderWine()) {
    if (CreateSymbolicLinkW(link_path.c_str(), target_path.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY |
                                SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
      return true;
    }
    *error = "CreateSymbolicLinkW failed: " + std::to_string(GetLastError());
    return false;
  }
  std::string unix_target = UnixPath(target_path.wstring());
  // Only the parent is translated, as the link does not exist yet; its own name is joined on
  // below.
  std::string unix_folder = UnixPath(link_path.parent_path().wstring());
  if (unix_target.empty() || unix_folder.empty()) {
    *error = "no Unix path for " + target + " or " + link;
    return false;
  }
  std::string unix_link = unix_folder + "/" + Utf8(link_path.filename());
  std::wstring made = link_path.wstring();
  if (!RunUnixCommand(
          "ln -s " + ShellWord(unix_target) + " " + ShellWord(unix_link), [&] {
            return GetFileAttributesW(made.c_str()) != INVALID_FILE_ATTRIBUTES;
          })) {
    *error = "ln -s " + unix_target + " " + unix_link + " did not appear";
    return false;
  }
  return true;
}

bool RemoveFolderLink(const std::string& link) {
  std::filesystem::path link_path = std::filesystem::absolute(link);
  std::wstring gone = link_path.wstring();
  // On a directory link this removes the link and leaves the target's contents alone.
  if (!UnderWine()) return RemoveDirectoryW(gone.c_str()) != 0;
  std::string unix_link = UnixPath(gone);
  return !unix_link.empty() &&
         RunUnixCommand("rm -f " + ShellWord(unix_link), [&] {
           return GetFileAttributesW(gone.c_str()) == INVALID_FILE_ATTRIBUTES;
         });
}

}  // namespace tarvolen::testing

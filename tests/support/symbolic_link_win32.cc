/*
 * Makes and removes symbolic links in two ways, chosen by UnderWine() on each call. On Windows the
 * Win32 functions do it directly. Under Wine both paths are turned into Unix paths and a shell
 * command does the work, with Seen telling through the Win32 view when its effect has arrived.
 */
#include "tests/support/symbolic_link.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

#include "tests/support/wine.h"

namespace tarvolen::testing {

namespace {

std::string Utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool Seen(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

::testing::AssertionResult MakeSymbolicLink(const std::string& target,
                                            const std::string& link) {
  std::error_code error;
  std::filesystem::path target_path =
      std::filesystem::absolute(target, error).lexically_normal();
  std::filesystem::path link_path =
      std::filesystem::absolute(link, error).lexically_normal();
  if (error) {
    return ::testing::AssertionFailure()
           << "no absolute path for " << target << " or " << link;
  }
  if (!UnderWine()) {
    // Lets an account without administrator rights make links when Windows is in developer mode.
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // Windows keeps file links and folder links apart, so the kind must be given when the link is
    // made.
    if (std::filesystem::is_directory(target_path, error)) {
      flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    }
    if (CreateSymbolicLinkW(link_path.c_str(), target_path.c_str(), flags)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "CreateSymbolicLinkW failed: " << GetLastError();
  }
  std::string unix_target = UnixPath(target_path.wstring());
  // The link does not exist yet, so its folder is converted and the file name added after it.
  std::string unix_folder = UnixPath(link_path.parent_path().wstring());
  if (unix_target.empty() || unix_folder.empty()) {
    return ::testing::AssertionFailure()
           << "no Unix path for " << target << " or " << link;
  }
  std::string unix_link = unix_folder + "/" + Utf8(link_path.filename());
  std::wstring made = link_path.wstring();
  // The exit status of `ln` is not known here; the link becoming visible is what counts as
  // success.
  if (!RunUnixCommand(
          "ln -s " + ShellWord(unix_target) + " " + ShellWord(unix_link),
          [&] { return Seen(made); })) {
    return ::testing::AssertionFailure()
           << "ln -s " << unix_target << " " << unix_link << " did not appear";
  }
  return ::testing::AssertionSuccess();
}

bool RemoveSymbolicLink(const std::string& link) {
  std::wstring gone = std::filesystem::absolute(link).wstring();
  if (!UnderWine()) {
    // These are the attributes of the link itself. A folder link has the directory bit and must go
    // by RemoveDirectoryW, which takes the link and leaves the folder behind it; a file link goes
    // by DeleteFileW.
    DWORD attributes = GetFileAttributesW(gone.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                ? RemoveDirectoryW(gone.c_str())
                : DeleteFileW(gone.c_str())) != 0;
  }
  std::string unix_link = UnixPath(gone);
  // `rm -f` reports no error for a link that is already gone, and the check then succeeds at once.
  return !unix_link.empty() &&
         RunUnixCommand("rm -f " + ShellWord(unix_link),
                        [&] { return !Seen(gone); });
}

}  // namespace tarvolen::testing

// PathParts and ArchiveLocalName on any name: every part within its
// capacity and taken from the input, and every archive name of the form
// qar + 40 lower-case hex digits + .qar, the same for any letter case.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/archive_name.h"
#include "archive/path_parts.h"
#include "util/text.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsLowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolen;
  // The fuzzer's bytes carry no terminator, so they are copied into a string that supplies one.
  std::string input(reinterpret_cast<const char*>(data), size);
  const char* path = input.c_str();  // up to the first NUL
  // The checks compare against this text, not `input`: for "ab", NUL, "cd" the functions under
  // test see just "ab".
  std::string text = path;

  PathParts parts = SplitPath(path);
  Check(parts.drive.size() <= PathParts::kDriveCapacity);
  Check(parts.directory.size() <= PathParts::kDirectoryCapacity);
  Check(parts.file_name.size() <= PathParts::kFileNameAfterSeparatorCapacity);
  Check(parts.extension.size() <= PathParts::kExtensionCapacity);
  Check(parts.full == text.substr(0, PathParts::kFullCapacity));
  Check(parts.drive.empty() ||
        (parts.drive.size() == 2 &&
         std::isalpha(static_cast<unsigned char>(parts.drive[0])) &&
         parts.drive[1] == ':' && text.compare(0, 2, parts.drive) == 0));
  Check(parts.extension.empty() || parts.extension[0] == '.');
  Check(parts.extension.find('\\') == std::string::npos);
  // An empty part passes, since find returns 0 for an empty string.
  Check(text.find(parts.file_name) != std::string::npos);
  Check(text.find(parts.extension) != std::string::npos);
  Check(parts.directory.empty() ||
        text.find(parts.directory) != std::string::npos);

  // Works on a copy, so that `parts.full` keeps its letter case for the separate lowering below.
  PathParts lowered = parts;
  LowerPathParts(&lowered);
  std::string lower_full = parts.full;
  AsciiLowerInPlace(&lower_full);
  Check(lowered.full == lower_full);

  std::string name = ArchiveLocalName(path);
  // Comes before the checks by position: compare would throw on a name shorter than 43, and the
  // digits are read by index. The digits fill 3 to 42, so the suffix starts at 3 + 40 = 43.
  Check(name.size() == kArchiveLocalNameLength);
  Check(name.compare(0, 3, "qar") == 0);
  Check(name.compare(43, 4, ".qar") == 0);
  for (size_t i = 3; i < 43; ++i) Check(IsLowerHex(name[i]));
  std::string upper = text;
  for (char& c : upper) {
    // Raises ASCII letters alone; bytes above 127 stay the same in both spellings.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Check(ArchiveLocalName(upper.c_str()) == name);

  std::string key = ArchiveKey(path);
  // The key has one character for each one of the path, up to 255: a path of 10 gives 10, one of
  // 300 gives 255.
  Check(key.size() == (text.size() < 255 ? text.size() : 255));
  return 0;
}

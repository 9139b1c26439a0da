#include "util/own_files.h"

#include "util/text.h"

namespace tarvolen {

namespace {

// The same names as the constants of their owners (the log, the command
// files, the trust state); the tests hold them together.
constexpr const char* kFixedNames[] = {
    "tessary.bug",        "tarvolen.lc",       "developer.lc",
    "alteredclient.lc",   "tarvolen.manifest", "tarvolen.serial",
    "tarvolen.installed", "tarvolen.cfg",      "developer.manifest",
    "developer.serial",
};

constexpr char kSetAsidePrefix[] = "tarvolen.old.";
constexpr char kTemporaryPrefix[] = "tmp";
constexpr char kBlockIndexSuffix[] = ".blocks";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLowerHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f');
}

// qar + 40 hex digits + .qar, already lower-cased.
bool IsArchiveFileName(std::string_view name) {
  if (name.size() != 47 || name.substr(0, 3) != "qar" ||
      name.substr(43) != ".qar") {
    return false;
  }
  for (char c : name.substr(3, 40)) {
    if (!IsLowerHexDigit(c)) return false;
  }
  return true;
}

// The only component of `path` that stands for something, lower-cased;
// false when there are more or none.
bool TopLevelName(std::string_view path, std::string* name) {
  name->clear();
  bool found = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      if (found) return false;
      found = true;
      *name = std::string(component);
    }
    start = end + 1;
  }
  AsciiLowerInPlace(name);
  return found;
}

bool EqualsLowered(std::string_view lower, const std::string& name) {
  std::string other = name;
  AsciiLowerInPlace(&other);
  return !other.empty() && lower == other;
}

// True when `name` (lower-cased) is an own file itself, not a temporary one.
bool IsOwnName(const OwnFiles& own, OwnFileUse use, std::string_view name) {
  for (const char* fixed : kFixedNames) {
    if (name == fixed) return true;
  }
  for (int slot = 0; own.set_aside_names && slot < kSetAsideFileSlots; ++slot) {
    if (name == SetAsideFileName(slot)) return true;
  }
  if (use == OwnFileUse::kDelete || !own.entries_may_replace_executable) {
    for (const std::string& executable : own.executables) {
      if (EqualsLowered(name, executable)) return true;
    }
  }
  return !own.archive.empty() &&
         (EqualsLowered(name, own.archive) ||
          EqualsLowered(name, own.archive + kBlockIndexSuffix));
}

}  // namespace

bool NamesOwnFile(const OwnFiles& own, OwnFileUse use, std::string_view path) {
  std::string name;
  if (!TopLevelName(path, &name)) return false;
  if (IsOwnName(own, use, name)) return true;
  if (name.compare(0, 3, kTemporaryPrefix) != 0) return false;
  std::string_view rest = std::string_view(name).substr(3);
  // The temporary files stay the launcher's whatever the install mode.
  OwnFiles all = own;
  all.entries_may_replace_executable = false;
  return IsArchiveFileName(rest) || IsOwnName(all, use, rest);
}

std::string SetAsideFileName(int slot) {
  return kSetAsidePrefix + std::to_string(slot);
}

OwnFiles ShippedOwnFiles() {
  OwnFiles own;
  own.executables = {"tarvolen-launcher.exe", "tarvolen-launcher"};
  return own;
}

}  // namespace tarvolen

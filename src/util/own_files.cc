#include "util/own_files.h"

#include "util/own_file_names.h"
#include "util/text.h"

namespace tarvolen {

namespace {

constexpr const char* kFixedNames[] = {
    kMainLogName,          kMainCommandFile,    kDeveloperCommandFile,
    kAlternateCommandFile, kManifestFile,       kSerialFile,
    kInstalledFile,        kPlayerSettingsFile, kStagingManifestFile,
    kStagingSerialFile,    kInstallationIdFile, kReleaseCommandFile,
    kReleaseManifestFile,  kReleaseFile,        kPathSerialFile,
    kReleaseListFile,
};

// Of them, the files the launcher writes itself and reads back in a later
// run; the others only a player or a developer writes.
constexpr const char* kWrittenNames[] = {
    kMainLogName,         kMainCommandFile,    kManifestFile,
    kSerialFile,          kInstalledFile,      kStagingManifestFile,
    kStagingSerialFile,   kInstallationIdFile, kReleaseCommandFile,
    kReleaseManifestFile, kReleaseFile,        kPathSerialFile,
    kReleaseListFile,
};

constexpr char kSetAsidePrefix[] = "tarvolen.old.";
constexpr char kReplacementPrefix[] = "tvl";
constexpr char kReplacementSuffix[] = ".tmp";
constexpr size_t kReplacementMaxDigits = 8;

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

// The only component of `path` that stands for something, as it is
// spelled; false when there are more or none.
bool TopLevelComponent(std::string_view path, std::string_view* component) {
  bool found = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (found) return false;
      found = true;
      *component = part;
    }
    start = end + 1;
  }
  return found;
}

// The same, lower-cased.
bool TopLevelName(std::string_view path, std::string* name) {
  std::string_view component;
  if (!TopLevelComponent(path, &component)) return false;
  *name = std::string(component);
  AsciiLowerInPlace(name);
  return true;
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
          EqualsLowered(name, own.archive + kBlockIndexSuffix) ||
          EqualsLowered(name, own.archive + kKeptIndexSuffix));
}

// The last component of `path`, lower-cased.
std::string LastName(std::string_view path) {
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  std::string name(path.substr(start));
  AsciiLowerInPlace(&name);
  return name;
}

// True when `name` (lower-cased) begins with the temporary prefix; sets
// `*rest` to what follows it.
bool IsTemporaryName(std::string_view name, std::string_view* rest) {
  if (name.size() <= 3 || name.substr(0, 3) != "tmp") return false;
  *rest = name.substr(3);
  return true;
}

}  // namespace

bool NamesOwnFile(const OwnFiles& own, OwnFileUse use, std::string_view path) {
  if (own.replacement_temporaries &&
      IsReplacementTemporaryName(LastName(path))) {
    return true;
  }
  std::string name;
  if (!TopLevelName(path, &name)) return false;
  if (IsOwnName(own, use, name)) return true;
  std::string_view rest;
  if (!IsTemporaryName(name, &rest)) return false;
  // The temporary files stay the launcher's whatever the install mode.
  OwnFiles all = own;
  all.entries_may_replace_executable = false;
  return IsArchiveFileName(rest) || IsOwnName(all, use, rest);
}

bool IsReplacementTemporaryName(std::string_view name) {
  const size_t prefix = sizeof(kReplacementPrefix) - 1;
  const size_t suffix = sizeof(kReplacementSuffix) - 1;
  if (name.size() <= prefix + suffix ||
      name.size() > prefix + kReplacementMaxDigits + suffix) {
    return false;
  }
  std::string lower(name);
  AsciiLowerInPlace(&lower);
  std::string_view text = lower;
  if (text.substr(0, prefix) != kReplacementPrefix ||
      text.substr(text.size() - suffix) != kReplacementSuffix) {
    return false;
  }
  for (char c : text.substr(prefix, text.size() - prefix - suffix)) {
    if (!IsLowerHexDigit(c)) return false;
  }
  return true;
}

bool NamesWorkingFile(std::string_view path, std::string* name) {
  std::string lower;
  if (!TopLevelName(path, &lower)) return false;
  std::string_view rest = lower;
  IsTemporaryName(lower, &rest);
  bool working = IsArchiveFileName(rest) || IsReplacementTemporaryName(rest);
  for (const std::string_view suffix : {kBlockIndexSuffix, kKeptIndexSuffix}) {
    if (!working && rest.size() > suffix.size() &&
        rest.substr(rest.size() - suffix.size()) == suffix) {
      working = IsArchiveFileName(rest.substr(0, rest.size() - suffix.size()));
    }
  }
  for (const char* written : kWrittenNames) {
    if (rest == written) working = true;
  }
  if (!working) return false;
  std::string_view component;
  TopLevelComponent(path, &component);
  *name = std::string(component);
  return true;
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

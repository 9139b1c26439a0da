/*
 * Composes platform-qualified keyword texts from two names. The constructor keeps cut copies, so
 * the caller's strings are not needed afterwards. The public methods build their text anew and
 * store it in a member of their own, to which they return a reference.
 */
#include "commands/platform_keywords.h"

#include <cstring>

#include "util/deployment_settings.h"
#include "util/text.h"

namespace tarvolen {

namespace {

std::string Cut(const char* text, size_t max_length) {
  return std::string(text, strnlen(text, max_length));
}

void CutInPlace(std::string* text, size_t max_length) {
  if (text->size() > max_length) text->resize(max_length);
}

}  // namespace

PlatformNames NativePlatformNames() {
  return {deployment::kOsName, deployment::kArchName};
}

PlatformKeywords::PlatformKeywords(const PlatformNames& names)
    : os_(Cut(names.os, kMaxName)), arch_(Cut(names.arch, kMaxName)) {}

std::string PlatformKeywords::OsTag() const {
  if (PrefixEqualsIgnoreCase(os_.c_str(), "OSX", 3)) return "macosx";
  std::string tag = os_;
  AsciiLowerInPlace(&tag);
  return tag;
}

std::string PlatformKeywords::Tag() const {
  std::string arch = arch_;
  AsciiLowerInPlace(&arch);
  std::string tag = OsTag() + "-" + arch;
  // Two names of at most 9 characters and the dash make 19, so this cut is only a backstop.
  CutInPlace(&tag, kMaxTag);
  return tag;
}

const std::string& PlatformKeywords::PlatformTag() {
  tag_ = Tag();
  return tag_;
}

const std::string& PlatformKeywords::PlatformKeyword(const char* word) {
  // Uses Tag(), not PlatformTag(), so that a reference PlatformTag() returned earlier keeps its
  // text.
  platform_keyword_ = Tag();
  platform_keyword_ += '-';
  platform_keyword_.append(word, strnlen(word, kMaxKeyword));
  CutInPlace(&platform_keyword_, kMaxKeyword);
  return platform_keyword_;
}

const std::string& PlatformKeywords::OsKeyword(const char* word) {
  os_keyword_ = OsTag();
  os_keyword_ += '-';
  os_keyword_.append(word, strnlen(word, kMaxKeyword));
  CutInPlace(&os_keyword_, kMaxKeyword);
  return os_keyword_;
}

}  // namespace tarvolen

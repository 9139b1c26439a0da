/*
 * Finds or opens log streams by name in a fixed table that owns them, so a returned pointer is
 * good only until CloseAll.
 */
#include "report/file_list.h"

#include <cstdio>
#include <utility>

#include "platform/files.h"
#include "util/text.h"

namespace tarvolen {

namespace {
// With the five characters of "/tmp/", a name of up to 250 characters still gets the fallback.
constexpr size_t kMaxFallbackPath = 255;
}  // namespace

File* FileList::LookupOrOpen(const char* name) {
  for (int i = 0; i < count_; ++i) {
    if (EqualsIgnoreCase(entries_[i].name.c_str(), name)) {
      if (entries_[i].stream != nullptr) return entries_[i].stream.get();
      // The first match decides: a later entry of the same name is not looked at, even if it has a
      // stream.
      break;
    }
  }
  if (count_ == kCapacity) {
    std::fputs("FileList Class: Cannot open another file!", stdout);
    std::fflush(stdout);
    return nullptr;
  }
  std::unique_ptr<File> stream = files_.Open(name, "w");
  if (stream == nullptr) {
    std::string fallback = std::string("/tmp/") + name;
    if (fallback.size() <= kMaxFallbackPath) {
      stream = files_.Open(fallback.c_str(), "w");
    }
  }
  // A failed open is recorded too, with a null stream, and uses up one of the kCapacity entries.
  entries_[count_].name = name;
  entries_[count_].stream = std::move(stream);
  return entries_[count_++].stream.get();
}

void FileList::CloseAll() {
  for (int i = 0; i < count_; ++i) {
    entries_[i].name.clear();
    entries_[i].stream.reset();
  }
  count_ = 0;
}

}  // namespace tarvolen

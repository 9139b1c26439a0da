#include "report/file_list.h"

#include <cstdio>

#include "platform/files.h"
#include "util/text.h"

namespace tarvolen {

namespace {
constexpr size_t kMaxFallbackPath = 255;
}  // namespace

FILE* FileList::LookupOrOpen(const char* name) {
  for (int i = 0; i < count_; ++i) {
    if (EqualsIgnoreCase(entries_[i].name.c_str(), name)) {
      if (entries_[i].stream != nullptr) return entries_[i].stream;
      break;
    }
  }
  if (count_ == kCapacity) {
    std::fputs("FileList Class: Cannot open another file!", stdout);
    std::fflush(stdout);
    return nullptr;
  }
  FILE* stream = files_.Open(name, "w");
  if (stream == nullptr) {
    std::string fallback = std::string("/tmp/") + name;
    if (fallback.size() <= kMaxFallbackPath) {
      stream = files_.Open(fallback.c_str(), "w");
    }
  }
  entries_[count_].name = name;
  entries_[count_].stream = stream;
  ++count_;
  return stream;
}

void FileList::CloseAll() {
  for (int i = 0; i < count_; ++i) {
    entries_[i].name.clear();
    if (entries_[i].stream != nullptr) std::fclose(entries_[i].stream);
    entries_[i].stream = nullptr;
  }
  count_ = 0;
}

}  // namespace tarvolen

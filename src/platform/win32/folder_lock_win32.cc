#include "platform/folder_lock.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace tarvolen {

namespace {

// FNV-1a over the folder's full path, ASCII case folded (Windows paths
// compare without case), so the mutex name stays short for any path.
uint64_t PathHash(const char* path) {
  uint64_t hash = 14695981039346656037ull;
  for (const char* p = path; *p != '\0'; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

class Win32FolderHold final : public FolderHold {
 public:
  bool HoldWorkingFolder() override;
};

bool Win32FolderHold::HoldWorkingFolder() {
  char path[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(".", sizeof(path), path, nullptr);
  if (length == 0 || length >= sizeof(path)) return false;
  char name[64];
  std::snprintf(name, sizeof(name), "Local\\tarvolen-launcher-%016llx",
                static_cast<unsigned long long>(PathHash(path)));
  // Never closed: the hold ends with the process. The handle is not
  // inherited by the client.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (mutex == nullptr) return false;
  DWORD result = WaitForSingleObject(mutex, INFINITE);
  // An abandoned mutex was held by a launcher that ended: it is ours now.
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

}  // namespace

std::unique_ptr<FolderHold> NewNativeFolderHold() {
  return std::make_unique<Win32FolderHold>();
}

}  // namespace tarvolen

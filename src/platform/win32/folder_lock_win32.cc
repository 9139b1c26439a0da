#include "platform/folder_lock.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace tarvolen {

namespace {

// FNV-1a over the folder's full path, ASCII case folded (Windows paths
// compare without case), so the key stays short for any path.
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

}  // namespace

std::string WorkingFolderKey() {
  char path[MAX_PATH * 4];
  DWORD length = GetFullPathNameA(".", sizeof(path), path, nullptr);
  if (length == 0 || length >= sizeof(path)) return "";
  char key[24];
  std::snprintf(key, sizeof(key), "%016llx",
                static_cast<unsigned long long>(PathHash(path)));
  return key;
}

namespace {

class Win32FolderHold final : public FolderHold {
 public:
  Attempt TryHoldWorkingFolder() override;
  bool HoldWorkingFolder() override;

 private:
  // Opens the folder's mutex once. Never closed: the hold ends with the
  // process. The handle is not inherited by the client.
  bool OpenMutex();

  HANDLE mutex_ = nullptr;
};

bool Win32FolderHold::OpenMutex() {
  if (mutex_ != nullptr) return true;
  std::string key = WorkingFolderKey();
  if (key.empty()) return false;
  std::string name = "Local\\tarvolen-launcher-" + key;
  mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
  return mutex_ != nullptr;
}

FolderHold::Attempt Win32FolderHold::TryHoldWorkingFolder() {
  if (!OpenMutex()) return Attempt::kFailed;
  DWORD result = WaitForSingleObject(mutex_, 0);
  // An abandoned mutex was held by a launcher that ended: it is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
    return Attempt::kHeld;
  }
  return result == WAIT_TIMEOUT ? Attempt::kHeldByAnother : Attempt::kFailed;
}

bool Win32FolderHold::HoldWorkingFolder() {
  if (!OpenMutex()) return false;
  DWORD result = WaitForSingleObject(mutex_, INFINITE);
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

}  // namespace

std::unique_ptr<FolderHold> NewNativeFolderHold() {
  return std::make_unique<Win32FolderHold>();
}

}  // namespace tarvolen

#include "platform/folder_lock.h"

#include <windows.h>

#include <cstdio>

namespace tarvolen {

std::string WorkingFolderKey() {
  // A folder opens only with backup semantics; nothing is read or changed.
  HANDLE folder =
      CreateFileA(".", FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return std::string();
  BY_HANDLE_FILE_INFORMATION information;
  bool known = GetFileInformationByHandle(folder, &information) != 0;
  CloseHandle(folder);
  if (!known) return std::string();
  char key[32];
  std::snprintf(key, sizeof(key), "%08lx-%08lx%08lx",
                static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  return key;
}

namespace {

// The hold is a named mutex of the session whose name carries the folder's
// key, so every spelling of one folder meets the same mutex.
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

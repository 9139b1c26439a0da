#include "platform/folder_lock.h"

#include <windows.h>

#include <cstdio>

namespace tarvolen {

namespace {

// The hold is a named mutex of the session whose name carries the folder's
// key, so every spelling of one folder meets the same mutex.
class Win32FolderHold final : public FolderHold {
 public:
  bool HoldWorkingFolder() override { return Hold(INFINITE); }
  bool TryHoldWorkingFolder() override { return Hold(0); }
  std::string WorkingFolderKey() override;

 private:
  bool Hold(DWORD wait_ms);
};

std::string Win32FolderHold::WorkingFolderKey() {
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

bool Win32FolderHold::Hold(DWORD wait_ms) {
  std::string key = WorkingFolderKey();
  if (key.empty()) return false;
  std::string name = "Local\\tarvolen-launcher-" + key;
  // Never closed once held: the hold ends with the process (or, for another
  // thread of it, with that thread). The handle is not inherited by the
  // client.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return false;
  DWORD result = WaitForSingleObject(mutex, wait_ms);
  // An abandoned mutex was held by a launcher that ended: it is ours now.
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return true;
  CloseHandle(mutex);
  return false;
}

}  // namespace

std::unique_ptr<FolderHold> NewNativeFolderHold() {
  return std::make_unique<Win32FolderHold>();
}

}  // namespace tarvolen

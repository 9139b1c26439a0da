#include "app/win32/holder_dialog.h"

namespace tarvolen {

namespace {

// How long a later launcher looks for the holder's dialog (a holder makes
// it right after it takes the folder) before it waits for the folder.
constexpr DWORD kLookMs = 10000;
constexpr DWORD kLookStepMs = 50;

// What the shared memory holds: the holder's process and its dialog. Both
// are written once; a reader trusts them only when the dialog is a window
// of that process, so a half-written or stale record is no record.
struct HolderRecord {
  volatile LONG process_id;
  volatile LONG dialog;
};

std::string RecordName(const std::string& folder_key) {
  return "Local\\tarvolen-launcher-" + folder_key + "-dialog";
}

// The dialog published for `folder_key`, or null.
HWND PublishedDialog(const std::string& folder_key) {
  if (folder_key.empty()) return nullptr;
  HANDLE mapping =
      OpenFileMappingA(FILE_MAP_READ, FALSE, RecordName(folder_key).c_str());
  if (mapping == nullptr) return nullptr;
  HWND dialog = nullptr;
  const void* view =
      MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(HolderRecord));
  if (view != nullptr) {
    const auto* record = static_cast<const HolderRecord*>(view);
    DWORD process_id = static_cast<DWORD>(record->process_id);
    HWND published = reinterpret_cast<HWND>(
        static_cast<ULONG_PTR>(static_cast<ULONG>(record->dialog)));
    DWORD owner = 0;
    if (process_id != 0 && published != nullptr &&
        GetWindowThreadProcessId(published, &owner) != 0 &&
        owner == process_id) {
      dialog = published;
    }
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return dialog;
}

// Restores, shows and raises `dialog` without waiting on its thread.
void ShowDialog(HWND dialog) {
  ShowWindowAsync(dialog, IsIconic(dialog) ? SW_RESTORE : SW_SHOW);
  SetForegroundWindow(dialog);
}

}  // namespace

bool PublishHolderDialog(const std::string& folder_key, HWND dialog) {
  if (folder_key.empty() || dialog == nullptr) return false;
  // Never closed: the record goes with the process.
  HANDLE mapping =
      CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                         sizeof(HolderRecord), RecordName(folder_key).c_str());
  if (mapping == nullptr) return false;
  void* view =
      MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(HolderRecord));
  if (view == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  auto* record = static_cast<HolderRecord*>(view);
  InterlockedExchange(&record->process_id, 0);
  InterlockedExchange(&record->dialog,
                      static_cast<LONG>(reinterpret_cast<ULONG_PTR>(dialog)));
  InterlockedExchange(&record->process_id,
                      static_cast<LONG>(GetCurrentProcessId()));
  return true;
}

bool HoldFolderUnlessHolderShown(FolderHold& hold,
                                 const std::string& folder_key) {
  for (DWORD looked = 0; looked < kLookMs; looked += kLookStepMs) {
    if (hold.TryHoldWorkingFolder() != FolderHold::Attempt::kHeldByAnother) {
      return true;
    }
    if (HWND dialog = PublishedDialog(folder_key)) {
      ShowDialog(dialog);
      return false;
    }
    Sleep(kLookStepMs);
  }
  hold.HoldWorkingFolder();
  return true;
}

}  // namespace tarvolen

/*
 * Passes the view's calls on to Win32; those that set a control need Attach to have supplied the
 * dialog first, while the message box works without it.
 */
#include "app/win32/dialog_view.h"

#include <commctrl.h>

namespace tarvolen {

void DialogView::SetText(int control_id, const char* text) {
  SetDlgItemTextA(dialog_, control_id, text);
}

void DialogView::SetProgressPosition(int position) {
  SendDlgItemMessageA(dialog_, kControlProgress, PBM_SETPOS,
                      static_cast<WPARAM>(position), 0);
}

void DialogView::ShowMessageBox(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void DialogView::SetTransferText(const char* text) {
  if (transfer_line_) SetDlgItemTextA(dialog_, kControlTransfer, text);
}

}  // namespace tarvolen

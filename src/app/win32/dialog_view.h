#ifndef TARVOLEN_APP_WIN32_DIALOG_VIEW_H_
#define TARVOLEN_APP_WIN32_DIALOG_VIEW_H_

#include <windows.h>

#include "platform/view.h"

namespace tarvolen {

// The progress view over the "Tessary" dialog. Every call sends a window
// message to the dialog's controls, which the UI thread carries out.
class DialogView final : public View {
 public:
  // Sets the dialog. The UI thread calls it once, before the worker starts.
  void Attach(HWND dialog) { dialog_ = dialog; }

  void SetText(int control_id, const char* text) override;
  void SetProgressPosition(int position) override;
  // A message box with no owner, so the dialog stays responsive.
  void ShowMessageBox(const char* text, const char* caption) override;

 private:
  HWND dialog_ = nullptr;
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_WIN32_DIALOG_VIEW_H_

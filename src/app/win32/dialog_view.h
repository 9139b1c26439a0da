#ifndef TARVOLEN_APP_WIN32_DIALOG_VIEW_H_
#define TARVOLEN_APP_WIN32_DIALOG_VIEW_H_

#include <windows.h>

#include "platform/view.h"

namespace tarvolen {

// The progress view over the "Tessary" dialog. Every call sends a window
// message to the dialog's controls, which the UI thread carries out.
class DialogView final : public View {
 public:
  // `transfer_line`: the dialog has the download line, control 1013.
  explicit DialogView(bool transfer_line) : transfer_line_(transfer_line) {}

  // Sets the dialog. The UI thread calls it once, before the worker starts.
  void Attach(HWND dialog) { dialog_ = dialog; }

  void SetText(int control_id, const char* text) override;
  void SetProgressPosition(int position) override;
  // A message box with no owner, so the dialog stays responsive.
  void ShowMessageBox(const char* text, const char* caption) override;
  // Sets control 1013 when the dialog has it; nothing otherwise.
  void SetTransferText(const char* text) override;

 private:
  const bool transfer_line_;
  HWND dialog_ = nullptr;
};

}  // namespace tarvolen

#endif  // TARVOLEN_APP_WIN32_DIALOG_VIEW_H_

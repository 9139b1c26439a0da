#ifndef TARVOLEN_PLATFORM_VIEW_H_
#define TARVOLEN_PLATFORM_VIEW_H_

namespace tarvolen {

// Control ids of the progress dialog. Every front end mirrors these controls,
// so the reporting code is the same on every platform.
enum ControlId : int {
  kControlProgress = 1005,
  kControlStatus = 1006,
  kControlCancel = 1007,
  kControlProblem1 = 1008,  // problem lines 1..4 are 1008..1011
  kControlProblemLabel = 1012,
  // Beyond the template: the Windows dialog's download line, in a build
  // with TARVOLEN_TRANSFER_LINE=on.
  kControlTransfer = 1013,
};

// The progress view as the worker sees it. Called from the worker thread
// only; each call is carried out (or queued) for the UI before it returns.
class View {
 public:
  virtual ~View() = default;

  // Sets the text of a static control (status, problem label, problem lines).
  virtual void SetText(int control_id, const char* text) = 0;

  // Sets the progress bar to `position` (0..100, already clamped).
  virtual void SetProgressPosition(int position) = 0;

  // Shows a box with `text`, `caption` and one OK button; returns when the
  // user dismisses it. Blocks the calling (worker) thread only.
  virtual void ShowMessageBox(const char* text, const char* caption) = 0;

  // Shows the run's download line ("12.3 MiB of 126.0 MiB, 4.1 MiB/s, 0:27
  // left"), a line beyond the dialog template that the Linux front ends
  // add. A view without a place for it (the Win32 dialog of a build
  // without its download line) ignores it, as this default does.
  virtual void SetTransferText(const char* /*text*/) {}
};

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_VIEW_H_

#ifndef TARVOLEN_APP_POSIX_FRONT_END_H_
#define TARVOLEN_APP_POSIX_FRONT_END_H_

#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/view.h"

namespace tarvolen {

// What a later launcher in a game folder held by another one tells the
// player: the notice (window), the line (text front end), and the line on
// standard error of the batch front end, which waits for the folder.
inline constexpr char kAlreadyRunning[] =
    "The Tarvolen Launcher is already running in this folder.";
inline constexpr char kAlreadyRunningWaiting[] =
    "The Tarvolen Launcher is already running in this folder; waiting until "
    "it ends.";

// What the player sees of a run on POSIX: a view for the worker, what a
// fatal stop does to the worker, and the loop of the main thread.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The view the worker reports to. Worker thread only.
  virtual View& view() = 0;

  // What a fatal stop does once the text is logged and shown.
  virtual Halt& halt() = 0;

  // Another launcher holds the game folder `folder_key`: tells the player
  // so, before anything of this run is shown or touched. Returns true when
  // this process is to end now with exit code 0, false when it is to wait
  // for the folder. Main thread, before Show.
  virtual bool ShowHolder(const std::string& folder_key) = 0;

  // This launcher holds the game folder `folder_key`: from Run on, it
  // answers later launchers in the folder that ask it to show its window.
  // Main thread, before Show. Front ends without a window ignore it.
  virtual void AnswerShowRequests(const std::string& folder_key) {
    (void)folder_key;
  }

  // The launcher left a line on standard output without its end (that it
  // cannot open its log): a front end that writes where standard output
  // does starts its own output on a new line. Main thread, before Show.
  virtual void AfterUnendedOutputLine() {}

  // Shows the empty window or panel before the worker starts.
  virtual void Show() = 0;

  // The main thread's loop until the process ends (Cancel, a launch, a fatal
  // notice or a fatal stop all end it from other threads).
  [[noreturn]] virtual void Run() = 0;

  // Called on every way the process ends, just before it ends, from any
  // thread: leaves the screen as the player should find it afterwards.
  virtual void Leave() {}
};

// The terminal front end. On a terminal (`redraw_in_place`) one panel is
// drawn on `out` and on every change only its lines that changed are
// rewritten, the cursor kept below the panel; Leave puts the cursor at the
// start of the line below the panel with the attributes reset. Otherwise
// every change is one plain line (ChangeLines, timed by `clock`). A notice
// prints its text and waits for a line on `in`; the end of input dismisses
// it at once.
std::unique_ptr<FrontEnd> NewTextFrontEnd(FILE* out, FILE* in,
                                          bool redraw_in_place, Clock& clock);

// The front end for scripts: every change is a line on `out` (ChangeLines,
// timed by `clock`), notices are dismissed at once, and a fatal stop ends
// the process with exit code 2.
std::unique_ptr<FrontEnd> NewBatchFrontEnd(FILE* out, Process& process,
                                           Clock& clock);

// The desktop window: the progress dialog with its caption, status line, bar,
// problem lines and Cancel, a download line below them, and notices in boxes of
// their own with one OK button. Cancel and the window's close box end the
// process at once with exit code 0 through `process`. Returns null with `error`
// set when the build has no window or no display can be opened; nothing is left
// open then. Main thread only, before any other thread starts.
std::unique_ptr<FrontEnd> NewWindowFrontEnd(Process& process,
                                            std::string* error);

}  // namespace tarvolen

#endif  // TARVOLEN_APP_POSIX_FRONT_END_H_

#ifndef TARVOLEN_PLATFORM_PROCESS_H_
#define TARVOLEN_PLATFORM_PROCESS_H_

#include <memory>
#include <string>

namespace tarvolen {

class Process {
 public:
  virtual ~Process() = default;

  // Starts the game client from one command-line text (the first word is the
  // program) at the lowest priority, without waiting for it. The client
  // inherits standard input, output and error and no other file or socket.
  // Returns whether the process was created.
  virtual bool Launch(const std::string& command_line) = 0;

  // The file name (no folder) of the executable this process runs, as it
  // stands on disk now; empty when it cannot be told.
  virtual std::string ExecutableName() = 0;

  // Ends the process at once: no exit handlers run, buffers are not flushed.
  [[noreturn]] virtual void ExitAtOnce(int code) = 0;

  // Ends the process through the runtime's normal exit: exit handlers run.
  [[noreturn]] virtual void ExitNormally(int code) = 0;
};

std::unique_ptr<Process> NewNativeProcess();

// How a fatal stop halts the worker thread for good.
class Halt {
 public:
  virtual ~Halt() = default;
  [[noreturn]] virtual void Forever() = 0;
};

// Sleeps in steps of 1000 ms forever; the window stays with the UI thread.
std::unique_ptr<Halt> NewSleepingHalt();

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_PROCESS_H_

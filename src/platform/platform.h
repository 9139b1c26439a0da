#ifndef TARVOLEN_PLATFORM_PLATFORM_H_
#define TARVOLEN_PLATFORM_PLATFORM_H_

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folder_lock.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/view.h"

namespace tarvolen {

// The platform services of one launcher run, created by the entry point and
// passed down. Tests put recording fakes in any slot. Not owned.
struct Platform {
  Sockets* sockets = nullptr;
  Files* files = nullptr;
  Clock* clock = nullptr;
  Environment* environment = nullptr;
  Process* process = nullptr;
  View* view = nullptr;
  Halt* halt = nullptr;
  FolderHold* folder_hold = nullptr;
};

}  // namespace tarvolen

#endif  // TARVOLEN_PLATFORM_PLATFORM_H_

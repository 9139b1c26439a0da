// The window front end of a build without FLTK: there is never a window.

#include "app/posix/front_end.h"

namespace tarvolen {

std::unique_ptr<FrontEnd> NewWindowFrontEnd(Process&, std::string* error) {
  *error = "this build has no window front end";
  return nullptr;
}

}  // namespace tarvolen

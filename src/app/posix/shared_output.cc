#include "app/posix/shared_output.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarvolen {

bool SharesStandardOutput(FILE* out) {
  const int descriptor = ::fileno(out);
  if (descriptor < 0) return false;
  if (descriptor == STDOUT_FILENO) return true;
  struct stat own;
  struct stat standard;
  return ::fstat(descriptor, &own) == 0 &&
         ::fstat(STDOUT_FILENO, &standard) == 0 &&
         own.st_dev == standard.st_dev && own.st_ino == standard.st_ino;
}

}  // namespace tarvolen

#ifndef TARVOLEN_VERIFY_OBJECT_NAMES_H_
#define TARVOLEN_VERIFY_OBJECT_NAMES_H_

#include <string>

namespace tarvolen {

// Where a file may be asked for besides its own name: an object of the
// site's store, named after its contents, which caches may keep. Worker
// thread only.
class ObjectNames {
 public:
  virtual ~ObjectNames() = default;

  // The path of `local_name`'s object below a server's path prefix
  // ("objects/<sha256>.qar"), or empty when it has none.
  virtual std::string ObjectPath(const char* local_name) const = 0;
};

}  // namespace tarvolen

#endif  // TARVOLEN_VERIFY_OBJECT_NAMES_H_

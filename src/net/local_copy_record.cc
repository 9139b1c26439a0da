/*
 * Settles whether a local copy stays, asking the record before the costlier `verify`, and tells
 * the record when it does.
 */
#include "net/local_copy_record.h"

namespace tarvolen {

bool KeepIfCurrent(LocalCopyRecord* record, const char* local_name,
                   const char* check_bytes, int check_size,
                   const std::function<bool()>& verify) {
  // `||` leaves `verify` uncalled once the record knows the copy.
  const bool current =
      (record != nullptr &&
       record->KnownVerified(local_name, check_bytes, check_size)) ||
      verify();
  if (current && record != nullptr) {
    record->Kept(local_name, check_bytes, check_size);
  }
  return current;
}

}  // namespace tarvolen

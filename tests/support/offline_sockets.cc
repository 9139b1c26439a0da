/*
 * Refuses a connect after noting its target, so tests can check where traffic would have gone.
 */
#include "tests/support/offline_sockets.h"

namespace tarvolen::testing {

bool OfflineSockets::Connect(SocketHandle, uint32_t address, int port) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&address);
  connects.push_back(std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) +
                     "." + std::to_string(bytes[2]) + "." +
                     std::to_string(bytes[3]) + ":" + std::to_string(port));
  return false;
}

}  // namespace tarvolen::testing

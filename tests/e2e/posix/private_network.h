#ifndef TARVOLEN_TESTS_E2E_POSIX_PRIVATE_NETWORK_H_
#define TARVOLEN_TESTS_E2E_POSIX_PRIVATE_NETWORK_H_

#include <string>

namespace tarvolen::testing {

// Moves the calling process into new user, network and mount namespaces:
// root inside, only loopback (up), and /etc/hosts replaced by `hosts`
// (the contents of a hosts file). Children inherit all of it, so servers and
// launchers started afterwards see only each other, any port is free, and
// nothing leaves the machine. Must be called while the process has one
// thread. Returns false with a reason when the kernel refuses.
bool EnterPrivateNetwork(const std::string& hosts, std::string* error);

}  // namespace tarvolen::testing

#endif  // TARVOLEN_TESTS_E2E_POSIX_PRIVATE_NETWORK_H_

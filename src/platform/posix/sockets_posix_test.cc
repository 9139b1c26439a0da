#include "platform/sockets.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

void Ignore(int) {}

// A wait that a signal interrupts goes on for the rest of its time, as a
// Winsock select does: a terminal resize must not break a download.
TEST(PosixSocketsTest, SignalsDoNotEndAWait) {
  struct sigaction action = {};
  action.sa_handler = Ignore;  // no SA_RESTART: poll() sees EINTR
  struct sigaction previous;
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  std::unique_ptr<Sockets> sockets = NewNativeSockets();
  struct Case {
    bool data_follows;
    WaitResult result;
  } cases[] = {{true, WaitResult::kReadable}, {false, WaitResult::kTimeout}};
  for (const Case& c : cases) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pthread_t waiter = pthread_self();
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (c.data_follows) {
        EXPECT_EQ(write(pair[1], "x", 1), 1);
      }
    });
    EXPECT_EQ(sockets->WaitReadable(pair[0], 1), c.result) << c.data_follows;
    other.join();
    close(pair[0]);
    close(pair[1]);
  }
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace tarvolen

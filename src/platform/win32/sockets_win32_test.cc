/*
 * Runs the native socket layer against a listener on loopback that the fixture opens with plain
 * Winsock calls. SetUp starts Winsock through the layer before it creates the listener, and leaves
 * the listener's port in port_ for the tests to connect to. Connected() then builds the pair that
 * the receive test drives from both ends, all on one thread.
 */
#include "platform/sockets.h"

#include <winsock2.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tarvolen {
namespace {

// Real Winsock on loopback: the layer under test on one end, a plain
// listening socket of the test on the other.
class Win32SocketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sockets_->Startup());
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener_, INVALID_SOCKET);
    // Port 0 lets the system pick a free port, which getsockname reads back below, so the tests
    // depend on no fixed port.
    sockaddr_in local = Loopback(0);
    ASSERT_EQ(
        ::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof(local)),
        0);
    ASSERT_EQ(::listen(listener_, 4), 0);
    int size = sizeof(local);
    ASSERT_EQ(
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &size),
        0);
    port_ = ntohs(local.sin_port);
  }

  // Runs even when an assertion in SetUp failed, so each socket is checked before it is closed.
  void TearDown() override {
    if (peer_ != INVALID_SOCKET) ::closesocket(peer_);
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
  }

  static sockaddr_in Loopback(int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    return address;
  }

  // A connected socket of the layer, switched to non-blocking, with the
  // accepted end in peer_.
  SocketHandle Connected() {
    SocketHandle socket = sockets_->OpenTcp();
    EXPECT_NE(socket, kInvalidSocket);
    // The connect finishes before accept is called because the listener's backlog takes the
    // connection; one thread can therefore play both ends. The socket turns non-blocking only
    // afterwards, as a non-blocking connect would return before it was done.
    EXPECT_TRUE(sockets_->Connect(socket, htonl(INADDR_LOOPBACK), port_));
    peer_ = ::accept(listener_, nullptr, nullptr);
    EXPECT_NE(peer_, INVALID_SOCKET);
    EXPECT_TRUE(sockets_->SetNonBlocking(socket));
    return socket;
  }

  std::unique_ptr<Sockets> sockets_ = NewNativeSockets();
  // INVALID_SOCKET means nothing to close; a test that closes one of these early sets it back so
  // TearDown does not close the handle twice.
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET peer_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST_F(Win32SocketsTest, ReceiveSidesOfAConnection) {
  SocketHandle socket = Connected();

  // Nothing sent yet: a receive would block, a wait runs out.
  char buffer[16];
  EXPECT_EQ(sockets_->Receive(socket, buffer, sizeof(buffer)), -1);
  // LastError has to be read right after the failed receive, before another socket call can
  // replace the error.
  EXPECT_TRUE(sockets_->IsWouldBlock(sockets_->LastError()));
  EXPECT_EQ(sockets_->WaitReadable(socket, 1), WaitResult::kTimeout);

  ASSERT_EQ(::send(peer_, "abc", 3, 0), 3);
  // The wait returns as soon as data arrives; the 10 seconds are only an upper limit.
  EXPECT_EQ(sockets_->WaitReadable(socket, 10), WaitResult::kReadable);
  ASSERT_EQ(sockets_->Receive(socket, buffer, sizeof(buffer)), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");

  EXPECT_EQ(sockets_->Send(socket, "GET /", 5), 5);
  char request[8];
  EXPECT_EQ(::recv(peer_, request, sizeof(request), 0), 5);

  // The end of the stream is readable and receives 0.
  ::closesocket(peer_);
  peer_ = INVALID_SOCKET;
  EXPECT_EQ(sockets_->WaitReadable(socket, 10), WaitResult::kReadable);
  EXPECT_EQ(sockets_->Receive(socket, buffer, sizeof(buffer)), 0);
  sockets_->Close(socket);

  // A closed socket cannot be waited on.
  EXPECT_EQ(sockets_->WaitReadable(socket, 1), WaitResult::kFailed);
}

TEST_F(Win32SocketsTest, RefusedConnectIsFalseWithTheWinsockError) {
  ::closesocket(listener_);
  // port_ still holds the number the listener had, so the connect below goes to a port where
  // nothing listens any more.
  listener_ = INVALID_SOCKET;
  SocketHandle socket = sockets_->OpenTcp();
  EXPECT_FALSE(sockets_->Connect(socket, htonl(INADDR_LOOPBACK), port_));
  int error = sockets_->LastError();
  EXPECT_EQ(error, WSAECONNREFUSED);
  EXPECT_FALSE(sockets_->IsWouldBlock(error));
  sockets_->Close(socket);
}

TEST_F(Win32SocketsTest, AddressesAreInNetworkByteOrder) {
  EXPECT_EQ(sockets_->ParseDotted("127.0.0.1"), htonl(0x7F000001));
  EXPECT_EQ(sockets_->ParseDotted("192.0.2.20"), htonl(0xC0000214));
  EXPECT_EQ(sockets_->ParseDotted("update1.tarvolen.example"), kNoAddress);
  // 256 does not fit in one byte, so the text is no address.
  EXPECT_EQ(sockets_->ParseDotted("1.2.3.256"), kNoAddress);

  uint32_t address = 0;
  ASSERT_TRUE(sockets_->Resolve("localhost", &address));
  EXPECT_EQ(address, htonl(0x7F000001));
  // The top-level name "invalid" is reserved and never resolves.
  EXPECT_FALSE(sockets_->Resolve("no-such-host.invalid", &address));
}

}  // namespace
}  // namespace tarvolen

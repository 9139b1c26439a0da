// The least a download can do, as the yardstick of FetchFile: one GET to
// 127.0.0.1, then select + recv(1024) + fwrite until the server closes; the
// response headers are skipped. Prints the seconds taken.
//
//   tarvolen_minimal_client PORT PATH OUT

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Sends one request and copies the reply body to OUT, passing over everything up to the first
// blank line. The clock runs from before the socket is made until OUT and the socket are closed,
// so connecting and flushing count.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT PATH OUT\n", argv[0]);
    return 64;
  }
  auto start = std::chrono::steady_clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address))) {
    std::perror("connect");
    return 1;
  }
  // Connection: close makes the server's close the end mark of the body, since Content-Length is
  // not read.
  std::string request = std::string("GET ") + argv[2] +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                        "Connection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) !=
      static_cast<ssize_t>(request.size())) {
    return 1;
  }
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  std::string head;
  bool in_body = false;
  char buffer[1024];
  for (;;) {
    // select overwrites the set and may change the timeout, so both are built anew each round.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    timeval timeout = {45, 0};
    if (::select(fd + 1, &readable, nullptr, nullptr, &timeout) != 1) return 1;
    ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got < 0) return 1;
    if (got == 0) break;
    if (in_body) {
      std::fwrite(buffer, 1, static_cast<size_t>(got), out);
      continue;
    }
    // The headers may be split across reads, so they gather here until the blank line is found.
    // With it at 200 in a first read of 1024 bytes, the 820 bytes from 204 on are already body.
    head.append(buffer, static_cast<size_t>(got));
    size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::fwrite(head.data() + end + 4, 1, head.size() - end - 4, out);
      in_body = true;
    }
  }
  if (std::fclose(out) != 0) return 1;
  ::close(fd);
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return 0;
}

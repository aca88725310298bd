/*
 * Carries bytes between one TCP client at a time and the simulated printer, on a background thread
 * or on the caller's. Listen must succeed before Start or Serve; the accept loop then hands each
 * connection to serveOne, which alternates between sending queued replies and feeding received
 * bytes to the printer. Stop ends both loops through a pipe that they poll beside their sockets.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include "tools/simprinter/SimPrinter.h"

namespace tavo::sim {

SimPrinterTcp::SimPrinterTcp(SimPrinter& printer) : printer_(printer) {}

SimPrinterTcp::~SimPrinterTcp() {
  // The thread must be gone before listen_ is closed, because its loop polls that descriptor.
  Stop();
  if (listen_ >= 0) close(listen_);
}

int SimPrinterTcp::Listen(int port) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return 0;
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
  socklen_t len = sizeof a;
  if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 4) != 0 ||
      getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(listen_);
    listen_ = -1;
    return 0;
  }
  port_ = ntohs(a.sin_port);
  return port_;
}

bool SimPrinterTcp::Start() {
  if (listen_ < 0 || thread_.joinable() || pipe2(wake_, O_CLOEXEC) != 0) return false;
  thread_ = std::thread([this] { Serve(-1); });
  return true;
}

void SimPrinterTcp::Stop() {
  if (!thread_.joinable()) return;
  // The byte is never read back, so the pipe stays readable and ends serveOne's loop and then
  // Serve's.
  char b = 1;
  (void)!write(wake_[1], &b, 1);
  thread_.join();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

void SimPrinterTcp::Serve(int connections) {
  for (int served = 0; connections < 0 || served < connections;) {
    pollfd p[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = poll(p, wake_[0] >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (wake_[0] >= 0 && (p[1].revents & POLLIN))) return;
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serveOne(fd);
    close(fd);
    ++served;
  }
}

void SimPrinterTcp::serveOne(int fd) {
  BYTE buffer[4096];
  for (;;) {
    // Replies go out as soon as the printer has them.
    DWORD got = 0;
    while (printer_.Read(buffer, sizeof buffer, &got) == 0 && got) {
      if (send(fd, buffer, got, MSG_NOSIGNAL) < 0) return;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // The 20 ms limit lets replies queued by a test go out while the client is silent.
    int r = poll(p, wake_[0] >= 0 ? 2 : 1, 20);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (wake_[0] >= 0 && (p[1].revents & POLLIN))) return;
    if (r == 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    DWORD done = 0;
    // Counts writes in a row that moved nothing. Any progress resets it, and 100 end the loop, so
    // a printer that takes nothing cannot hold it forever.
    int stalls = 0;
    while (done < static_cast<DWORD>(n) && stalls < 100) {
      DWORD moved = 0;
      if (printer_.Write(buffer + done, static_cast<DWORD>(n) - done, &moved) != 0) return;  // the line drops
      done += moved;
      stalls = moved ? 0 : stalls + 1;
    }
  }
}

}  // namespace tavo::sim

// The host side of the Winsock stand-in: BSD sockets behind plain types, so
// that no host socket header meets the Windows records. Results below 0 are
// failures with *error holding a WSAE* code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo::ws {

// Socket addresses travel in the Windows layout; only the family differs.
int HostFamily(int winFamily);  // -1 when unknown
int WinFamily(int hostFamily);

int Socket(int hostFamily, int type, int protocol, int* error);
int Close(int fd, int* error);
// addr/len: a host-layout socket address.
int Connect(int fd, const void* addr, int len, int* error);
int Bind(int fd, const void* addr, int len, int* error);
int Listen(int fd, int backlog, int* error);
int Accept(int fd, void* addr, int* len, int* error);
int Shutdown(int fd, int how, int* error);
int GetSockName(int fd, void* addr, int* len, int* error);
int Send(int fd, const void* data, int len, const void* to, int tolen, int* error);
// from may be null; a datagram longer than len is reported as WSAEMSGSIZE.
int Receive(int fd, void* data, int len, bool datagram, void* from, int* fromlen, int* error);
int SetNonBlocking(int fd, bool on, int* error);
int SetTimeout(int fd, bool receive, unsigned milliseconds, int* error);
int SetLinger(int fd, bool on, int seconds, int* error);
int SetBroadcast(int fd, bool on, int* error);
int PendingError(int fd, int* pending, int* error);  // *pending: WSAE* or 0
int Readable(int fd, int* count, int* error);

struct PollItem {
  int fd;
  bool read, write, except;        // asked
  bool canRead, canWrite, failed;  // answered
};
// timeoutMs < 0: no limit. Returns the number of items with an answer.
int Poll(std::vector<PollItem>& items, long timeoutMs, int* error);

struct Resolved {
  int family;  // host family
  int socktype, protocol;
  std::vector<unsigned char> addr;  // host layout
  std::string canonical;
};
// 0 or a WSA* code.
int Resolve(const char* node, const char* service, int hostFamily, int socktype, int protocol, int flags,
            std::vector<Resolved>* out);
int ErrorOf(int hostErrno);

}  // namespace tavo::ws

/*
 * Runs BSD socket calls for callers that speak Winsock numbers. A wrapper checks its system call
 * at once and, when that fails, passes errno through Fail and ErrorOf into *error and returns -1;
 * on success *error is left alone. Resolve is the exception: it returns its code directly and
 * appends its results to a vector. No state is kept here, so a socket is just its descriptor,
 * which the caller holds and gives back through Close.
 */
#include "sockets/winsock_host.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavo::ws {

// Several host errors share one code, so the mapping cannot be reversed. EAGAIN and EINPROGRESS
// both become 10035, the "would block" answer, and an errno not listed comes out as 10022, just
// like EINVAL.
int ErrorOf(int e) {
  switch (e) {
    case EINTR: return 10004;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10035;  // a non-blocking connect under way
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EMSGSIZE: return 10040;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    case EMFILE: return 10024;
    default: return 10022;
  }
}

// 0 is a valid answer here (AF_UNSPEC), so an unknown family has to be -1.
int HostFamily(int w) {
  switch (w) {
    case 0: return AF_UNSPEC;
    case 2: return AF_INET;
    case 23: return AF_INET6;
    default: return -1;
  }
}
int WinFamily(int h) { return h == AF_INET ? 2 : h == AF_INET6 ? 23 : h == AF_UNSPEC ? 0 : -1; }

// Reads errno, so it must run before any other call that could change it.
static int Fail(int* error) {
  *error = ErrorOf(errno);
  return -1;
}

int Socket(int family, int type, int protocol, int* error) {
  // A type other than 1 or 2 becomes -1, which stays -1 after the OR; the kernel refuses it, so
  // the caller gets an error instead of some default type.
  int fd = ::socket(family, (type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : -1) | SOCK_CLOEXEC, protocol);
  return fd < 0 ? Fail(error) : fd;
}
int Close(int fd, int* error) { return ::close(fd) < 0 ? Fail(error) : 0; }
int Connect(int fd, const void* addr, int len, int* error) {
  return ::connect(fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(len)) < 0 ? Fail(error) : 0;
}
int Bind(int fd, const void* addr, int len, int* error) {
  return ::bind(fd, static_cast<const sockaddr*>(addr), static_cast<socklen_t>(len)) < 0 ? Fail(error) : 0;
}
int Listen(int fd, int backlog, int* error) { return ::listen(fd, backlog) < 0 ? Fail(error) : 0; }
int Accept(int fd, void* addr, int* len, int* error) {
  socklen_t l = static_cast<socklen_t>(*len);
  // An accepted socket does not inherit close-on-exec from the listener, so it is asked for again.
  // l goes in as the buffer size and comes back as the address size; *len changes only on success.
  int c = ::accept4(fd, static_cast<sockaddr*>(addr), &l, SOCK_CLOEXEC);
  if (c < 0) return Fail(error);
  *len = static_cast<int>(l);
  return c;
}
int Shutdown(int fd, int how, int* error) {
  return ::shutdown(fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR) < 0 ? Fail(error) : 0;
}
int GetSockName(int fd, void* addr, int* len, int* error) {
  socklen_t l = static_cast<socklen_t>(*len);
  if (::getsockname(fd, static_cast<sockaddr*>(addr), &l) < 0) return Fail(error);
  *len = static_cast<int>(l);
  return 0;
}
int Send(int fd, const void* data, int len, const void* to, int tolen, int* error) {
  // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE and could end the
  // process. With it the call fails with EPIPE, reported as 10054.
  ssize_t n = to ? ::sendto(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL, static_cast<const sockaddr*>(to),
                            static_cast<socklen_t>(tolen))
                 : ::send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
  return n < 0 ? Fail(error) : static_cast<int>(n);
}
int Receive(int fd, void* data, int len, bool datagram, void* from, int* fromlen, int* error) {
  socklen_t l = from ? static_cast<socklen_t>(*fromlen) : 0;
  // MSG_TRUNC makes a datagram read return the real length: 1500 bytes arriving in a 512-byte
  // buffer give n = 1500, which the check below catches. On a TCP stream the flag would discard
  // data, so it is left out there.
  ssize_t n = ::recvfrom(fd, data, static_cast<size_t>(len), datagram ? MSG_TRUNC : 0,
                         static_cast<sockaddr*>(from), from ? &l : nullptr);
  if (n < 0) return Fail(error);
  // Stored before the length check, so the sender is known even when the datagram was too long.
  if (from) *fromlen = static_cast<int>(l);
  if (datagram && n > len) {
    *error = 10040;
    return -1;
  }
  return static_cast<int>(n);
}
int SetNonBlocking(int fd, bool on, int* error) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return Fail(error);
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) < 0 ? Fail(error) : 0;
}
int SetTimeout(int fd, bool receive, unsigned ms, int* error) {
  // 1500 ms becomes 1 s and 500000 us. Zero ms gives a zero timeval, which means no timeout.
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  return ::setsockopt(fd, SOL_SOCKET, receive ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) < 0 ? Fail(error) : 0;
}
int SetLinger(int fd, bool on, int seconds, int* error) {
  ::linger l{on ? 1 : 0, seconds};
  return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) < 0 ? Fail(error) : 0;
}
int SetBroadcast(int fd, bool on, int* error) {
  int v = on ? 1 : 0;
  return ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) < 0 ? Fail(error) : 0;
}
int PendingError(int fd, int* pending, int* error) {
  int v = 0;
  socklen_t l = sizeof v;
  // Reading SO_ERROR also clears it, so a pending error is reported once. *pending carries the
  // socket's error, *error a failure of this query itself.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &v, &l) < 0) return Fail(error);
  *pending = v ? ErrorOf(v) : 0;
  return 0;
}
int Readable(int fd, int* count, int* error) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) < 0) return Fail(error);
  *count = n;
  return 0;
}

int Poll(std::vector<PollItem>& items, long timeoutMs, int* error) {
  // Built in the order of items, so fds[k] answers items[k]. POLLERR and POLLNVAL are reported
  // without being asked for, so except needs no event bit of its own.
  std::vector<pollfd> fds;
  for (auto& i : items)
    fds.push_back({i.fd, static_cast<short>((i.read ? POLLIN : 0) | (i.write || i.except ? POLLOUT : 0)), 0});
  int r;
  do {
    r = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : static_cast<int>(timeoutMs));
  } while (r < 0 && errno == EINTR);
  if (r < 0) return Fail(error);
  int answered = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    short ev = fds[k].revents;
    auto& i = items[k];
    bool bad = (ev & (POLLERR | POLLNVAL)) != 0;
    // A connect that failed shows as an exception, not as writable; the
    // error stays pending for SO_ERROR.
    i.canRead = i.read && (ev & (POLLIN | POLLHUP | POLLERR)) != 0;
    // After a failed connect poll may set POLLOUT along with POLLERR; bad keeps that from looking
    // like success.
    i.canWrite = i.write && !bad && (ev & POLLOUT) != 0;
    i.failed = i.except && bad;
    // An item counts once, even when it is both readable and writable.
    if (i.canRead || i.canWrite || i.failed) ++answered;
  }
  return answered;
}

int Resolve(const char* node, const char* service, int family, int socktype, int protocol, int flags,
            std::vector<Resolved>* out) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = socktype == 1 ? SOCK_STREAM : socktype == 2 ? SOCK_DGRAM : 0;
  hints.ai_protocol = protocol;
  // Only these three flag bits are passed on; others are dropped.
  hints.ai_flags = (flags & 1 ? AI_PASSIVE : 0) | (flags & 2 ? AI_CANONNAME : 0) | (flags & 4 ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  int r = ::getaddrinfo(node, service, &hints, &list);
  // No list is allocated on failure, so there is nothing to free on this path.
  if (r != 0) return r == EAI_NONAME || r == EAI_NODATA ? 11001 : r == EAI_AGAIN ? 11002 : r == EAI_MEMORY ? 8 : 11003;
  for (addrinfo* a = list; a; a = a->ai_next) {
    Resolved x;
    x.family = a->ai_family;
    x.socktype = a->ai_socktype == SOCK_STREAM ? 1 : a->ai_socktype == SOCK_DGRAM ? 2 : 0;
    x.protocol = a->ai_protocol;
    auto* p = reinterpret_cast<const unsigned char*>(a->ai_addr);
    // The address is copied because the list is freed below. Results are added to *out without
    // clearing it.
    x.addr.assign(p, p + a->ai_addrlen);
    if (a->ai_canonname) x.canonical = a->ai_canonname;
    out->push_back(std::move(x));
  }
  ::freeaddrinfo(list);
  return 0;
}

}  // namespace tavo::ws

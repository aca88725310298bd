/*
 * Presents the Winsock API on top of the host socket functions in tavo::ws. A call turns its
 * SOCKET into a host descriptor with Fd, rewrites the address family where an address goes in or
 * out, and leaves the work to a host function that reports failure through an error out-parameter.
 * Fail keeps that code in a per-thread slot for WSAGetLastError. Success does not clear the slot,
 * so it is meaningful only right after a failed call. socket needs a successful WSAStartup first.
 */
#include "platform/winsock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sockets/winsock_host.h"

namespace ws = tavo::ws;

namespace {

thread_local int g_lastError = 0;
std::atomic<int> g_startups{0};

// Returns SOCKET_ERROR so that callers can fail in one expression. Those with another return type
// use the comma operator: `return Fail(e), INVALID_SOCKET`.
int Fail(int error) {
  g_lastError = error;
  return SOCKET_ERROR;
}

bool Started() {
  if (g_startups.load() > 0) return true;
  g_lastError = WSANOTINITIALISED;
  return false;
}

// Values that do not fit a host descriptor, INVALID_SOCKET among them, become -1 so that
// truncation cannot turn them into some other open descriptor.
int Fd(SOCKET s) { return s > 0x7fffffff ? -1 : static_cast<int>(s); }

// Windows-layout address -> host layout (the family word differs).
bool ToHost(const sockaddr* name, int len, std::vector<unsigned char>* out) {
  // The address must at least hold the family word and must not exceed sockaddr_storage. Callers
  // report any failure here as WSAEFAULT, an unknown family included.
  if (!name || len < static_cast<int>(sizeof(USHORT)) || len > static_cast<int>(sizeof(sockaddr_storage))) return false;
  int family = ws::HostFamily(name->sa_family);
  if (family < 0) return false;
  // Works on a copy because the caller's address is const; only the first two bytes are changed.
  out->assign(reinterpret_cast<const unsigned char*>(name), reinterpret_cast<const unsigned char*>(name) + len);
  USHORT f = static_cast<USHORT>(family);
  std::memcpy(out->data(), &f, sizeof f);
  return true;
}

// Copies what fits but reports the full length. A 16-byte address put into an 8-byte buffer copies
// 8 bytes and sets *namelen to 16, which shows the caller that it was cut.
void ToWin(const unsigned char* host, int len, sockaddr* name, int* namelen) {
  int n = len < *namelen ? len : *namelen;
  std::memcpy(name, host, static_cast<size_t>(n));
  USHORT f = 0;
  std::memcpy(&f, host, sizeof f);
  if (n >= static_cast<int>(sizeof f)) {
    f = static_cast<USHORT>(ws::WinFamily(f));
    std::memcpy(name, &f, sizeof f);
  }
  *namelen = len;
}

}  // namespace

int WSAStartup(WORD version, LPWSADATA data) {
  // Errors are returned directly here and not through the last-error slot.
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wVersion = version;
  data->wHighVersion = MAKEWORD(2, 2);
  std::strcpy(data->szDescription, "Winsock over host sockets");
  std::strcpy(data->szSystemStatus, "Running");
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  // A failed exchange reloads `n`, so the count never drops below zero. With a count of 1 and two
  // threads calling, one takes it to 0 and the other fails with WSANOTINITIALISED.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0 ? 0 : Fail(WSANOTINITIALISED);
}

int WSAGetLastError() { return g_lastError; }
void WSASetLastError(int error) { g_lastError = error; }

SOCKET socket(int af, int type, int protocol) {
  if (!Started()) return INVALID_SOCKET;
  int family = ws::HostFamily(af);
  // Zero is refused here along with unknown families, although getaddrinfo passes it on when there
  // are no hints.
  if (family <= 0) return Fail(WSAEAFNOSUPPORT), INVALID_SOCKET;
  int e = 0;
  int fd = ws::Socket(family, type, protocol, &e);
  if (fd < 0) return Fail(e), INVALID_SOCKET;
  return static_cast<SOCKET>(fd);
}

int closesocket(SOCKET s) {
  int e = 0;
  if (Fd(s) < 0) return Fail(WSAENOTSOCK);
  return ws::Close(Fd(s), &e) < 0 ? Fail(e) : 0;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
  std::vector<unsigned char> a;
  if (!ToHost(name, namelen, &a)) return Fail(WSAEFAULT);
  int e = 0;
  return ws::Connect(Fd(s), a.data(), namelen, &e) < 0 ? Fail(e) : 0;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
  std::vector<unsigned char> a;
  if (!ToHost(name, namelen, &a)) return Fail(WSAEFAULT);
  int e = 0;
  return ws::Bind(Fd(s), a.data(), namelen, &e) < 0 ? Fail(e) : 0;
}

int listen(SOCKET s, int backlog) {
  int e = 0;
  return ws::Listen(Fd(s), backlog, &e) < 0 ? Fail(e) : 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
  // Receives into a buffer of full size, so any shortening to the caller's length happens in ToWin
  // alone.
  unsigned char buf[sizeof(sockaddr_storage)];
  int len = sizeof buf, e = 0;
  int fd = ws::Accept(Fd(s), buf, &len, &e);
  if (fd < 0) return Fail(e), INVALID_SOCKET;
  if (addr && addrlen) ToWin(buf, len, addr, addrlen);
  return static_cast<SOCKET>(fd);
}

int shutdown(SOCKET s, int how) {
  int e = 0;
  return ws::Shutdown(Fd(s), how, &e) < 0 ? Fail(e) : 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
  if (!name || !namelen) return Fail(WSAEFAULT);
  unsigned char buf[sizeof(sockaddr_storage)];
  int len = sizeof buf, e = 0;
  if (ws::GetSockName(Fd(s), buf, &len, &e) < 0) return Fail(e);
  ToWin(buf, len, name, namelen);
  return 0;
}

int send(SOCKET s, const char* buf, int len, int) {
  if (!buf || len < 0) return Fail(WSAEFAULT);
  int e = 0;
  // The flags parameter has no name and no effect. The null address with length 0 is what
  // separates this from sendto.
  int n = ws::Send(Fd(s), buf, len, nullptr, 0, &e);
  return n < 0 ? Fail(e) : n;
}

int recv(SOCKET s, char* buf, int len, int) {
  if (!buf || len < 0) return Fail(WSAEFAULT);
  int e = 0;
  int n = ws::Receive(Fd(s), buf, len, false, nullptr, nullptr, &e);
  return n < 0 ? Fail(e) : n;
}

int sendto(SOCKET s, const char* buf, int len, int, const sockaddr* to, int tolen) {
  if (!buf || len < 0) return Fail(WSAEFAULT);
  std::vector<unsigned char> a;
  if (!ToHost(to, tolen, &a)) return Fail(WSAEFAULT);
  int e = 0;
  int n = ws::Send(Fd(s), buf, len, a.data(), tolen, &e);
  return n < 0 ? Fail(e) : n;
}

int recvfrom(SOCKET s, char* buf, int len, int, sockaddr* from, int* fromlen) {
  if (!buf || len < 0 || (from && !fromlen)) return Fail(WSAEFAULT);
  unsigned char a[sizeof(sockaddr_storage)];
  int alen = sizeof a, e = 0;
  int n = ws::Receive(Fd(s), buf, len, true, a, &alen, &e);
  if (n < 0) return Fail(e);
  if (from) ToWin(a, alen, from, fromlen);
  return n;
}

int __WSAFDIsSet(SOCKET s, FD_SET* set) {
  for (UINT i = 0; set && i < set->fd_count; ++i)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

int select(int, FD_SET* readfds, FD_SET* writefds, FD_SET* exceptfds, const TIMEVAL* timeout) {
  std::vector<ws::PollItem> items;
  auto add = [&](FD_SET* set, int which) {
    // The three sets are merged into one entry per descriptor, so a socket in both the read and
    // the write set is polled once with both flags.
    for (UINT i = 0; set && i < set->fd_count && i < FD_SETSIZE; ++i) {
      int fd = Fd(set->fd_array[i]);
      ws::PollItem* item = nullptr;
      for (auto& x : items)
        if (x.fd == fd) item = &x;
      if (!item) {
        items.push_back({fd, false, false, false, false, false, false});
        // Taken again after push_back, which may have moved the elements.
        item = &items.back();
      }
      (which == 0 ? item->read : which == 1 ? item->write : item->except) = true;
    }
  };
  add(readfds, 0);
  add(writefds, 1);
  add(exceptfds, 2);
  if (items.empty()) return Fail(WSAEINVAL);
  // Microseconds are cut to whole milliseconds: 1 s and 500000 us give 1500. A null timeout is
  // passed as -1.
  long ms = timeout ? timeout->tv_sec * 1000L + timeout->tv_usec / 1000 : -1;
  int e = 0;
  if (ws::Poll(items, ms, &e) < 0) return Fail(e);
  int count = 0;
  // Compacts a set in place to the sockets that are ready; `out` never passes `i`, so no unread
  // entry is overwritten. The count is per set, so a socket that is both readable and writable
  // adds 2.
  auto keep = [&](FD_SET* set, int which) {
    if (!set) return;
    UINT out = 0;
    for (UINT i = 0; i < set->fd_count; ++i) {
      int fd = Fd(set->fd_array[i]);
      for (auto& x : items)
        if (x.fd == fd && (which == 0 ? x.canRead : which == 1 ? x.canWrite : x.failed)) {
          set->fd_array[out++] = set->fd_array[i];
          ++count;
          break;
        }
    }
    set->fd_count = out;
  };
  keep(readfds, 0);
  keep(writefds, 1);
  keep(exceptfds, 2);
  return count;
}

int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp) {
  if (!argp) return Fail(WSAEFAULT);
  int e = 0;
  if (cmd == FIONBIO) return ws::SetNonBlocking(Fd(s), *argp != 0, &e) < 0 ? Fail(e) : 0;
  if (cmd == FIONREAD) {
    int n = 0;
    if (ws::Readable(Fd(s), &n, &e) < 0) return Fail(e);
    *argp = static_cast<ULONG>(n);
    return 0;
  }
  return Fail(WSAEINVAL);
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
  if (level != SOL_SOCKET || !optval) return Fail(WSAEINVAL);
  int e = 0, r = 0;
  if (optname == SO_RCVTIMEO || optname == SO_SNDTIMEO) {
    if (optlen < static_cast<int>(sizeof(DWORD))) return Fail(WSAEFAULT);
    DWORD ms;
    // Copied with memcpy because the caller's char pointer need not be aligned for the type.
    // Timeouts arrive as a DWORD of milliseconds, not as a timeval.
    std::memcpy(&ms, optval, sizeof ms);
    r = ws::SetTimeout(Fd(s), optname == SO_RCVTIMEO, ms, &e);
  } else if (optname == SO_LINGER) {
    if (optlen < static_cast<int>(sizeof(linger))) return Fail(WSAEFAULT);
    linger l;
    std::memcpy(&l, optval, sizeof l);
    r = ws::SetLinger(Fd(s), l.l_onoff != 0, l.l_linger, &e);
  } else if (optname == SO_BROADCAST) {
    if (optlen < static_cast<int>(sizeof(BOOL))) return Fail(WSAEFAULT);
    BOOL on;
    std::memcpy(&on, optval, sizeof on);
    r = ws::SetBroadcast(Fd(s), on != 0, &e);
  } else {
    return Fail(WSAEINVAL);
  }
  return r < 0 ? Fail(e) : 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
  if (level != SOL_SOCKET || optname != SO_ERROR) return Fail(WSAEINVAL);
  if (!optval || !optlen || *optlen < static_cast<int>(sizeof(int))) return Fail(WSAEFAULT);
  int pending = 0, e = 0;
  // `pending` is the error waiting on the socket and is handed to the caller as data, while `e`
  // says why the query itself failed.
  if (ws::PendingError(Fd(s), &pending, &e) < 0) return Fail(e);
  std::memcpy(optval, &pending, sizeof pending);
  *optlen = sizeof pending;
  return 0;
}

int getaddrinfo(const char* node, const char* service, const ADDRINFOA* hints, PADDRINFOA* result) {
  // Failures are both returned and stored as the last error. *result stays null until the whole
  // list is built.
  if (!result) return Fail(WSAEFAULT), WSAEFAULT;
  *result = nullptr;
  if (!node && !service) return Fail(WSAHOST_NOT_FOUND), WSAHOST_NOT_FOUND;
  int family = hints ? ws::HostFamily(hints->ai_family) : 0;
  if (family < 0) return Fail(WSAEAFNOSUPPORT), WSAEAFNOSUPPORT;
  std::vector<ws::Resolved> found;
  int r = ws::Resolve(node, service, family, hints ? hints->ai_socktype : 0, hints ? hints->ai_protocol : 0,
                      hints ? hints->ai_flags & 7 : 0, &found);
  if (r) return Fail(r), r;
  ADDRINFOA* head = nullptr;
  ADDRINFOA** tail = &head;
  for (auto& x : found) {
    // Each node is one block holding the struct, the address and the canonical name, so
    // freeaddrinfo needs a single free per node. A 16-byte address and the name "host" add 16 + 4
    // + 1 bytes to the struct.
    size_t bytes = sizeof(ADDRINFOA) + x.addr.size() + x.canonical.size() + 1;
    // Zeroed memory leaves ai_next null, which ends the list, and ai_canonname null when there is
    // no name.
    auto* a = static_cast<ADDRINFOA*>(std::calloc(1, bytes));
    if (!a) {
      freeaddrinfo(head);
      return Fail(8), 8;
    }
    a->ai_family = ws::WinFamily(x.family);
    a->ai_socktype = x.socktype;
    a->ai_protocol = x.protocol;
    a->ai_addrlen = x.addr.size();
    a->ai_addr = reinterpret_cast<sockaddr*>(a + 1);
    int len = static_cast<int>(x.addr.size());
    // `len` is both the source length and the room available, so nothing is cut.
    ToWin(x.addr.data(), len, a->ai_addr, &len);
    if (!x.canonical.empty()) {
      a->ai_canonname = reinterpret_cast<char*>(a + 1) + x.addr.size();
      std::memcpy(a->ai_canonname, x.canonical.c_str(), x.canonical.size() + 1);
    }
    *tail = a;
    tail = &a->ai_next;
  }
  *result = head;
  return 0;
}

void freeaddrinfo(PADDRINFOA info) {
  while (info) {
    // Read before the node is freed. A null list is accepted and does nothing.
    ADDRINFOA* next = info->ai_next;
    std::free(info);
    info = next;
  }
}

// Swaps unconditionally, which is right for a little-endian host: port 80, 0x0050, becomes 0x5000.
// Swapping twice restores the value, so ntohs is the same operation.
USHORT htons(USHORT v) { return static_cast<USHORT>((v >> 8) | (v << 8)); }
USHORT ntohs(USHORT v) { return htons(v); }
ULONG htonl(ULONG v) { return __builtin_bswap32(v); }
ULONG ntohl(ULONG v) { return __builtin_bswap32(v); }

/*
 * Moves bytes to and from a printer over raw TCP in two ways. LM_TcpExchange runs a whole request
 * on a blocking socket: connect, send, read until the printer closes, judge the reply. LM_TcpOpen
 * instead hands out a non-blocking session that LM_TcpSend and LM_TcpReceive use until
 * LM_TcpClose, polling once a second and sending keep-alives between polls. Both rest on
 * LM_TcpSocket, which copies the keep-alive period and receive times when it is created, so later
 * changes reach new sockets only.
 */
#include "monitor/tcp/LM_Tcp.h"

#include <atomic>

#include "monitor/core/LM_Monitor.h"
#include "platform/winreg.h"
#include "platform/winsync.h"

namespace {

// One ReceiveCycles call polls at most this often and sleeps a second each time, so it lasts about
// 5 seconds at most.
constexpr int kCycles = 5;
constexpr int kExchangeTries = 3;

// Zero leaves the defaults of LM_TcpSocket in force.
std::atomic<DWORD> gReceiveTimeout{0}, gReceiveLimit{0};

void SetReceiveTimeout(SOCKET s, DWORD ms) {
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}

// A value counts as found only when exactly four bytes come back: a longer one makes the query
// fail, a shorter one fails the size test.
DWORD ReadDword(const char16_t* key, const char16_t* name, bool* found) {
  *found = false;
  HKEY k;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  DWORD v = 0, size = sizeof v, type = 0;
  if (RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
      size == sizeof v)
    *found = true;
  RegCloseKey(k);
  return *found ? v : 0;
}

}  // namespace

WORD LM_TcpPort() {
  bool found;
  DWORD v = ReadDword(u"SOFTWARE\\Quillon\\Trayline", u"RawTcpPort", &found);
  // The range test comes before the narrowing cast, which would otherwise turn 70000 into port
  // 4464.
  return found && v > 0 && v <= 0xffff ? static_cast<WORD>(v) : LM_TCP_DEFAULT_PORT;
}

DWORD LM_TcpKeepAlivePeriod() {
  bool found;
  DWORD v = ReadDword(u"SOFTWARE", u"ConnectTime", &found);
  if (!found || v == 0) return 5;
  return v <= 1000 ? v : 0;
}

// Being noexcept matters: the new expression then checks for null and skips the constructor, which
// lets Create test the pointer afterwards.
void* LM_TcpSocket::operator new(size_t bytes) noexcept { return LM_Alloc(bytes); }
void LM_TcpSocket::operator delete(void* block) noexcept { LM_Free(block); }

LM_TcpSocket* LM_TcpSocket::Create(bool blocking) {
  auto* o = new LM_TcpSocket;
  if (!o) return nullptr;
  o->keepAlivePeriod_ = LM_TcpKeepAlivePeriod();
  o->blocking_ = blocking ? 1 : 0;
  if (DWORD t = gReceiveTimeout.load()) o->receiveTimeout_ = t;
  if (DWORD l = gReceiveLimit.load()) o->receiveLimit_ = l;
  o->socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // The object is returned even without a socket, so that the caller can read LastError; Connect
  // then returns 0 and keeps this error.
  if (o->socket_ == INVALID_SOCKET) {
    o->lastError_ = WSAGetLastError();
    return o;
  }
  if (blocking) {
    DWORD ms = o->receiveTimeout_;
    if (setsockopt(o->socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) == 0) {
      ULONG off = 0;
      ioctlsocket(o->socket_, FIONBIO, &off);
    }
  } else {
    ULONG on = 1;
    ioctlsocket(o->socket_, FIONBIO, &on);
  }
  return o;
}

LM_TcpSocket::~LM_TcpSocket() {
  if (resolved_) freeaddrinfo(resolved_);
  if (socket_ != INVALID_SOCKET) {
    ULONG off = 0;
    ioctlsocket(socket_, FIONBIO, &off);
    closesocket(socket_);
  }
}

int LM_TcpSocket::Connect(const char* address) {
  // A repeated Connect must release the earlier address list before the pointer is overwritten.
  if (resolved_) freeaddrinfo(resolved_);
  resolved_ = nullptr;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (!address || getaddrinfo(address, nullptr, &hints, &resolved_) != 0 || !resolved_) {
    resolved_ = nullptr;
    return -1;
  }
  // The socket is IPv4: take the first IPv4 address.
  ADDRINFOA* a = resolved_;
  while (a && a->ai_family != AF_INET) a = a->ai_next;
  // Without an IPv4 address the error is set here; without a socket the one recorded by Create
  // stays.
  if (!a || socket_ == INVALID_SOCKET) {
    lastError_ = a ? lastError_ : WSAEAFNOSUPPORT;
    return 0;
  }
  // No service name was given to getaddrinfo, so the port has to be filled in. It is read from the
  // registry at every connect.
  reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(LM_TcpPort());
  if (connect(socket_, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0) return 1;
  lastError_ = WSAGetLastError();
  // A non-blocking connect normally reports would-block while it is still under way. The select
  // below then waits without a time limit; Winsock signals a failed connect through the exception
  // set, hence the second set.
  if (blocking_ || lastError_ != WSAEWOULDBLOCK) return 0;
  FD_SET writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket_, &writable);
  FD_SET(socket_, &failed);
  if (select(0, nullptr, &writable, &failed, nullptr) <= 0) {
    lastError_ = WSAGetLastError();
    return 0;
  }
  // Writable may still mean the connection failed: the socket's own error says.
  int pending = 0, len = sizeof pending;
  if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len) != 0) {
    lastError_ = WSAGetLastError();
    return 0;
  }
  if (pending != 0 || !FD_ISSET(socket_, &writable)) {
    lastError_ = pending ? pending : WSAECONNREFUSED;
    return 0;
  }
  // Clears the would-block that the pending connect left behind.
  lastError_ = 0;
  return 1;
}

int LM_TcpSocket::Send(const BYTE* data, int length) {
  if (send(socket_, reinterpret_cast<const char*>(data), length, 0) == SOCKET_ERROR) {
    lastError_ = WSAGetLastError();
    return 0;
  }
  return 1;
}

// Appends after *received, so the caller must zero it first. A full buffer leaves no room, which
// sets n to 0 and ends the loop just as a close does.
int LM_TcpSocket::ReceiveAll(BYTE* buffer, DWORD size, DWORD* received) {
  // The time-out restarts with every read: a printer that trickles a byte
  // now and then would hold the receive, and the port, for as long as it
  // likes. The whole receive has its own limit, each wait what is left of it.
  const ULONGLONG start = GetTickCount64();
  DWORD wait = 0;  // the time-out the socket has now: set at the first read
  bool lastWait = false;  // the wait is what is left of the limit
  for (;;) {
    int room = static_cast<int>(size - *received);
    if (room > 0) {
      const ULONGLONG spent = GetTickCount64() - start;
      // Leaving here keeps the remainder at 1 ms or more; a receive time-out of 0 would mean
      // waiting for ever.
      if (spent >= receiveLimit_) {
        lastError_ = WSAETIMEDOUT;
        return 0;
      }
      const DWORD left = static_cast<DWORD>(receiveLimit_ - spent);
      // With the defaults of 10000 and 30000 ms, a read that starts 25000 ms in may wait only the
      // 5000 ms left.
      lastWait = left <= receiveTimeout_;
      const DWORD next = lastWait ? left : receiveTimeout_;
      if (next != wait) SetReceiveTimeout(socket_, next);
      wait = next;
    }
    int n = room > 0 ? recv(socket_, reinterpret_cast<char*>(buffer + *received), room, 0) : 0;
    if (n == 0) return 1;
    if (n == SOCKET_ERROR) {
      lastError_ = WSAGetLastError();
      // Running out of the last wait means the limit was reached, so either code is reported as a
      // time-out.
      if (lastWait && (lastError_ == WSAEWOULDBLOCK || lastError_ == WSAETIMEDOUT)) lastError_ = WSAETIMEDOUT;
      return 0;
    }
    *received += static_cast<DWORD>(n);
  }
}

// Returns 1 if any cycle brought data, even when the printer closed afterwards. A hard error turns
// that back to 0, though *received still counts what came. Data alone does not end the loop.
int LM_TcpSocket::ReceiveCycles(BYTE* buffer, DWORD size, DWORD* received) {
  int result = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    bool last = false;
    int room = static_cast<int>(size - *received);
    int n = room > 0 ? recv(socket_, reinterpret_cast<char*>(buffer + *received), room, 0) : 0;
    if (n > 0) {
      *received += static_cast<DWORD>(n);
      result = 1;
    } else if (n == 0) {
      // Either the printer closed or the buffer is full; the loop ends after this cycle's sleep.
      last = true;
    } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
      lastError_ = WSAEWOULDBLOCK;
    } else {
      lastError_ = WSAGetLastError();
      result = 0;
      last = true;
    }
    // A period of 0 (ConnectTime above 1000) sends no keep-alive.
    if (keepAlivePeriod_ != 0 && cycleCounter_ != 0 && cycleCounter_ % keepAlivePeriod_ == 0)
      send(socket_, LM_TCP_KEEPALIVE, LM_TCP_KEEPALIVE_SIZE, 0);
    Sleep(1000);
    // The counter runs on across calls. With a period of 5 the first call covers 0 to 4 and sends
    // nothing; the next starts at 5 and sends one keep-alive.
    ++cycleCounter_;
    if (last) break;
  }
  // Would-block only meant that nothing had arrived yet, so it is not left as an error.
  if (lastError_ == WSAEWOULDBLOCK) lastError_ = 0;
  return result;
}

void LM_TcpSetReceiveTimes(DWORD timeoutMs, DWORD limitMs) {
  gReceiveTimeout = timeoutMs;
  gReceiveLimit = limitMs;
}

bool LM_TcpReplyWhole(const BYTE* reply, DWORD length) { return reply && length > 0 && reply[length - 1] == '\f'; }

int LM_TcpExchange(const char* address, const BYTE* request, DWORD length, BYTE* reply, DWORD size,
                   DWORD* received) {
  if (!received) return 0;
  *received = 0;
  LM_TcpSocket* o = LM_TcpSocket::Create(true);
  if (!o) return 0;
  int result = 0;
  if (o->Connect(address) == 1 && o->Send(request, static_cast<int>(length))) {
    for (int k = 0; k < kExchangeTries; ++k) {
      Sleep(1000);
      result = o->ReceiveAll(reply, size, received);
      // Only a close without a single byte is tried again; data or a failure settles the result.
      if (*received != 0 || result != 1) break;
    }
  }
  LM_TcpClose(o);
  // A close before the reply's end is a cut reply, not an answer.
  if (result == 1 && *received != 0 && !LM_TcpReplyWhole(reply, *received)) result = 0;
  return result;
}

// The session is handed out even when the connect gives 0 or -1, so the caller can read its error
// and must still close it.
int LM_TcpOpen(LM_TcpSocket** session, const char* address) {
  if (!session) return 0;
  *session = nullptr;
  if (!address) return 0;
  *session = LM_TcpSocket::Create(false);
  return *session ? (*session)->Connect(address) : 0;
}

int LM_TcpSend(LM_TcpSocket* session, const BYTE* data, DWORD length) {
  return session ? session->Send(data, static_cast<int>(length)) : 0;
}

int LM_TcpReceive(LM_TcpSocket* session, BYTE* buffer, DWORD size, DWORD* received) {
  if (!session || !received) return 0;
  *received = 0;
  return session->ReceiveCycles(buffer, size, received);
}

// Deleting null does nothing, so a session that LM_TcpOpen left null can be closed too.
int LM_TcpClose(LM_TcpSocket* session) {
  delete session;
  return 1;
}

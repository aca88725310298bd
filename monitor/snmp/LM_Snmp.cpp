/*
 * Asks a device for one SNMP value over UDP and hands it back as text or an integer. A session
 * goes through a fixed order: LM_SnmpInitSession reads the settings and draws a request id,
 * LM_SnmpResolveTarget fixes the address, LM_SnmpTransact sends and collects answers, and
 * LM_SnmpReleaseSession frees the address list. The public getters do all this through Run, with
 * SessionHolder owning the memory. The session's datagram buffer serves for both sending and
 * receiving, so the request is gone once the first datagram arrives.
 */
#include "monitor/snmp/LM_Snmp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

#include "monitor/core/LM_Monitor.h"
#include "platform/winreg.h"

namespace {

constexpr char16_t kSettingsKey[] = u"SOFTWARE\\Quillon\\Trayline";
// Bounds the receive loop as a whole: strangers' datagrams, socket errors and successful waits
// each use up one attempt.
constexpr int kReceiveAttempts = 256;
constexpr int kWaits = 2;  // of one second

// Cuts to cap - 1 characters and adds the zero: "hello" with cap 4 becomes "hel". A cap of 0 must
// not be passed, as cap - 1 would wrap.
void CopyText(char* to, size_t cap, const char* from) {
  size_t n = std::strlen(from);
  if (n >= cap) n = cap - 1;
  std::memcpy(to, from, n);
  to[n] = 0;
}

// Unpredictable, so that a reply cannot be forged without seeing the request.
LONG FreshRequestId() {
  static thread_local std::random_device device;
  LONG id;
  do {
    // The mask keeps the id non-negative. Zero is drawn again because a zero id marks an unused
    // slot.
    id = static_cast<LONG>(device() & 0x7fffffff);
  } while (id == 0);
  return id;
}

bool IsBroadcast(const LM_SnmpSession* s) { return std::strcmp(s->target, LM_SNMP_BROADCAST) == 0; }

// Waits up to two seconds for the socket; true when it became ready.
bool WaitFor(SOCKET sock, bool write) {
  for (int k = 0; k < kWaits; ++k) {
    // The set and the time are built anew in each round, since select changes the set it is given.
    FD_SET set;
    FD_ZERO(&set);
    FD_SET(sock, &set);
    TIMEVAL tv{1, 0};
    int r = write ? select(0, nullptr, &set, nullptr, &tv) : select(0, &set, nullptr, nullptr, &tv);
    if (r > 0) return true;
  }
  return false;
}

// The address was looked up without a service name, so the port has to be filled in here, in the
// field that belongs to its family.
void SetPort(sockaddr* a, WORD port) {
  if (a->sa_family == AF_INET) reinterpret_cast<sockaddr_in*>(a)->sin_port = htons(port);
  if (a->sa_family == AF_INET6) reinterpret_cast<sockaddr_in6*>(a)->sin6_port = htons(port);
}

// Only the address and port asked answer a request (any address on a
// broadcast, but still from the SNMP port).
bool FromTarget(const LM_SnmpSession* s) {
  const sockaddr* to = s->resolved->ai_addr;
  const auto* from = reinterpret_cast<const sockaddr*>(&s->sender);
  if (from->sa_family != to->sa_family) return false;
  if (to->sa_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(to);
    auto* b = reinterpret_cast<const sockaddr_in*>(from);
    if (a->sin_port != b->sin_port) return false;
    return IsBroadcast(s) || a->sin_addr.S_un.S_addr == b->sin_addr.S_un.S_addr;
  }
  if (to->sa_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(to);
    auto* b = reinterpret_cast<const sockaddr_in6*>(from);
    return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
  }
  return false;
}

void SenderText(const LM_SnmpSession* s, char* out, size_t cap) {
  const auto* from = reinterpret_cast<const sockaddr*>(&s->sender);
  out[0] = 0;
  if (from->sa_family == AF_INET) {
    const auto& b = reinterpret_cast<const sockaddr_in*>(from)->sin_addr.S_un.S_un_b;
    std::snprintf(out, cap, "%u.%u.%u.%u", b.s_b1, b.s_b2, b.s_b3, b.s_b4);
  } else if (from->sa_family == AF_INET6) {
    const BYTE* a = reinterpret_cast<const sockaddr_in6*>(from)->sin6_addr.s6_addr;
    size_t used = 0;
    // A group takes up to five characters, as in ":ffff", plus the closing zero, hence the 6. Runs
    // of zeros are written out: ::1 appears as 0:0:0:0:0:0:0:1.
    for (int k = 0; k < 16 && used + 6 < cap; k += 2)
      used += static_cast<size_t>(std::snprintf(out + used, cap - used, k ? ":%x" : "%x", (a[k] << 8) | a[k + 1]));
  }
}

// Adds one answer if the datagram comes from the target, decodes as a response and carries the id
// of a slot in use. Anything else leaves the answers as they were.
bool Accept(LM_SnmpSession* s, int length) {
  if (!FromTarget(s)) return false;
  LM_SnmpMessage& m = s->response;
  if (!LM_BerDecodeMessage(s->datagram, static_cast<size_t>(length), &m)) return false;
  if (m.pduKind != LM_PDU_RESPONSE || m.bindingCount < 1) return false;
  bool ours = false;
  for (const auto& slot : s->slots)
    if (slot.requestId != 0 && slot.requestId == m.requestId) ours = true;
  if (!ours) return false;
  // There is room for this entry because Receive stops once LM_SNMP_MAX_ANSWERS is reached.
  LM_SnmpAnswer& a = s->answers[s->answerCount++];
  std::memset(&a, 0, sizeof a);
  // The check for at least one binding makes this valid for index 0, the value LM_SnmpInitSession
  // sets.
  const LM_SnmpBinding& b = m.bindings[s->bindingIndex];
  SenderText(s, a.sender, sizeof a.sender);
  LM_SnmpOidToText(b.name, b.nameCount, a.name, sizeof a.name);
  a.errorStatus = m.errorStatus;
  a.valueType = b.valueType;
  // The conversion follows the type the caller expects. If the device sent another type, the value
  // stays empty or 0, while valueType still tells what arrived.
  if (s->expectedType == LM_BER_OCTETS) {
    size_t n = 0;
    if (b.valueType == LM_BER_OCTETS || b.valueType == LM_BER_OPAQUE || b.valueType == LM_BER_IPADDRESS)
      while (n < b.valueLength && n < sizeof a.value - 1 && b.value[n]) ++n;
    std::memcpy(a.value, b.value, n);
    a.value[n] = 0;
  } else if (s->expectedType == LM_BER_OID) {
    if (b.valueType == LM_BER_OID) {
      DWORD ids[LM_SNMP_MAX_SUBIDS];
      // The decoder stores at most 60 numbers, so the copy fits ids.
      std::memcpy(ids, b.value, b.valueLength);
      LM_SnmpOidToText(ids, b.valueLength / 4u, a.value, sizeof a.value);
    }
  } else if (s->expectedType == LM_BER_INTEGER) {
    if (b.valueType == LM_BER_INTEGER || b.valueType == LM_BER_COUNTER || b.valueType == LM_BER_GAUGE ||
        b.valueType == LM_BER_TIMETICKS)
      a.integer = LM_BindingInteger(b);
  }
  return true;
}

// With a single target the first accepted answer ends the loop. A broadcast goes on until the
// answers are full, the network stays quiet for two seconds or the attempts run out.
void Receive(LM_SnmpSession* s) {
  for (int attempt = 0; attempt < kReceiveAttempts; ++attempt) {
    // recvfrom overwrites the length with that of the sender's address, so it is set again for
    // each call.
    s->senderLength = sizeof s->sender;
    int n = recvfrom(s->socket, reinterpret_cast<char*>(s->datagram), sizeof s->datagram, 0,
                     reinterpret_cast<sockaddr*>(&s->sender), &s->senderLength);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() != WSAEWOULDBLOCK) {
        s->status = LM_SNMP_SOCKET_ERROR;
        s->errorDetail = 11;
        continue;
      }
      // The socket does not block, so this error just means that nothing is queued yet.
      if (!WaitFor(s->socket, false)) {
        s->status = LM_SNMP_TIMEOUT;
        return;
      }
      s->status = LM_SNMP_OK;
      continue;
    }
    if (!Accept(s, n)) continue;
    if (s->answerCount >= LM_SNMP_MAX_ANSWERS || !IsBroadcast(s)) return;
  }
}

void SortAnswers(LM_SnmpSession* s) {
  if (s->answerCount < 2) return;
  std::stable_sort(s->answers, s->answers + s->answerCount, [](const LM_SnmpAnswer& a, const LM_SnmpAnswer& b) {
    return std::strcmp(a.sender, b.sender) < 0;
  });
}

void BuildRequest(LM_SnmpSession* s, int slot, BYTE kind) {
  LM_SnmpMessage& m = s->request;
  // Clears the head and the first binding, 316 + 1272 bytes; the other 29 records are not used by
  // a request.
  std::memset(&m, 0, offsetof(LM_SnmpMessage, bindings) + sizeof(LM_SnmpBinding));
  // Version 0 on the wire stands for SNMPv1.
  m.version = 0;
  CopyText(m.community, sizeof m.community, s->slots[slot].community);
  m.pduKind = kind;
  m.requestId = s->slots[slot].requestId;
  m.bindingCount = 1;
  m.bindings[0].nameCount = LM_ParseOidText(s->oid, m.bindings[0].name);
  m.bindings[0].valueType = LM_BER_NULL;
  // A length of 0 means the request could not be coded, for example because the identifier starts
  // with 2; LM_SnmpTransact then skips the send.
  s->requestLength = LM_BerEncodeMessage(m, s->datagram, sizeof s->datagram);
}

// The session is some 160 KB: one block of the monitor's heap, not the
// stack of a spooler or poll thread.
LM_SnmpSession* NewSession() { return static_cast<LM_SnmpSession*>(LM_Alloc(sizeof(LM_SnmpSession))); }

}  // namespace

void LM_SnmpReadSettings(char* community, size_t cap, WORD* port) {
  // Defaults go in first, so a missing key or an unusable value still leaves a working community
  // and port.
  CopyText(community, cap, LM_SNMP_DEFAULT_COMMUNITY);
  *port = LM_SNMP_DEFAULT_PORT;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  char16_t text[LM_SNMP_MAX_COMMUNITY + 2] = {};
  // One unit of the zeroed array is kept out of the size, so the text ends in a zero even if the
  // stored string has none. A longer string makes the query fail, and the default stays.
  DWORD type = 0, size = sizeof text - sizeof(char16_t);
  if (RegQueryValueExW(key, u"SnmpCommunity", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
      type == REG_SZ) {
    size_t n = 0;
    bool ascii = true;
    for (; n < size / sizeof(char16_t) && text[n]; ++n) ascii = ascii && text[n] < 0x80;
    // A community that does not fit or is not plain text keeps the default.
    if (ascii && n > 0 && n < cap && n <= LM_SNMP_MAX_COMMUNITY) {
      for (size_t k = 0; k < n; ++k) community[k] = static_cast<char>(text[k]);
      community[n] = 0;
    }
  }
  DWORD number = 0;
  // The previous query changed size, so it is set again for the number.
  size = sizeof number;
  if (RegQueryValueExW(key, u"SnmpPort", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && number > 0 && number <= 0xffff)
    *port = static_cast<WORD>(number);
  RegCloseKey(key);
}

// Needed before the other session calls, which read the port, slots and address pointer set here.
// The pointer is overwritten without being freed, so a session in use must be released before it
// is set up again.
void LM_SnmpInitSession(LM_SnmpSession* s) {
  std::memset(s, 0, offsetof(LM_SnmpSession, request));
  s->socket = INVALID_SOCKET;
  s->resolved = nullptr;
  s->requestLength = 0;
  s->bindingIndex = 0;
  std::memset(s->slots, 0, sizeof s->slots);
  LM_SnmpReadSettings(s->slots[0].community, sizeof s->slots[0].community, &s->port);
  // Slot 1 keeps id 0, so LM_SnmpTransact sends one request for a session prepared here.
  s->slots[0].requestId = FreshRequestId();
}

int LM_SnmpResolveTarget(LM_SnmpSession* s, const char* target, const char* oid, BYTE expectedType) {
  CopyText(s->oid, sizeof s->oid, oid ? oid : "");
  s->expectedType = expectedType;
  // A null or empty target means a broadcast.
  CopyText(s->target, sizeof s->target, target && *target ? target : LM_SNMP_BROADCAST);
  // Frees the result of an earlier lookup, so the same session can be pointed at another target.
  if (s->resolved) freeaddrinfo(s->resolved);
  s->resolved = nullptr;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  if (getaddrinfo(s->target, nullptr, &hints, &s->resolved) != 0 || !s->resolved) {
    s->resolved = nullptr;
    return 0;
  }
  SetPort(s->resolved->ai_addr, s->port);
  return 1;
}

// Opens and closes its own socket in one call. A result of 1 says the exchange was run, not that
// an answer came; status and answerCount tell that.
int LM_SnmpTransact(LM_SnmpSession* s, BYTE pduKind) {
  if (!s->resolved) return 0;
  const ADDRINFOA* to = s->resolved;
  s->socket = socket(to->ai_family, SOCK_DGRAM, IPPROTO_UDP);
  if (s->socket == INVALID_SOCKET) {
    s->status = LM_SNMP_NO_SOCKET;
    s->errorDetail = static_cast<DWORD>(WSAGetLastError());
    return 0;
  }
  ULONG on = 1;
  // Receive depends on this: it takes whatever is queued and waits with a time limit, where a
  // blocking recvfrom could hang.
  ioctlsocket(s->socket, FIONBIO, &on);
  // The system refuses to send to a broadcast address unless the socket has this option.
  if (IsBroadcast(s)) {
    BOOL yes = TRUE;
    setsockopt(s->socket, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&yes), sizeof yes);
  }
  for (int slot = 0; slot < 2; ++slot) {
    if (s->slots[slot].requestId == 0) continue;
    BuildRequest(s, slot, pduKind);
    if (s->requestLength == 0) {
      s->status = LM_SNMP_NOT_SENT;
      continue;
    }
    int n = sendto(s->socket, reinterpret_cast<const char*>(s->datagram), static_cast<int>(s->requestLength), 0,
                   to->ai_addr, static_cast<int>(to->ai_addrlen));
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) WaitFor(s->socket, true);
      s->status = LM_SNMP_NOT_SENT;
      s->errorDetail = 10;
    }
  }
  Receive(s);
  SortAnswers(s);
  ULONG off = 0;
  ioctlsocket(s->socket, FIONBIO, &off);
  if (s->status != 0) {
    linger l{1, 0};
    setsockopt(s->socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  }
  closesocket(s->socket);
  s->socket = INVALID_SOCKET;
  return 1;
}

// Frees the address list but not the session block, which stays with its owner. Calling it twice
// does no harm, as the pointer is cleared.
void LM_SnmpReleaseSession(LM_SnmpSession* s) {
  if (s->resolved) freeaddrinfo(s->resolved);
  s->resolved = nullptr;
}

namespace {

// Runs one request; the first answer, or null.
const LM_SnmpAnswer* Run(LM_SnmpSession* s, const char* target, const char* oid, BYTE type, BYTE kind,
                         LONG* errorStatus) {
  // Set before anything can fail, so 0 together with a null result means that no error came from
  // the device itself.
  if (errorStatus) *errorStatus = 0;
  LM_SnmpInitSession(s);
  if (!LM_SnmpResolveTarget(s, target, oid, type)) return nullptr;
  if (!LM_SnmpTransact(s, kind) || s->status == LM_SNMP_TIMEOUT || s->answerCount == 0) return nullptr;
  const LM_SnmpAnswer& a = s->answers[0];
  if (errorStatus) *errorStatus = a.errorStatus;
  // An error answer (noSuchName at the end of a table among them) echoes
  // the request's name with a NULL value: it is no value.
  if (a.errorStatus != 0) return nullptr;
  // A walk may step into a column of another type: its name still counts.
  if (kind == LM_PDU_GETNEXT) return &a;
  // The four integer-like types share one 32-bit form and are accepted alike. Other requests need
  // the exact type: an IP address does not pass as text although Accept copied its octets.
  bool typed = type == LM_BER_INTEGER ? (a.valueType == LM_BER_INTEGER || a.valueType == LM_BER_COUNTER ||
                                         a.valueType == LM_BER_GAUGE || a.valueType == LM_BER_TIMETICKS)
                                      : a.valueType == type;
  return typed ? &a : nullptr;
}

// Owns the session for one getter call. Run returns a pointer into this block, so the getter
// copies the answer out before the holder goes. Copying a holder would free the block twice.
struct SessionHolder {
  LM_SnmpSession* s = NewSession();
  ~SessionHolder() {
    // Release reads the session, so it has to come before the block is freed.
    if (s) LM_SnmpReleaseSession(s);
    LM_Free(s);
  }
};

}  // namespace

// The value buffer must hold 256 characters; longer text is cut to 255. It is written only on
// success.
int LM_SnmpGetString(const char* target, char* value, const char* oid, LONG* errorStatus) {
  if (!value || !oid) return 0;
  SessionHolder h;
  if (!h.s) return 0;
  const LM_SnmpAnswer* a = Run(h.s, target, oid, LM_BER_OCTETS, LM_PDU_GET, errorStatus);
  if (!a) return 0;
  CopyText(value, 256, a->value);
  return 1;
}

int LM_SnmpGetInteger(const char* target, LONG* value, const char* oid, LONG* errorStatus) {
  if (!value || !oid) return 0;
  SessionHolder h;
  if (!h.s) return 0;
  const LM_SnmpAnswer* a = Run(h.s, target, oid, LM_BER_INTEGER, LM_PDU_GET, errorStatus);
  if (!a) return 0;
  *value = a->integer;
  return 1;
}

// Steps through a table: oid goes in as the current name and comes back as the next one, so
// passing it in again continues the walk. Both buffers must hold 256 characters and stay unchanged
// on failure. A next entry that is not text still succeeds, possibly with an empty value, so the
// caller has to check from the name when it has left the table.
int LM_SnmpGetNext(const char* target, char* value, char* oid, LONG* errorStatus) {
  if (!value || !oid) return 0;
  SessionHolder h;
  if (!h.s) return 0;
  const LM_SnmpAnswer* a = Run(h.s, target, oid, LM_BER_OCTETS, LM_PDU_GETNEXT, errorStatus);
  if (!a) return 0;
  CopyText(value, 256, a->value);
  CopyText(oid, 256, a->name);
  return 1;
}

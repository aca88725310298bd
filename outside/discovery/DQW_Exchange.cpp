/*
 * Sends one encoded SNMP Get to a list of IPv4 targets over a single UDP socket and passes
 * accepted replies to the caller's callback. Each round sends the same datagram, with the same
 * request id, to the targets still silent, then listens until the time-out or until no target is
 * left to wait for. A reply counts only once its request id, community and names match, and
 * without broadcast its sender too. The call blocks, and the callback runs on the calling thread.
 */
#include "outside/discovery/DQW_Exchange.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include "platform/winsync.h"

namespace {

// Masking and then adding 1 gives an odd id from 1 to 0x7fffffff, so the sum cannot overflow and
// is never zero or negative. All callers share the generator, hence the mutex.
LONG FreshRequestId() {
  static std::mt19937 gen{std::random_device{}()};
  static std::mutex lock;
  std::lock_guard g(lock);
  return static_cast<LONG>(gen() & 0x7ffffffe) + 1;
}

// Order matters here; comparing the counts first keeps memcmp to the entries both hold.
bool SameNames(const LM_SnmpMessage& a, const LM_SnmpMessage& b) {
  if (a.bindingCount != b.bindingCount) return false;
  for (WORD i = 0; i < a.bindingCount; ++i) {
    const LM_SnmpBinding& x = a.bindings[i];
    const LM_SnmpBinding& y = b.bindings[i];
    if (x.nameCount != y.nameCount || std::memcmp(x.name, y.name, x.nameCount * sizeof(DWORD)) != 0) return false;
  }
  return true;
}

}  // namespace

int DQW_Exchange(const DQW_Request& request, const DQW_AnswerFn& onAnswer) {
  if (request.targets.empty() || request.oids.empty() || request.oids.size() > LM_SNMP_MAX_BINDINGS ||
      request.community.size() > LM_SNMP_MAX_COMMUNITY)
    return -1;
  auto query = std::make_unique<LM_SnmpMessage>();
  std::memset(query.get(), 0, sizeof *query);
  query->version = 0;
  std::memcpy(query->community, request.community.data(), request.community.size());
  query->pduKind = LM_PDU_GET;
  query->requestId = FreshRequestId();
  query->bindingCount = static_cast<WORD>(request.oids.size());
  for (size_t i = 0; i < request.oids.size(); ++i) {
    LM_SnmpBinding& b = query->bindings[i];
    b.nameCount = LM_ParseOidText(request.oids[i].c_str(), b.name);
    b.valueType = LM_BER_NULL;
  }
  BYTE datagram[2048];
  size_t length = LM_BerEncodeMessage(*query, datagram, sizeof datagram);
  if (!length) return -1;

  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return -1;
  if (request.broadcast) {
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
  }
  // A set drops targets listed twice, so its size can be compared with the number of senders that
  // answered.
  std::set<DWORD> wanted(request.targets.begin(), request.targets.end());
  std::set<DWORD> answered;
  auto answer = std::make_unique<LM_SnmpMessage>();
  bool sentAny = false;
  for (DWORD attempt = 0; attempt <= request.retries; ++attempt) {
    for (DWORD target : request.targets) {
      if (answered.count(target)) continue;
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(request.port);
      to.sin_addr.S_un.S_addr = htonl(target);
      if (sendto(s, reinterpret_cast<const char*>(datagram), static_cast<int>(length), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) == static_cast<int>(length))
        sentAny = true;
    }
    if (!sentAny) break;
    DWORD start = GetTickCount();
    for (;;) {
      // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
      DWORD spent = GetTickCount() - start;
      if (spent >= request.timeoutMs) break;
      // Short slices, so that a time-out on the tick clock is seen soon.
      DWORD left = request.timeoutMs - spent;
      if (left > 50) left = 50;
      FD_SET readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      TIMEVAL wait{static_cast<LONG>(left / 1000), static_cast<LONG>((left % 1000) * 1000)};
      int ready = select(0, &readable, nullptr, nullptr, &wait);
      if (ready < 0) break;
      if (ready == 0) continue;
      BYTE in[2048];
      sockaddr_in from{};
      int fromLength = sizeof from;
      int got = recvfrom(s, reinterpret_cast<char*>(in), sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got <= 0) continue;
      DWORD sender = ntohl(from.sin_addr.S_un.S_addr);
      // Replies to a broadcast come from the hosts' own addresses, so the target list cannot vouch
      // for them.
      if (!request.broadcast && !wanted.count(sender)) continue;  // not asked
      if (answered.count(sender)) continue;
      if (!LM_BerDecodeMessage(in, static_cast<size_t>(got), answer.get())) continue;
      if (answer->pduKind != LM_PDU_RESPONSE || answer->requestId != query->requestId ||
          std::strcmp(answer->community, query->community) != 0 || !SameNames(*query, *answer))
        continue;
      // Recorded only after the checks, so a stray datagram does not use up its sender's one
      // answer.
      answered.insert(sender);
      onAnswer(sender, *answer);
      if (!request.broadcast && answered.size() == wanted.size()) break;
    }
    if (!request.broadcast && answered.size() == wanted.size()) break;
    // One answer ends a broadcast's tries, but does not cut the current round short, as more hosts
    // may reply.
    if (request.broadcast && !answered.empty()) break;
  }
  closesocket(s);
  return sentAny ? 0 : -1;
}

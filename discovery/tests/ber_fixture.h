// A test-side BER writer and reader written from X.690 and the SNMP message
// layout (RFC 1157 / RFC 3416), and a loopback UDP responder, so that the
// values' content can be checked against the net-snmp command-line tools:
// they encode values from text, and decode and print what we send back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "discovery/disc_Object.h"
#include "discovery/disc_Oid.h"

namespace ber_test {

using Bytes = std::string;

inline Bytes Length(std::size_t n) {
  if (n < 0x80) return Bytes(1, static_cast<char>(n));
  Bytes digits;
  for (; n; n >>= 8) digits.insert(digits.begin(), static_cast<char>(n & 0xff));
  return Bytes(1, static_cast<char>(0x80 | digits.size())) + digits;
}

inline Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  return Bytes(1, static_cast<char>(tag)) + Length(content.size()) + content;
}

// Two's complement, shortest form.
inline Bytes SignedContent(std::int64_t v) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xff);
  while (out.size() > 1 && ((out[0] == 0 && !(out[1] & 0x80)) || (out[0] == '\xff' && (out[1] & 0x80))))
    out.erase(0, 1);
  return out;
}

// An unsigned number as a non-negative INTEGER: a leading zero byte when the
// top bit is set.
inline Bytes UnsignedContent(std::uint64_t v) {
  Bytes out;
  for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  while (out.size() > 1 && out[0] == 0 && !(out[1] & 0x80)) out.erase(0, 1);
  if (out[0] & 0x80) out.insert(out.begin(), '\0');
  return out;
}

inline Bytes Base128(std::uint64_t v) {
  Bytes out(1, static_cast<char>(v & 0x7f));
  for (v >>= 7; v; v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7f)));
  return out;
}

// From the elements the value answers (at least two).
inline Bytes OidContent(DiscObject* oid) {
  std::size_t n = oid->GetLength();
  if (n < 2) return Bytes();
  Bytes out = Base128(std::uint64_t{oid->GetElement(0, nullptr)} * 40 + oid->GetElement(1, nullptr));
  for (std::size_t i = 2; i < n; ++i) out += Base128(oid->GetElement(i, nullptr));
  return out;
}

inline Bytes RawBytes(DiscObject* value) {
  std::size_t n = 0;
  const std::uint8_t* p = value->GetBytes(&n, nullptr);
  return p ? Bytes(reinterpret_cast<const char*>(p), n) : Bytes();
}

// The BER form of a value, read through its generic getters. The library's
// own address types go as the OCTET STRING of their bytes (TAddress).
inline Bytes Encode(DiscObject* v) {
  switch (v->GetType()) {
    case kDiscTypeInteger: return Tlv(0x02, SignedContent(v->GetInt32(nullptr)));
    case kDiscTypeOctetString: return Tlv(0x04, RawBytes(v));
    case kDiscTypeNull: return Tlv(0x05, "");
    case kDiscTypeOid: return Tlv(0x06, OidContent(v));
    case kDiscTypeIpAddress: return Tlv(0x40, RawBytes(v));
    case kDiscTypeCounter32:
    case kDiscTypeGauge32:
    case kDiscTypeTimeTicks:
      return Tlv(static_cast<std::uint8_t>(v->GetType()), UnsignedContent(v->GetUInt32(nullptr)));
    case kDiscTypeOpaque: return Tlv(0x44, RawBytes(v));
    case kDiscTypeCounter64:
      return Tlv(0x46, UnsignedContent((std::uint64_t{v->GetHigh32(nullptr)} << 32) | v->GetLow32(nullptr)));
    default: return Tlv(0x04, RawBytes(v));
  }
}

struct Element {
  std::uint8_t tag = 0;
  Bytes content;
  Bytes whole;  // tag, length and content
};

// One element at pos; false when the bytes do not hold a whole one.
inline bool Read(const Bytes& s, std::size_t& pos, Element& e) {
  std::size_t start = pos;
  if (pos + 2 > s.size()) return false;
  e.tag = static_cast<std::uint8_t>(s[pos++]);
  std::size_t n = static_cast<std::uint8_t>(s[pos++]);
  if (n & 0x80) {
    std::size_t digits = n & 0x7f;
    if (digits == 0 || digits > 4 || pos + digits > s.size()) return false;
    n = 0;
    while (digits--) n = n << 8 | static_cast<std::uint8_t>(s[pos++]);
  }
  if (n > s.size() - pos) return false;
  e.content = s.substr(pos, n);
  pos += n;
  e.whole = s.substr(start, pos - start);
  return true;
}

inline std::vector<Element> Children(const Bytes& content) {
  std::vector<Element> out;
  std::size_t pos = 0;
  Element e;
  while (pos < content.size() && Read(content, pos, e)) out.push_back(e);
  return out;
}

struct Message {
  bool ok = false;
  Bytes version, community, requestId;  // whole elements
  std::uint8_t pdu = 0;
  std::vector<std::pair<Element, Element>> bindings;  // name, value
};

inline Message Parse(const Bytes& packet) {
  Message m;
  std::size_t pos = 0;
  Element top;
  if (!Read(packet, pos, top) || top.tag != 0x30) return m;
  std::vector<Element> parts = Children(top.content);
  if (parts.size() != 3) return m;
  m.version = parts[0].whole;
  m.community = parts[1].whole;
  m.pdu = parts[2].tag;
  std::vector<Element> pdu = Children(parts[2].content);
  if (pdu.size() != 4 || pdu[3].tag != 0x30) return m;
  m.requestId = pdu[0].whole;
  for (const Element& b : Children(pdu[3].content)) {
    std::vector<Element> nv = Children(b.content);
    if (b.tag != 0x30 || nv.size() != 2) return m;
    m.bindings.push_back({nv[0], nv[1]});
  }
  m.ok = true;
  return m;
}

// A response to the request with the given encoded values, in order.
inline Bytes Response(const Message& request, const std::vector<Bytes>& values) {
  Bytes list;
  for (std::size_t i = 0; i < request.bindings.size(); ++i) {
    list += Tlv(0x30, request.bindings[i].first.whole + (i < values.size() ? values[i] : Tlv(0x05, "")));
  }
  Bytes pdu = request.requestId + Tlv(0x02, Bytes(1, '\0')) + Tlv(0x02, Bytes(1, '\0')) + Tlv(0x30, list);
  return Tlv(0x30, request.version + request.community + Tlv(0xa2, pdu));
}

// Answers one request on a loopback port with what `answer` makes of it.
class Responder {
 public:
  explicit Responder(std::function<Bytes(const Bytes&)> answer) : answer_(std::move(answer)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Responder() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // The request, once the answering thread is done with it (at most its
  // five seconds of waiting when none came).
  const Bytes& request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return;
    char buf[65536];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) return;
    request_.assign(buf, static_cast<std::size_t>(n));
    Bytes reply = answer_(request_);
    sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }

  std::function<Bytes(const Bytes&)> answer_;
  int fd_ = -1;
  int port_ = 0;
  Bytes request_;
  std::thread thread_;
};

// The full path of a program on PATH, or empty.
inline std::string FindTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Runs the command (already quoted) and answers its standard output and error.
inline std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  return out;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace ber_test

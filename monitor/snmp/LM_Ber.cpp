/*
 * Turns SNMPv1 messages into BER octets and back, and converts object identifiers between text and
 * numbers. Encoding takes two passes: the size functions work out the lengths from the inside out,
 * then Writer puts down headers and contents in order, so both passes must agree on the size of
 * each element. Decoding walks nested Reader views over the caller's buffer, each limited to the
 * element it covers, and gives up at the first broken rule. The message record belongs to the
 * caller in both directions.
 */
#include "monitor/snmp/LM_Ber.h"

#include <cstdio>
#include <cstring>

namespace {

// ---- encoding ----

size_t LengthSize(size_t n) { return n < 128 ? 1 : n < 256 ? 2 : 3; }

// Gives the shortest two's complement length. 127 takes one octet, 128 takes two (00 80) because a
// lone 80 would read as -128, and -128 itself takes one.
size_t IntegerSize(LONG v) {
  size_t n = 4;
  DWORD u = static_cast<DWORD>(v);
  // Drop a leading octet while it and the next octet's top bit are all 0s or 1s.
  while (n > 1) {
    DWORD top9 = (u >> ((n - 1) * 8 - 1)) & 0x1ff;
    if (top9 != 0 && top9 != 0x1ff) break;
    --n;
  }
  return n;
}

// Seven bits go into an octet: 127 needs one, 128 two, 0xffffffff five. Zero still takes one.
size_t SubidSize(DWORD v) {
  size_t n = 1;
  while (v >>= 7) ++n;
  return n;
}

// 0 when the OID cannot be coded.
size_t OidSize(const DWORD* ids, DWORD count, bool* ok) {
  if (count == 0) return 1;
  // The first two numbers share one octet as 40 * first + second, so the second must stay below 40
  // to be recoverable. The flag is only ever cleared here, which lets a caller check it once after
  // several calls.
  if (ids[0] > 1 || (count > 1 && ids[1] >= 40)) *ok = false;
  // The 1 is that shared octet, so the loop starts at the third number.
  size_t n = 1;
  for (DWORD k = 2; k < count; ++k) n += SubidSize(ids[k]);
  return n;
}

size_t ElementSize(size_t content) { return 1 + LengthSize(content) + content; }

// Must match what LM_BerEncodeMessage writes for the same tag; a difference would leave the
// enclosing headers with wrong lengths.
size_t ValueContentSize(const LM_SnmpBinding& b, bool* ok) {
  switch (b.valueType) {
    case LM_BER_INTEGER:
    case LM_BER_COUNTER:
    case LM_BER_GAUGE:
    case LM_BER_TIMETICKS: return IntegerSize(LM_BindingInteger(b));
    case LM_BER_OCTETS:
    case LM_BER_IPADDRESS:
    case LM_BER_OPAQUE:
      if (b.valueLength > LM_SNMP_MAX_VALUE) *ok = false;
      return b.valueLength;
    case LM_BER_OID: {
      DWORD ids[LM_SNMP_MAX_SUBIDS];
      DWORD count = b.valueLength / 4;
      // Checked before the copy, since ids has room for 60 numbers.
      if (count > LM_SNMP_MAX_SUBIDS) {
        *ok = false;
        return 0;
      }
      std::memcpy(ids, b.value, count * 4);
      return OidSize(ids, count, ok);
    }
    default: return 0;
  }
}

// Writes forward and stops at end. An octet that does not fit is dropped and clears ok, so callers
// test ok once when they are done.
struct Writer {
  BYTE* p;
  BYTE* end;
  bool ok = true;
  void Byte(BYTE b) {
    if (p < end) *p++ = b;
    else ok = false;
  }
  // Uses the shortest length form: 100 is 64, 200 is 81 C8, 300 is 82 01 2C. Two length octets are
  // the most it can write, which is why the encoder refuses messages above 0xffff.
  void Header(BYTE tag, size_t n) {
    Byte(tag);
    if (n < 128) {
      Byte(static_cast<BYTE>(n));
    } else if (n < 256) {
      Byte(0x81);
      Byte(static_cast<BYTE>(n));
    } else {
      Byte(0x82);
      Byte(static_cast<BYTE>(n >> 8));
      Byte(static_cast<BYTE>(n));
    }
  }
  void Integer(BYTE tag, LONG v) {
    size_t n = IntegerSize(v);
    Header(tag, n);
    for (size_t k = n; k-- > 0;) Byte(static_cast<BYTE>(static_cast<DWORD>(v) >> (k * 8)));
  }
  void Subid(DWORD v) {
    // Highest group first, with the top bit set on all but the last octet: 300 becomes 82 2C.
    for (size_t k = SubidSize(v); k-- > 0;) Byte(static_cast<BYTE>(((v >> (k * 7)) & 0x7f) | (k ? 0x80 : 0)));
  }
  void Oid(const DWORD* ids, DWORD count, bool* okOid) {
    Header(LM_BER_OID, OidSize(ids, count, okOid));
    // An empty identifier is written as one zero octet, the size OidSize reports for it.
    if (count == 0) return Byte(0);
    Byte(static_cast<BYTE>(40 * ids[0] + (count > 1 ? ids[1] : 0)));
    for (DWORD k = 2; k < count; ++k) Subid(ids[k]);
  }
};

// ---- decoding ----

struct Reader {
  // A view of octets owned by someone else. After a failed call p may already have moved, so a
  // failure has to end the decoding.
  const BYTE* p;
  const BYTE* end;

  // Tag and definite length; the contents must fit.
  bool Header(BYTE* tag, size_t* length) {
    if (p >= end) return false;
    *tag = *p++;
    // These five bits all set announce a tag that continues in further octets, a form not handled
    // here.
    if ((*tag & 0x1f) == 0x1f) return false;
    if (p >= end) return false;
    BYTE first = *p++;
    size_t n;
    if (first < 0x80) {
      n = first;
    } else if (first == 0x81) {
      if (end - p < 1) return false;
      n = *p++;
    } else if (first == 0x82) {
      if (end - p < 2) return false;
      n = (static_cast<size_t>(p[0]) << 8) | p[1];
      p += 2;
    } else {
      // Refuses the indefinite form (80) and lengths of three or more octets.
      return false;
    }
    // Compares with what is left before moving the pointer, so contents can be read up to length
    // without another check against end.
    if (n > static_cast<size_t>(end - p)) return false;
    *length = n;
    return true;
  }
  // Leaves p at the first content octet; the caller moves past the contents.
  bool Expect(BYTE want, size_t* length) {
    BYTE tag;
    return Header(&tag, length) && tag == want;
  }
  static bool IntegerContents(const BYTE* c, size_t n, LONG* v) {
    if (n < 1 || n > 4) return false;
    // Starting from all ones carries the sign of a short negative number: FF becomes -1, while 00
    // 80 becomes 128.
    DWORD u = (c[0] & 0x80) ? 0xffffffffu : 0;
    for (size_t k = 0; k < n; ++k) u = (u << 8) | c[k];
    *v = static_cast<LONG>(u);
    return true;
  }
  bool Integer(BYTE want, LONG* v) {
    size_t n;
    if (!Expect(want, &n)) return false;
    if (!IntegerContents(p, n, v)) return false;
    p += n;
    return true;
  }
  // Splits the first octet back into two numbers, 43 into 1 and 3, and gathers the rest seven bits
  // at a time. The caller's ids must hold 60 entries.
  static bool OidContents(const BYTE* c, size_t n, DWORD* ids, DWORD* count) {
    *count = 0;
    if (n == 0) return true;
    ids[0] = c[0] / 40;
    ids[1] = c[0] % 40;
    *count = 2;
    DWORD v = 0;
    bool open = false;
    for (size_t k = 1; k < n; ++k) {
      // Tested before the shift, because a value above 25 bits would lose its top bits.
      if (v > (0xffffffffu >> 7)) return false;  // over 32 bits
      v = (v << 7) | (c[k] & 0x7f);
      open = (c[k] & 0x80) != 0;
      if (!open) {
        if (*count >= LM_SNMP_MAX_SUBIDS) return false;
        ids[(*count)++] = v;
        v = 0;
      }
    }
    // Contents that end on an octet with the top bit set stop in the middle of a number and are
    // refused.
    return !open;
  }
  bool Oid(DWORD* ids, DWORD* count) {
    size_t n;
    if (!Expect(LM_BER_OID, &n)) return false;
    if (!OidContents(p, n, ids, count)) return false;
    p += n;
    return true;
  }
  bool Binding(LM_SnmpBinding* b) {
    size_t n;
    if (!Expect(LM_BER_SEQUENCE, &n)) return false;
    const BYTE* stop = p + n;
    Reader inner{p, stop};
    if (!inner.Oid(b->name, &b->nameCount)) return false;
    BYTE tag;
    size_t len;
    if (!inner.Header(&tag, &len)) return false;
    b->valueType = tag;
    switch (tag) {
      case LM_BER_INTEGER:
      case LM_BER_COUNTER:
      case LM_BER_GAUGE:
      case LM_BER_TIMETICKS: {
        LONG v;
        if (!IntegerContents(inner.p, len, &v)) return false;
        LM_SetBindingInteger(b, tag, v);
        break;
      }
      case LM_BER_OCTETS:
      case LM_BER_IPADDRESS:
      case LM_BER_OPAQUE:
        if (len > LM_SNMP_MAX_VALUE) return false;
        std::memcpy(b->value, inner.p, len);
        b->valueLength = static_cast<WORD>(len);
        break;
      case LM_BER_NULL:
        if (len != 0) return false;
        b->valueLength = 0;
        break;
      case LM_BER_OID: {
        DWORD ids[LM_SNMP_MAX_SUBIDS], count;
        if (!OidContents(inner.p, len, ids, &count)) return false;
        // At most 60 numbers, or 240 octets, so they fit the 1024 octets of value.
        std::memcpy(b->value, ids, count * 4);
        b->valueLength = static_cast<WORD>(count * 4);
        break;
      }
      default: return false;
    }
    inner.p += len;
    // Name and value must fill the sequence exactly; p moves on only after that is known.
    if (inner.p != stop) return false;
    p = stop;
    return true;
  }
  bool Bindings(LM_SnmpMessage* m) {
    size_t n;
    if (!Expect(LM_BER_SEQUENCE, &n)) return false;
    Reader inner{p, p + n};
    m->bindingCount = 0;
    while (inner.p < inner.end) {
      // The limit is checked before the next record is touched, so a 31st binding fails the
      // message instead of being dropped.
      if (m->bindingCount >= LM_SNMP_MAX_BINDINGS) return false;
      if (!inner.Binding(&m->bindings[m->bindingCount])) return false;
      ++m->bindingCount;
    }
    p = inner.end;
    return true;
  }
};

}  // namespace

void LM_SetBindingInteger(LM_SnmpBinding* b, BYTE type, LONG value) {
  b->valueType = type;
  b->valueLength = 4;
  // The value is kept in host byte order, which is how LM_BindingInteger reads it back.
  std::memcpy(b->value, &value, sizeof value);
}

size_t LM_BerEncodeMessage(const LM_SnmpMessage& m, BYTE* out, size_t cap) {
  if (m.pduKind < LM_PDU_GET || m.pduKind > LM_PDU_SET || m.bindingCount > LM_SNMP_MAX_BINDINGS) return 0;
  size_t community = std::strlen(m.community);
  if (community > LM_SNMP_MAX_COMMUNITY) return 0;
  bool ok = true;
  size_t bindingSizes[LM_SNMP_MAX_BINDINGS];
  size_t list = 0;
  for (WORD k = 0; k < m.bindingCount; ++k) {
    const LM_SnmpBinding& b = m.bindings[k];
    // Must come before OidSize, which reads as many entries of name as nameCount says.
    if (b.nameCount > LM_SNMP_MAX_SUBIDS) return 0;
    size_t content = ElementSize(OidSize(b.name, b.nameCount, &ok)) + ElementSize(ValueContentSize(b, &ok));
    // Kept for the second pass, where each binding's header needs this length before its contents
    // are written.
    bindingSizes[k] = content;
    list += ElementSize(content);
  }
  size_t pdu = ElementSize(IntegerSize(m.requestId)) + ElementSize(IntegerSize(m.errorStatus)) +
               ElementSize(IntegerSize(m.errorIndex)) + ElementSize(list);
  size_t message = ElementSize(IntegerSize(m.version)) + ElementSize(community) + ElementSize(pdu);
  // Inner lengths are smaller than message, so this one limit covers the nested headers too.
  if (!ok || ElementSize(message) > cap || message > 0xffff) return 0;

  Writer w{out, out + cap};
  w.Header(LM_BER_SEQUENCE, message);
  w.Integer(LM_BER_INTEGER, m.version);
  w.Header(LM_BER_OCTETS, community);
  for (size_t k = 0; k < community; ++k) w.Byte(static_cast<BYTE>(m.community[k]));
  w.Header(static_cast<BYTE>(0xA0 + m.pduKind - 1), pdu);
  w.Integer(LM_BER_INTEGER, m.requestId);
  w.Integer(LM_BER_INTEGER, m.errorStatus);
  w.Integer(LM_BER_INTEGER, m.errorIndex);
  w.Header(LM_BER_SEQUENCE, list);
  for (WORD k = 0; k < m.bindingCount; ++k) {
    const LM_SnmpBinding& b = m.bindings[k];
    w.Header(LM_BER_SEQUENCE, bindingSizes[k]);
    w.Oid(b.name, b.nameCount, &ok);
    switch (b.valueType) {
      case LM_BER_INTEGER:
      case LM_BER_COUNTER:
      case LM_BER_GAUGE:
      case LM_BER_TIMETICKS: w.Integer(b.valueType, LM_BindingInteger(b)); break;
      case LM_BER_OCTETS:
      case LM_BER_IPADDRESS:
      case LM_BER_OPAQUE:
        w.Header(b.valueType, b.valueLength);
        for (size_t i = 0; i < b.valueLength; ++i) w.Byte(b.value[i]);
        break;
      case LM_BER_OID: {
        DWORD ids[LM_SNMP_MAX_SUBIDS];
        // Rounds down to whole numbers, as the size pass does: a length of 10 copies 8 octets and
        // codes two.
        std::memcpy(ids, b.value, (b.valueLength / 4) * 4);
        w.Oid(ids, b.valueLength / 4, &ok);
        break;
      }
      default: w.Header(b.valueType, 0); break;
    }
  }
  if (!w.ok || !ok) return 0;
  return static_cast<size_t>(w.p - out);
}

int LM_BerDecodeMessage(const BYTE* data, size_t length, LM_SnmpMessage* m) {
  if (!data || !m) return 0;
  // Stops short of the bindings, so records from an earlier decode remain there; entries at or
  // beyond bindingCount mean nothing.
  std::memset(m, 0, offsetof(LM_SnmpMessage, bindings));
  Reader r{data, data + length};
  size_t n;
  if (!r.Expect(LM_BER_SEQUENCE, &n)) return 0;
  if (r.p + n != r.end) return 0;  // octets left over
  if (!r.Integer(LM_BER_INTEGER, &m->version)) return 0;
  // The length is checked before the copy and leaves room for the closing zero.
  if (!r.Expect(LM_BER_OCTETS, &n) || n > LM_SNMP_MAX_COMMUNITY) return 0;
  std::memcpy(m->community, r.p, n);
  m->community[n] = 0;
  r.p += n;
  BYTE tag;
  if (!r.Header(&tag, &n)) return 0;
  Reader pdu{r.p, r.p + n};
  // Only responses and traps are decoded; the request tags, which the encoder produces, are
  // refused.
  if (tag == 0xA2) {
    m->pduKind = LM_PDU_RESPONSE;
    if (!pdu.Integer(LM_BER_INTEGER, &m->requestId) || !pdu.Integer(LM_BER_INTEGER, &m->errorStatus) ||
        !pdu.Integer(LM_BER_INTEGER, &m->errorIndex))
      return 0;
  } else if (tag == 0xA4) {
    m->pduKind = LM_PDU_TRAP;
    if (!pdu.Oid(m->enterprise, &m->enterpriseCount)) return 0;
    if (!pdu.Expect(LM_BER_IPADDRESS, &n) || n != 4) return 0;
    std::memcpy(m->agentAddress, pdu.p, 4);
    pdu.p += 4;
    if (!pdu.Integer(LM_BER_INTEGER, &m->genericTrap) || !pdu.Integer(LM_BER_INTEGER, &m->specificTrap) ||
        !pdu.Integer(LM_BER_TIMETICKS, &m->timeStamp))
      return 0;
  } else {
    return 0;
  }
  if (!pdu.Bindings(m)) return 0;
  if (pdu.p != pdu.end) return 0;
  // The PDU must end where the message ends, so nothing may follow it inside the outer sequence.
  return pdu.end == r.end ? 1 : 0;
}

// Room for 60 numbers is required in subids. Both ".1.3.6" and "1, 3 6" give 1, 3, 6. Characters
// other than digits are skipped inside a piece, so "1a3" reads as 13, and numbers beyond 32 bits
// wrap.
DWORD LM_ParseOidText(const char* text, DWORD* subids) {
  DWORD count = 0;
  if (!text) return 0;
  const char* p = text;
  while (*p && count < LM_SNMP_MAX_SUBIDS) {
    while (*p == '.' || *p == ',' || *p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    DWORD v = 0;
    const char* start = p;
    while (*p && *p != '.' && *p != ',' && *p != ' ' && *p != '\t') {
      if (*p >= '0' && *p <= '9') v = v * 10 + static_cast<DWORD>(*p - '0');
      ++p;
    }
    if (p != start) subids[count++] = v;
  }
  return count;
}

void LM_SnmpOidToText(const DWORD* subids, DWORD count, char* out, size_t cap) {
  if (!out || cap == 0) return;
  size_t used = 0;
  out[0] = 0;
  for (DWORD k = 0; k < count && used + 1 < cap; ++k) {
    char piece[16];
    int n = std::snprintf(piece, sizeof piece, k ? ".%d" : "%d", static_cast<int>(subids[k]));
    // One place is held back for the closing zero, and the cut can fall inside a number: "1.36"
    // with cap 4 becomes "1.3".
    for (int i = 0; i < n && used + 1 < cap; ++i) out[used++] = piece[i];
  }
  out[used] = 0;
}

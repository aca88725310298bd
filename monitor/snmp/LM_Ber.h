// The SNMPv1 message in fixed records and its BER coder. Nothing here
// allocates; the decoder refuses a datagram as a whole when any part of it
// breaks a rule or outgrows its record.
#pragma once
#include <cstddef>

#include "platform/wintypes.h"

constexpr int LM_SNMP_MAX_SUBIDS = 60;
constexpr int LM_SNMP_MAX_BINDINGS = 30;
constexpr int LM_SNMP_MAX_VALUE = 1024;
constexpr int LM_SNMP_MAX_COMMUNITY = 32;

// BER tags.
constexpr BYTE LM_BER_INTEGER = 0x02;
constexpr BYTE LM_BER_OCTETS = 0x04;
constexpr BYTE LM_BER_NULL = 0x05;
constexpr BYTE LM_BER_OID = 0x06;
constexpr BYTE LM_BER_SEQUENCE = 0x30;
constexpr BYTE LM_BER_IPADDRESS = 0x40;
constexpr BYTE LM_BER_COUNTER = 0x41;
constexpr BYTE LM_BER_GAUGE = 0x42;
constexpr BYTE LM_BER_TIMETICKS = 0x43;
constexpr BYTE LM_BER_OPAQUE = 0x44;

// PDU kinds; the PDU tag is A0 + kind - 1.
constexpr BYTE LM_PDU_GET = 1;
constexpr BYTE LM_PDU_GETNEXT = 2;
constexpr BYTE LM_PDU_RESPONSE = 3;
constexpr BYTE LM_PDU_SET = 4;
constexpr BYTE LM_PDU_TRAP = 5;

struct LM_SnmpBinding {
  DWORD name[LM_SNMP_MAX_SUBIDS];
  DWORD nameCount;
  BYTE valueType;    // the BER tag
  WORD valueLength;  // octets; 4 for integer-like; 4 a sub-identifier for OIDs
  BYTE value[LM_SNMP_MAX_VALUE];  // a 32-bit integer, octets or sub-identifiers (host order)
};
static_assert(sizeof(LM_SnmpBinding) == 1272);

struct LM_SnmpMessage {
  LONG version;
  char community[LM_SNMP_MAX_COMMUNITY + 1];
  BYTE pduKind;
  LONG requestId;
  LONG errorStatus;
  LONG errorIndex;
  WORD bindingCount;
  // Trap only.
  DWORD enterprise[LM_SNMP_MAX_SUBIDS];
  DWORD enterpriseCount;
  BYTE agentAddress[4];
  LONG genericTrap;
  LONG specificTrap;
  LONG timeStamp;
  LM_SnmpBinding bindings[LM_SNMP_MAX_BINDINGS];
};
static_assert(offsetof(LM_SnmpMessage, bindings) == 316);
static_assert(sizeof(LM_SnmpMessage) == 316 + 30 * 1272);

// Encodes into out (cap octets); the encoded length, 0 when it does not fit
// or the message cannot be coded (a PDU kind other than 1 to 4, an OID whose
// first sub-identifier is above 1).
size_t LM_BerEncodeMessage(const LM_SnmpMessage& message, BYTE* out, size_t cap);
// 1 when data holds exactly one well-formed message, else 0 (message then
// holds nothing the caller may use).
int LM_BerDecodeMessage(const BYTE* data, size_t length, LM_SnmpMessage* message);

// Splits at ".", ",", " " and tab, skipping empty pieces; at most 60 pieces;
// the count.
DWORD LM_ParseOidText(const char* text, DWORD* subids);
// Sub-identifiers in decimal joined by "."; cut to cap - 1 characters.
void LM_SnmpOidToText(const DWORD* subids, DWORD count, char* out, size_t cap);
// Integer-like binding values.
inline LONG LM_BindingInteger(const LM_SnmpBinding& b) {
  LONG v;
  __builtin_memcpy(&v, b.value, sizeof v);
  return v;
}
void LM_SetBindingInteger(LM_SnmpBinding* b, BYTE type, LONG value);

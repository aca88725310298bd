// The SNMPv1 client: one request a session (open, send, wait, close) on the
// calling thread, with the BER coder of LM_Ber.h. Texts are ANSI.
#pragma once
#include "monitor/snmp/LM_Ber.h"
#include "platform/winsock.h"

constexpr int LM_SNMP_MAX_ANSWERS = 64;
constexpr WORD LM_SNMP_DEFAULT_PORT = 161;
constexpr char LM_SNMP_DEFAULT_COMMUNITY[] = "morvik";
constexpr char LM_SNMP_BROADCAST[] = "255.255.255.255";

// Session status.
constexpr LONG LM_SNMP_OK = 0;
constexpr LONG LM_SNMP_SOCKET_ERROR = 1;
constexpr LONG LM_SNMP_NO_SOCKET = 4;
constexpr LONG LM_SNMP_TIMEOUT = 5;
constexpr LONG LM_SNMP_NOT_SENT = 10;

struct LM_SnmpAnswer {
  char sender[256];  // dotted IPv4 (or IPv6 text)
  char value[256];
  LONG integer;
  char name[512];
  LONG errorStatus;  // of the response; nonzero: the agent refused the object
  BYTE valueType;
};

struct LM_SnmpCommunitySlot {
  char community[LM_SNMP_MAX_COMMUNITY + 1];
  LONG requestId;  // 0: not in use
};

struct LM_SnmpSession {
  LONG status;
  DWORD errorDetail;
  SOCKET socket;
  WORD port;
  char target[512];
  LM_SnmpAnswer answers[LM_SNMP_MAX_ANSWERS];
  LONG answerCount;
  ADDRINFOA* resolved;
  char oid[256];
  BYTE expectedType;
  LM_SnmpMessage request;
  LM_SnmpMessage response;
  BYTE datagram[2048];
  sockaddr_storage sender;
  int senderLength;
  size_t requestLength;
  int bindingIndex;  // always 0
  LM_SnmpCommunitySlot slots[2];
};

// Settings under HKLM "SOFTWARE\Quillon\Trayline": "SnmpCommunity" (REG_SZ,
// default "morvik", never logged) and "SnmpPort" (REG_DWORD, default 161).
void LM_SnmpReadSettings(char* community, size_t cap, WORD* port);

void LM_SnmpInitSession(LM_SnmpSession* s);
// 1 resolved, 0 not.
int LM_SnmpResolveTarget(LM_SnmpSession* s, const char* target, const char* oid, BYTE expectedType);
// 1 sent and collected (see the status), 0 failed.
int LM_SnmpTransact(LM_SnmpSession* s, BYTE pduKind);
void LM_SnmpReleaseSession(LM_SnmpSession* s);

// One request each; 1 done, 0 failed (no answer, a time-out, an error status
// from the agent or, for the two Gets, a value of another type; GetNext gives
// an empty text for a value that is no string). errorStatus, when given,
// receives the agent's error status (0 when none came).
int LM_SnmpGetString(const char* target, char* value, const char* oid, LONG* errorStatus = nullptr);
int LM_SnmpGetInteger(const char* target, LONG* value, const char* oid, LONG* errorStatus = nullptr);
int LM_SnmpGetNext(const char* target, char* value, char* oid, LONG* errorStatus = nullptr);

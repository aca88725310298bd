// One SNMPv1 Get sent to a set of IPv4 agents from one socket, and the
// answers that truly belong to it. Used by the discovery stand-in.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "monitor/snmp/LM_Ber.h"
#include "platform/winsock.h"

struct DQW_Request {
  std::vector<DWORD> targets;    // IPv4 addresses, host order
  WORD port;
  std::string community;         // at most 32 characters
  std::vector<std::string> oids; // dotted object identifiers
  DWORD timeoutMs;               // per try
  DWORD retries;                 // tries after the first
  bool broadcast;                // SO_BROADCAST on the socket
};

// Called for every answer that is a GetResponse to this request (same
// request id and community, the same names in the same order) from one of
// the targets (a broadcast request: from any sender); each sender once.
using DQW_AnswerFn = std::function<void(DWORD sender, const LM_SnmpMessage& answer)>;

// 0 when the request was sent (answers may still be none), -1 when no
// socket could be made or nothing could be sent. A single target ends the
// wait at its first answer; more targets wait out the time-out.
int DQW_Exchange(const DQW_Request& request, const DQW_AnswerFn& onAnswer);

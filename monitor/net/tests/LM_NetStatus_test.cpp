// Network port address and the SNMP status reads against net-snmp's agent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/device/LM_DeviceId.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/net/LM_NetStatus.h"
#include "monitor/reply/LM_ReplyParser.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "tools/simprinter/SimSnmpAgent.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tests/sim_root.h"
#include "platform/winreg.h"

namespace {

constexpr char16_t kPort[] = u"IP_10.0.0.9";
constexpr char16_t kPortKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_10.0.0.9";

// The byte count includes the terminator, so an empty text is stored as 2 bytes: a value that
// exists but reads as empty.
void SetText(const char16_t* key, const char16_t* name, const char16_t* text) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * 2));
  RegCloseKey(k);
}

class NetStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshSystemRoot("lmnet");
    LM_ProcessAttach();
    // Selects the port monitor's answer as the address source; a test that wants the registry path
    // lowers this number.
    LM_State().osMajor = 10;
    ASSERT_TRUE(tavo_sim_InstallMonitor(u"TAVOPM", u"tavopm.dll"));
    ASSERT_TRUE(tavo_sim_AddPort(kPort, u"TAVOPM", u"Standard TCP/IP Port"));
    SetText(kPortKey, u"HostName", u"127.0.0.1");
    // No context exists yet to pass here, and in TearDown it is destroyed before the matching
    // leave call, so both places pass null.
    LM_EnterPort(nullptr);
    c = LM_CreatePortContext(kPort, u"Vantor");
    LM_LeavePort(nullptr);
    ASSERT_NE(c, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when no context may have been created.
    if (c) {
      LM_EnterPort(nullptr);
      LM_DestroyPortContext(c);
      LM_LeavePort(nullptr);
    }
    tavo_sim_RemoveMonitors();
    LM_ProcessDetach();
  }
  // Returns false both when there is no agent program and when it does not start; the tests skip
  // in either case. It must run before the first SNMP read, because it stores the agent's port in
  // the registry.
  bool StartAgent(const std::string& config) {
    if (!SimSnmpAgent::Program()) return false;
    if (!agent.Start("morvik", config)) return false;
    DWORD port = agent.Port();
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                    nullptr);
    RegSetValueExW(k, u"SnmpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), sizeof port);
    RegCloseKey(k);
    return true;
  }
  // LM_SetJobNodeText is given neither node nor id; the tests count on it filling the node just
  // added, so keep these calls together.
  LM_JobNode* Node(DWORD id, const char* header, const char* trailer) {
    LM_JobNode* n = LM_AddJobNode(id, c);
    LM_SetJobNodeText(header, LM_NODE_HEADER, c);
    LM_SetJobNodeText(trailer, LM_NODE_TRAILER, c);
    return n;
  }
  LM_PortContext* c = nullptr;
  SimSnmpAgent agent;
};

// Builds one agent line from the first 27 characters of the column text, which end in a dot, plus
// column and row: Row(9, 2, "integer", "17") sets the object ending in ".9.2" to 17.
std::string Row(int column, int row, const char* type, const std::string& value) {
  return "override " + std::string(LM_OID_JOB_NAME_COLUMN, 27) + std::to_string(column) + "." + std::to_string(row) +
         " " + type + " " + value + "\n";
}

TEST_F(NetStatus, AddressFromThePortMonitorOrTheRegistry) {
  char* a = LM_GetStandardTcpIpAddress(kPort);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "127.0.0.1");
  LM_Free(a);
  // The port monitor knows no such port, so the result is null rather than an empty text.
  EXPECT_EQ(LM_GetStandardTcpIpAddress(u"IP_unknown"), nullptr);
  // Earlier systems read the port's key: an empty "IPAddress" gives way to "HostName".
  LM_State().osMajor = 5;
  SetText(kPortKey, u"IPAddress", u"");
  SetText(kPortKey, u"HostName", u"printer.example");
  a = LM_GetStandardTcpIpAddress(kPort);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "printer.example");
  LM_Free(a);
  // "HostName" is still set at this point, so this shows that a filled "IPAddress" wins.
  SetText(kPortKey, u"IPAddress", u"10.0.0.9");
  a = LM_GetStandardTcpIpAddress(kPort);
  EXPECT_STREQ(a, "10.0.0.9");
  LM_Free(a);
  EXPECT_EQ(LM_GetStandardTcpIpAddress(u"IP_unknown"), nullptr);
}

TEST_F(NetStatus, DeviceIdAndConsoleLanguage) {
  if (!StartAgent(std::string("override ") + LM_OID_CONSOLE_LANGUAGE + " integer 9\n" + "override " +
                  LM_OID_DEVICE_ID + " octet_str \"MFG:Quillon;CMD:PJL,KORA;MDL:Vantor 4410N;\"\n"))
    GTEST_SKIP() << "snmpd is not installed";
  char value[256] = {};
  ASSERT_EQ(LM_SnmpGetDeviceIdValue("127.0.0.1", value), 1);
  EXPECT_STREQ(value, "MFG:Quillon;CMD:PJL,KORA;MDL:Vantor 4410N;");
  EXPECT_EQ(LM_SnmpGetDeviceIdValue(nullptr, value), 0);

  // Without a waiting request the language would be stored in the context, but the "DisplayLang"
  // variable would not be touched.
  c->requestAwaitingReply = 1;
  ASSERT_EQ(LM_GetDisplayLangSnmp(c), 1);
  EXPECT_EQ(c->snmpLangValue, 9);
  EXPECT_EQ(c->snmpLangStatus, 0);
  LM_StatusVariable* v = LM_FindStatusVariable("DisplayLang", c->statusVariables, c, 0);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->value, nullptr);
  LONG shown;
  std::memcpy(&shown, v->value, sizeof shown);
  EXPECT_EQ(shown, 9);
  EXPECT_EQ(v->changed, 1);
}

// The agent has no language object. The failed read must leave the caller's 3 and the context's 4
// as they were, and show up only in the error and the status.
TEST_F(NetStatus, ConsoleLanguageTheAgentDoesNotHaveIsAnError) {
  if (!StartAgent("")) GTEST_SKIP() << "snmpd is not installed";
  LONG language = 3, error = 0;
  EXPECT_EQ(LM_SnmpGetConsoleLanguage("127.0.0.1", &language, &error), 0);
  EXPECT_EQ(error, 2);  // noSuchName
  EXPECT_EQ(language, 3);
  c->snmpLangValue = 4;
  EXPECT_EQ(LM_GetDisplayLangSnmp(c), 0);
  EXPECT_EQ(c->snmpLangValue, 4);
  EXPECT_EQ(c->snmpLangStatus, ERROR_INVALID_PRINTER_STATE);
}

TEST_F(NetStatus, WalkEndsOnAFinishedJob) {
  const std::string a = "JCID-000000000001", b = "JCID-000000000002", cc = "JCID-000000000003",
                    d = "JCID-000000000004";
  // Row 1 has a five-character name and is passed over although a node carries the same text. Row
  // 2 matches job 11 by header, row 3 matches job 12 by trailer, and both states, 17 and 14, count
  // as finished. Row 4 matches job 13 by header with state 5, which stops the pass before row 5.
  if (!StartAgent(Row(3, 1, "octet_str", "short") + Row(9, 1, "integer", "17") +
                  Row(3, 2, "octet_str", a) + Row(9, 2, "integer", "17") +
                  Row(3, 3, "octet_str", "TRAILER-00000002") + Row(9, 3, "integer", "14") +
                  Row(3, 4, "octet_str", cc) + Row(9, 4, "integer", "5") +
                  Row(3, 5, "octet_str", d) + Row(9, 5, "integer", "17")))
    GTEST_SKIP() << "snmpd is not installed";
  Node(10, "short", "short");
  Node(11, a.c_str(), "TRAILER-00000001");
  Node(12, b.c_str(), "TRAILER-00000002");
  LM_JobNode* nc = Node(13, cc.c_str(), "TRAILER-00000003");
  LM_JobNode* nd = Node(14, d.c_str(), "TRAILER-00000004");
  // The last read of the first pass, job 13's state, succeeded, hence 1 although the job is
  // unfinished.
  EXPECT_EQ(LM_WalkJobTable(c), 1);
  // Job 11's start was published, which released the earlier job 10 (whose
  // printer-side name, under ten characters, matched nothing); the second
  // pass ended jobs 11 and 12 (finished by its trailer name), so job 13, not
  // finished, heads the list with its header name used up.
  ASSERT_EQ(c->jobNodeHead, nc);
  EXPECT_STREQ(nc->headerName, "");
  EXPECT_EQ(nc->flags & LM_JOBNODE_FINISHED, 0u);  // state 5: the first pass stopped here
  ASSERT_EQ(nc->next, nd);
  EXPECT_EQ(nd->flags & LM_JOBNODE_FINISHED, 0u);  // not reached
  // An untouched header name shows that no start was recorded for job 14.
  EXPECT_STREQ(nd->headerName, d.c_str());
  EXPECT_EQ(nd->next, nullptr);
  // Every record begun was committed.
  EXPECT_EQ(c->parser->record, nullptr);
}

TEST_F(NetStatus, SecondPassEndsEveryJobUpToTheLastFinished) {
  // Both names match trailers, so the first pass only sets flags and records no start. The flags
  // fall on the second and fourth nodes, and the second pass then takes ids 21 to 24, giving each
  // a start and an end.
  if (!StartAgent(Row(3, 1, "octet_str", "TRAILER-00000022") + Row(9, 1, "integer", "17") +
                  Row(3, 2, "octet_str", "TRAILER-00000024") + Row(9, 2, "integer", "14")))
    GTEST_SKIP() << "snmpd is not installed";
  for (DWORD id = 21; id <= 25; ++id) {
    std::string n = std::to_string(id);
    // For id 22 this gives "JCID-000000000022" and "TRAILER-00000022", both long enough to be
    // compared as names.
    Node(id, ("JCID-0000000000" + n).c_str(), ("TRAILER-000000" + n).c_str());
  }
  EXPECT_EQ(LM_WalkJobTable(c), 1);
  // Jobs 21 to 24 are gone; job 25, after the last finished one, is untouched.
  ASSERT_NE(c->jobNodeHead, nullptr);
  EXPECT_EQ(c->jobNodeHead->jobId, 25u);
  EXPECT_STREQ(c->jobNodeHead->headerName, "JCID-000000000025");
  EXPECT_EQ(c->jobNodeHead->next, nullptr);
  EXPECT_EQ(c->parser->record, nullptr);
}

TEST_F(NetStatus, WalkEndsWhereTheColumnEnds) {
  // No column 4: the agent's next object lies in another column.
  if (!StartAgent(Row(3, 1, "octet_str", "JCID-000000000001") + Row(9, 1, "integer", "17") +
                  Row(3, 2, "octet_str", "JCID-000000000002") + Row(9, 2, "integer", "17")))
    GTEST_SKIP() << "snmpd is not installed";
  // Row 1 matches no node and is skipped; row 2 matches this header. The one-character trailer is
  // too short to match anything.
  Node(11, "JCID-000000000002", "T");
  // The read after row 2 succeeds but returns an object in column 9, so the walk ends with 1 and
  // not with an error.
  EXPECT_EQ(LM_WalkJobTable(c), 1);
  // Finished, its start and end records published: the job's node is gone.
  EXPECT_EQ(c->jobNodeHead, nullptr);
  EXPECT_EQ(c->parser->record, nullptr);
}

TEST_F(NetStatus, WalkWithoutAddressFails) {
  // With the monitors removed the port has no address, so the first table read is refused and the
  // walk returns 0. The node was never flagged and is left for TearDown.
  tavo_sim_RemoveMonitors();
  Node(11, "JCID-000000000002", "T");
  EXPECT_EQ(LM_WalkJobTable(c), 0);
  LONG v = 0;
  EXPECT_EQ(LM_SnmpGetJobState(nullptr, &v, LM_OID_JOB_STATE_COLUMN), 0);
}

// The printer's reachability and model over SNMP.
struct NetReachability : NetStatus {
  void SetUp() override {
    NetStatus::SetUp();
    // Added after the base SetUp, which creates the context these flags belong to.
    c->kind |= LM_KIND_OPEN | LM_KIND_BIDI | LM_KIND_NETWORK;
  }
  // Joins the variable's three words with commas, as in "0,512,0", or gives "none" when there is
  // no value, so one comparison covers the whole status.
  std::string PrinterStatus() {
    LM_StatusVariable* v = LM_FindStatusVariable("PrinterStatus", c->statusVariables, c, 0);
    if (!v || !v->value) return "none";
    return std::to_string(LM_GetWord(v->value, 0)) + "," + std::to_string(LM_GetWord(v->value, 1)) + "," +
           std::to_string(LM_GetWord(v->value, 2));
  }
  std::string DeviceId(const char* model) {
    return std::string("override ") + LM_OID_DEVICE_ID + " octet_str \"MFG:Quillon;CMD:PJL,KORA;MDL:" + model + ";\"\n";
  }
};

TEST_F(NetReachability, KnownModelIdentifiesAndNoAddressMakesItUnreachable) {
  if (!StartAgent(DeviceId("Vantor 4410N"))) GTEST_SKIP() << "snmpd is not installed";
  // Set beforehand so that the check below proves a successful read clears it, and does not merely
  // find it absent.
  LM_AddState(c, LM_STATE_UNREACHABLE);
  EXPECT_TRUE(LM_ReadDeviceId(c));
  EXPECT_EQ(LM_ReadState(c) & (LM_STATE_UNREACHABLE | LM_STATE_IDENTIFIED), LM_STATE_IDENTIFIED);
  EXPECT_EQ(c->modelMask, LM_MODEL_4410N);

  // Without an address every read fails; the offline status goes out each time.
  tavo_sim_RemoveMonitors();
  // A value other than 0, so that the check below can see the failed read reset it.
  c->portMode = 2;
  EXPECT_FALSE(LM_ReadDeviceId(c));
  EXPECT_EQ(LM_ReadState(c) & (LM_STATE_UNREACHABLE | LM_STATE_IDENTIFIED), LM_STATE_UNREACHABLE);
  EXPECT_EQ(PrinterStatus(), "0,65536,0");
  EXPECT_EQ(c->portMode, 0);
  // Wipes the published status, so the same text afterwards can only come from the second failed
  // read.
  LM_StorePrinterStatus(c, 0, 0, 0);
  EXPECT_FALSE(LM_ReadNetworkStatus(c));
  EXPECT_EQ(PrinterStatus(), "0,65536,0");
}

TEST_F(NetReachability, AnotherModelIsReachableButNotIdentified) {
  // Differs from the known model by the missing final letter alone, so a match on the beginning of
  // the name would fail this test.
  if (!StartAgent(DeviceId("Vantor 4410"))) GTEST_SKIP() << "snmpd is not installed";
  // Both states are set first, because the read has to clear both: the printer answers, but its
  // model is not accepted.
  LM_AddState(c, LM_STATE_UNREACHABLE | LM_STATE_IDENTIFIED);
  EXPECT_FALSE(LM_ReadNetworkStatus(c));
  EXPECT_EQ(LM_ReadState(c) & (LM_STATE_UNREACHABLE | LM_STATE_IDENTIFIED), 0u);
  EXPECT_EQ(PrinterStatus(), "0,512,0");
}

}  // namespace

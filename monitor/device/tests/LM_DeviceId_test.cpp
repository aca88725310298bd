// The device ID read over the port monitor from the simulated printer, the
// status block and the model identification.
#include "monitor/device/LM_DeviceId.h"

#include <gtest/gtest.h>

#include <string>

#include "monitor/tests/LM_StatusFixture.h"

namespace {

// Every test starts on a port marked open, bidirectional and USB. Without the bidirectional kind
// LM_ReadDeviceId would return at once and no status would be parsed.
struct DeviceId : LM_StatusTest {
  void SetUp() override {
    LM_StatusTest::SetUp();
    c->kind = LM_KIND_OPEN | LM_KIND_BIDI | LM_KIND_USB_BIDI;
  }
  // Memory counts in units of 32 MB, so the default 8 stands for 256 MB.
  void Status(DWORD value, WORD manual = 0x4000, WORD tray1 = 0x4000, BYTE memory = 8) {
    tavo::sim::StatusBlock b;
    b.status = value;
    b.manualTray = manual;
    b.tray1 = tray1;
    b.memory32Mb = memory;
    port.printer.SetStatus(b, 10001, "Ready");
  }
  // The field's value alone, without its tag and its ';', which is the form LM_DecodeStatusBlock
  // is given here.
  std::string Sts() {
    std::string id = port.printer.DeviceId();
    size_t at = id.find("STS:") + 4;
    return id.substr(at, id.find(';', at) - at);
  }
  // Parses a device ID text of our own, as the read hands it over.
  void Parse(const std::string& text) { LM_ParseDeviceId(text.c_str(), c); }
};

TEST_F(DeviceId, StatusValuesMapToTheirCodes) {
  struct Case {
    DWORD value, code, icon, w2;
  };
  // 0x0806 is category 8, index 6. The rows with code 0 expect no icon and an empty word 2, while
  // 0x0100 shows that a status can have a code and an icon and still leave word 2 at zero.
  for (Case k : {Case{0x0806, 19, 1, 0x00004000}, Case{0x0B04, 38, 0, 0x00000009}, Case{0x0F02, 0, 0, 0},
                 Case{0x1000, 0, 0, 0}, Case{0x0100, 7, 1, 0}}) {
    Status(k.value);
    ASSERT_TRUE(LM_ReadDeviceId(c)) << std::hex << k.value;
    EXPECT_EQ(LM_StatusCodeOf(k.value), k.code);
    EXPECT_EQ(Word("IconState"), k.icon) << std::hex << k.value;
    EXPECT_EQ(Word("PrinterStatus", 2), k.w2) << std::hex << k.value;
  }
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  EXPECT_EQ(c->modelMask, LM_MODEL_4410N);
  LM_StatusBlock* block = nullptr;
  // Set again because the loop left the printer at 0x0100. The mapping works in place: the block's
  // status goes from 0x0806 to 19, so the raw value is lost after it.
  Status(0x0806);
  ASSERT_EQ(LM_DecodeStatusBlock(Sts().c_str(), &block), 1);
  LM_MapStatusCode(block);
  EXPECT_EQ(block->status, 19u);
  EXPECT_EQ(block->tonerIndex, 0);
  LM_Free(block);
}

TEST_F(DeviceId, MemoryTraysAndStatusTextLength) {
  // Four units of 32 MB give 128 MB, or 128 * 1024 = 131072 KB. In 0x8000 just the top bit is set,
  // so tray 1 has kind 2 with size and media codes of 0.
  Status(0x0B04, 0, 0x8000, 4);
  ASSERT_TRUE(LM_ReadDeviceId(c));
  EXPECT_EQ(c->deviceConfig.memoryMb, 128u);
  EXPECT_EQ(c->deviceConfig.memoryKb, 131072u);
  std::string bins = Value("PrinterBinConfig");
  ASSERT_EQ(bins.size(), 16u);
  // Reads a little-endian word. The BYTE casts keep a char of 0x80 or more from being
  // sign-extended into the upper bits.
  auto u16 = [&](size_t at) { return static_cast<BYTE>(bins[at]) | static_cast<BYTE>(bins[at + 1]) << 8; };
  EXPECT_EQ(Word("PrinterBinConfig"), 1u);
  EXPECT_EQ(u16(4), 1);       // tray 1
  EXPECT_EQ(u16(6), 1);       // kind 2
  EXPECT_EQ(u16(8), 0xFFFF);  // size code 0
  EXPECT_EQ(static_cast<BYTE>(bins[10]), 0);
  EXPECT_EQ(u16(12), 15);     // media code 0
  EXPECT_EQ(LM_GetWord(c->deviceConfig.inputTray, 0), 1u);
  // An "STS:" value of 81 or 83 characters is left alone.
  std::string sts = Sts();
  for (std::string bad : {sts.substr(1), sts + "A"}) {
    LM_StatusBlock* block = nullptr;
    EXPECT_EQ(LM_DecodeStatusBlock(bad.c_str(), &block), 0);
    EXPECT_EQ(block, nullptr);
    // The 3 is a marker: if it is still in word 2 after the parse, the refused field has written
    // nothing there.
    SetStatus(1, 2, 3);
    Parse("MFG:Quillon;MDL:Vantor 4410N;STS:" + bad + ";");
    EXPECT_EQ(Word("PrinterStatus", 2), 3u);
  }
}

TEST_F(DeviceId, AWholeAnswerIsNeeded) {
  struct Case {
    std::string tail;
    bool valid;
  };
  std::string id = "MFG:Quillon;MDL:Other;";
  // The limit for blanks after the last ';' lies between 257 and 258.
  for (Case k : {Case{"", true}, Case{std::string(257, ' '), true}, Case{std::string(258, ' '), false},
                 Case{"  ", true}})
    EXPECT_EQ(LM_IsValidDeviceId((id + k.tail).c_str()), k.valid) << k.tail.size();
  EXPECT_FALSE(LM_IsValidDeviceId("MFG:Quillon;MDL:Other"));
  EXPECT_FALSE(LM_IsValidDeviceId("MFG:Quillon;MDL:Other  "));
  EXPECT_FALSE(LM_IsValidDeviceId(""));
  // Before the text the limit is one higher: 258 blanks pass and 259 do not.
  EXPECT_TRUE(LM_IsValidDeviceId((std::string(258, ' ') + id).c_str()));
  EXPECT_FALSE(LM_IsValidDeviceId((std::string(259, ' ') + id).c_str()));
}

std::string gAnswer;
// Stands in for the port monitor's device ID call and answers with gAnswer, which must be set
// first. As in IEEE 1284, the text follows a two-byte length, high byte first, that counts itself:
// 300 characters give 302, sent as 01 2E.
BOOL answerWith(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR out, DWORD outSize, LPDWORD returned) {
  DWORD total = static_cast<DWORD>(gAnswer.size() + 2);
  if (total > outSize) return FALSE;
  auto* b = reinterpret_cast<BYTE*>(out);
  b[0] = static_cast<BYTE>(total >> 8);
  b[1] = static_cast<BYTE>(total);
  std::memcpy(b + 2, gAnswer.data(), gAnswer.size());
  *returned = total;
  return TRUE;
}

TEST_F(DeviceId, AnAnswerWithoutItsLastSemicolonChangesNothing) {
  ASSERT_TRUE(LM_ReadDeviceId(c));
  std::string status = Value("PrinterStatus"), model = Value("PrinterModel");
  c->portMonitor.pfnGetPrinterDataFromPort = answerWith;
  std::string whole = port.printer.DeviceId();
  // The first two answers end in blanks with no ';' before them. The third ends properly but has a
  // run of 258 blanks inside, one more than is accepted there.
  for (std::string cut : {whole.substr(0, whole.size() - 1) + "  ", "MFG:Quillon;MDL:Other" + std::string(3, ' '),
                          "MFG:Quillon;" + std::string(258, ' ') + "MDL:Other;"}) {
    gAnswer = cut;
    EXPECT_FALSE(LM_ReadDeviceId(c));
    // A refused answer makes the read return FALSE but does not undo the earlier identification.
    EXPECT_TRUE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
    EXPECT_EQ(Value("PrinterStatus"), status);
    EXPECT_EQ(Value("PrinterModel"), model);
  }
  // With 257 blanks the answer counts as whole, so it is parsed, and its unknown model now does
  // end the identification.
  gAnswer = "MFG:Quillon;" + std::string(257, ' ') + "MDL:Other;";
  EXPECT_FALSE(LM_ReadDeviceId(c));  // whole, of another model
  EXPECT_FALSE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  EXPECT_EQ(Word("PrinterStatus", 1), 0x200u);
}

TEST_F(DeviceId, IdentificationNeedsTheModelExactly) {
  // A shorter name, a longer one and one that differs in case: neither a common prefix nor a
  // caseless match is enough.
  for (const char* model : {"Vantor 4410", "Vantor 4410NX", "vantor 4410N"}) {
    port.printer.SetModel("Quillon", model);
    EXPECT_FALSE(LM_ReadDeviceId(c)) << model;
    EXPECT_FALSE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
    // The printer did answer, so it stays reachable. An unknown model shows as 0x200 in word 1, a
    // missing answer as 0x100.
    EXPECT_FALSE(LM_ReadState(c) & LM_STATE_UNREACHABLE);
    EXPECT_EQ(Word("PrinterStatus", 1), 0x200u) << model;
  }
  port.printer.SetModel("Quillon", "Vantor 4410N");
  EXPECT_TRUE(LM_ReadDeviceId(c));
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Var("PrinterModel")->value)), "Vantor 4410N");
  std::string longModel(40, 'm');
  // The published model keeps all 40 characters, while sysName holds the first 31.
  LM_SetModel((longModel + ";").c_str(), c);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Var("PrinterModel")->value)), longModel);
  EXPECT_EQ(std::string(c->deviceConfig.sysName), longModel.substr(0, 31));
}

TEST_F(DeviceId, APrinterThatStopsAnsweringIsUnreachable) {
  ASSERT_TRUE(LM_ReadDeviceId(c));
  // Any value but 0 would do here; it lets the check below see that the failed read resets the
  // mode.
  c->portMode = 2;
  port.printer.SetDeviceIdAvailable(false);
  EXPECT_FALSE(LM_ReadDeviceId(c));
  EXPECT_TRUE(LM_ReadState(c) & LM_STATE_UNREACHABLE);
  EXPECT_FALSE(LM_ReadState(c) & LM_STATE_IDENTIFIED);
  EXPECT_EQ(c->portMode, 0);
  EXPECT_EQ(Word("PrinterStatus", 1), 0x100u);
  // One good read is enough to recover; nothing else has to clear the unreachable state.
  port.printer.SetDeviceIdAvailable(true);
  EXPECT_TRUE(LM_ReadDeviceId(c));
  EXPECT_FALSE(LM_ReadState(c) & LM_STATE_UNREACHABLE);
}

}  // namespace

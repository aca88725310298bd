// Setting and installed-option replies, from the simulated printer and hand-made.
#include "monitor/reply/LM_OptionReplies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/tests/LM_StatusFixture.h"

namespace {

// Feeds printer replies through LM_SplitReplies and checks the option variables they leave behind.
// Ask gets reply text from the simulated printer, Feed runs that or hand-written text through the
// parser until it stops making progress, and Items reads back the installed-option codes. Feed
// passes FALSE for delivery, so the changed marks remain for the tests to inspect.
struct Options : LM_StatusTest {
  DWORD flags = 0;
  void Feed(const std::string& reply) {
    std::vector<char> text(reply.begin(), reply.end());
    text.push_back(0);
    char* cursor = text.data();
    while (*cursor) {
      char* before = cursor;
      int r = LM_SplitReplies(text.data(), &cursor, c, &flags, FALSE);
      if (r != 0 || cursor == before) break;
    }
  }
  std::string Ask(const std::string& request) {
    DWORD moved = 0;
    port.printer.Write(LM_Bytes(request), LM_Size(request), &moved);
    std::string out;
    BYTE buffer[4096];
    DWORD got = 0;
    while (port.printer.Read(buffer, sizeof buffer, &got) == 0 && got) out.append(reinterpret_cast<char*>(buffer), got);
    return out;
  }
  std::vector<DWORD> Items() {
    std::vector<DWORD> codes;
    LM_StatusVariable* v = Var("PrinterOptConfig");
    if (!v || !v->value) return codes;
    for (DWORD i = 0; i < LM_GetWord(v->value, 0); ++i) codes.push_back(v->value[4 + i * 8] | v->value[5 + i * 8] << 8);
    return codes;
  }
};

TEST_F(Options, VariablesOfThePrinterBecomeOptionValues) {
  c->modelMask = LM_MODEL_4410N;
  port.printer.SetVariable("OUTBIN", "OUTTRAY2");
  port.printer.SetVariable("POWERSAVETIME", "30");
  port.printer.SetVariable("POWERSAVETIME2", "45");
  port.printer.SetVariable("PAPERTYPE2", "HEAVY");
  port.printer.SetVariable("PAPERSORT", "ON");
  Feed(Ask("@PJL INFO VARIABLES\r\n"));
  EXPECT_EQ(Word("OppPowerSaveTime"), 30u);
  EXPECT_EQ(Word("OppOuttray"), 2u);
  EXPECT_EQ(Word("OppPaperType1"), 16u);
  EXPECT_EQ(Word("OppPaperType2"), 18u);
  EXPECT_EQ(Word("OppPaperSort"), 1u);
  EXPECT_EQ(Var("OppPowerSaveTime2"), nullptr);  // not a variable of this model ...
  // Var gives null for this variable, so the raw table is walked to show that its value is null
  // too.
  for (LM_StatusVariable* v = c->statusVariables; v->name; ++v)
    if (std::string(v->name) == "OppPowerSaveTime2") { EXPECT_EQ(v->value, nullptr); } // ... so nothing is kept
  EXPECT_TRUE(flags & LM_REPLY_VARIABLES_DONE);
  EXPECT_EQ(c->parser->pending, 0);
  // One setting asked for: the value stands on the next line.
  port.printer.SetVariable("POWERSAVETIME", "60");
  Feed(Ask("@PJL INQUIRE POWERSAVETIME\r\n"));
  EXPECT_EQ(Word("OppPowerSaveTime"), 60u);
  // Two replies in one text: the first must not keep the second from being read, which moves
  // OppOuttray from 2 back to 1.
  Feed("@PJL INQUIRE ORIENTATION\r\nLANDSCAPE\r\n\f@PJL INQUIRE OUTBIN\r\nOUTTRAY1\r\n\f");
  EXPECT_EQ(Word("OppOuttray"), 1u);
}

TEST_F(Options, InstalledOptionsKeepTheirOrder) {
  const std::string config = "@PJL INFO CONFIG\r\nDUPLEX\r\nOUT TRAYS [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n\f";
  Feed(config);
  EXPECT_EQ(Items(), (std::vector<DWORD>{1, 6001}));
  // Cleared before each further feed, so that the final check shows the third feed set the mark
  // although the order stayed the same.
  Var("PrinterOptConfig")->changed = 0;
  Feed(config);
  EXPECT_EQ(Items(), (std::vector<DWORD>{6001, 1}));
  Var("PrinterOptConfig")->changed = 0;
  Feed(config);
  EXPECT_EQ(Items(), (std::vector<DWORD>{6001, 1}));
  EXPECT_EQ(Var("PrinterOptConfig")->changed, 1);
  EXPECT_EQ(c->parser->pending, 0);
  // The simulated printer's own configuration reads whole, tray type included.
  LM_PutWord(Var("PrinterBinConfig")->value, 0, 2);
  Feed(Ask("@PJL INFO CONFIG\r\n"));
  EXPECT_EQ(c->parser->pending, 0);
  // Skips the 4-byte count and one 12-byte entry, then reads byte 2 of the second entry, offset 18
  // in all.
  EXPECT_EQ(Var("PrinterBinConfig")->value[4 + 12 + 2], 2);  // tray 1 NORMAL

  struct Case {
    std::vector<WORD> add;
    std::vector<DWORD> order;
  };
  for (const Case& k : {Case{{6001, 1}, {6001, 1}}, Case{{1, 6001}, {1, 6001}}}) {
    LM_StatusVariable* v = Var("PrinterOptConfig");
    LM_Free(v->value);
    // Cleared after the free so that the next call starts an empty list instead of using freed
    // memory.
    v->value = nullptr;
    for (WORD code : k.add) EXPECT_EQ(LM_SetOptConfigItem(code, code, 0, c), 1);
    // Adding a code already in the list returns 0 and must leave the order unchanged.
    EXPECT_EQ(LM_SetOptConfigItem(k.add[0], k.add[0], 0, c), 0);
    EXPECT_EQ(Items(), k.order);
  }
}

}  // namespace

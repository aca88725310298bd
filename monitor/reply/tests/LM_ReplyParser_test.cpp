// The PJL reply parser over replies of the simulated printer and over
// hand-made reports of the printer's job progress.
#include "monitor/reply/LM_ReplyParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/io/LM_PortIo.h"
#include "monitor/job/LM_JobWrap.h"
#include "monitor/tests/LM_StatusFixture.h"
#include "platform/tavo_sim_monitor.h"

namespace {

// Stands in for the port reader. Text the parser leaves unfinished is held in partial and put in
// front of the next chunk, so one reply may arrive over several Feed calls.
struct Replies : LM_StatusTest {
  std::string partial;  // what the reader keeps between reads

  // One read of the port as the reader hands it to the parser.
  void Feed(const std::string& chunk, BOOL deliver = FALSE) {
    std::string joined = partial + chunk;
    partial.clear();
    std::vector<char> text(joined.begin(), joined.end());
    // The parser gets no length, so the text must end with a zero; the loop below stops on that
    // same zero.
    text.push_back(0);
    char* cursor = text.data();
    DWORD flags = 0;
    while (*cursor) {
      char* before = cursor;
      int r = LM_SplitReplies(text.data(), &cursor, c, &flags, deliver);
      // A result of 1 means the reply is still open and cursor marks the text to keep. It is
      // copied because the buffer ends with this call.
      if (r == 1) {
        partial = cursor;
        break;
      }
      // Without the check for an unmoved cursor, a call that consumes nothing would repeat
      // forever.
      if (r == 2 || cursor == before) break;
    }
  }
  // The printer's answer to PJL request lines.
  std::string Ask(const std::string& request) {
    DWORD moved = 0;
    port.printer.Write(LM_Bytes(request), LM_Size(request), &moved);
    std::string out;
    BYTE buffer[4096];
    DWORD got = 0;
    while (port.printer.Read(buffer, sizeof buffer, &got) == 0 && got) out.append(reinterpret_cast<char*>(buffer), got);
    return out;
  }
  // Pending is part of the text, so a run that ends with a reply still open differs from a
  // finished one even when the values agree.
  std::string Snapshot() {
    std::string s;
    for (const char* name : {"PrinterDisplay", "PageCount", "ServiceTag", "DisplayLang", "PrinterStatus"})
      s += Value(name) + '|';
    return s + c->serviceTag + '|' + std::to_string(c->displayLang) + '|' + std::to_string(c->parser->pending);
  }
  // Clears what an earlier run left, so a later comparison cannot pass on old values.
  // PrinterStatus is left out; the corpus test checks that it stays null.
  void Reset() {
    partial.clear();
    LM_ReplyParserReset(c->parser, TRUE);
    for (const char* name : {"PrinterDisplay", "PageCount", "ServiceTag", "DisplayLang"}) {
      LM_StatusVariable* v = Var(name);
      LM_Free(v->value);
      v->value = nullptr;
      v->changed = 0;
    }
    std::memset(c->serviceTag, 0, sizeof c->serviceTag);
    c->displayLang = 0;
  }
  std::wstring Display() {
    std::string v = Value("PrinterDisplay");
    std::wstring out;
    // The text starts at byte 4 as two-byte units, low byte first: 52 00 gives R. A zero unit or
    // the end of the value stops it.
    for (size_t i = 4; i + 1 < v.size(); i += 2) {
      wchar_t ch = static_cast<BYTE>(v[i]) | static_cast<BYTE>(v[i + 1]) << 8;
      if (!ch) break;
      out += ch;
    }
    return out;
  }
};

TEST_F(Replies, PrinterCorpusWholeOrSplitAtEveryByteGivesTheSameStatus) {
  c->requestAwaitingReply = 1;
  port.printer.SetDisplayLanguage("PORTUGUESE");
  std::string corpus = Ask(
      "\x1b%-12345X@PJL\r\n@PJL INFO STATUS\r\n@PJL ECHO hello\r\n@PJL INFO PAGECOUNT\r\n"
      "@PJL INFO SERVICETAG\r\n@PJL DINQUIRE LANG\r\n@PJL USTATUS PAGE\r\n0\r\n\f");
  // The simulated printer's own status reply shows "Ready", as the small-reads test finds. This
  // later report says "READY", so the display checked below proves that the last reply wins.
  corpus += "@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f";
  // Makes sure the printer really answered; otherwise the split loop would compare snapshots of
  // little more than the hand-made report.
  ASSERT_NE(corpus.find("@PJL INFO STATUS"), std::string::npos);
  ASSERT_NE(corpus.find("@PJL ECHO"), std::string::npos);
  Feed(corpus);
  std::string whole = Snapshot();
  EXPECT_EQ(Display(), L"READY");
  EXPECT_EQ(Word("PrinterDisplay"), 16u);
  EXPECT_EQ(Word("PageCount"), 1234u);
  EXPECT_STREQ(c->serviceTag, "7QX41KM");
  EXPECT_EQ(c->displayLang, 11u);
  EXPECT_EQ(Word("DisplayLang"), 11u);
  EXPECT_EQ(Var("PrinterStatus")->value, nullptr);  // PJL codes are read and ignored
  EXPECT_EQ(c->parser->pending, 0);
  // Both halves are non-empty at each position, so the cut falls inside keywords, quotes and line
  // ends as well as between replies.
  for (size_t at = 1; at < corpus.size(); ++at) {
    Reset();
    Feed(corpus.substr(0, at));
    Feed(corpus.substr(at));
    ASSERT_EQ(Snapshot(), whole) << "split at " << at;
  }
}

TEST_F(Replies, ThePortReaderGivesTheSameStatusInSmallReads) {
  c->kind = LM_KIND_OPEN | LM_KIND_BIDI | LM_KIND_USB_BIDI;
  c->requestAwaitingReply = 1;
  const std::string ask =
      "\x1b%-12345X@PJL\r\n@PJL INFO STATUS\r\n@PJL INFO PAGECOUNT\r\n@PJL INFO SERVICETAG\r\n"
      "@PJL DINQUIRE LANG\r\n";
  std::string snapshots[2];
  // The two settings fill snapshots 0 and 1; with 7, a keyword such as PAGECOUNT has to be put
  // together from more than one read.
  for (DWORD chunk : {0u, 7u}) {
    Reset();
    port.printer.SetMaxReadChunk(chunk);
    DWORD sent = 0;
    ASSERT_TRUE(LM_SendToPrinter(c, LM_Bytes(ask), LM_Size(ask), &sent, FALSE, FALSE));
    // The limit of 40 ends the test if the reader stops taking replies, where an open loop would
    // hang.
    for (int reads = 0; reads < 40 && !port.printer.PendingReplies().empty(); ++reads)
      ASSERT_TRUE(LM_ReadReplies(c, FALSE));
    EXPECT_EQ(c->partialReply, nullptr);
    snapshots[chunk ? 1 : 0] = Snapshot();
  }
  EXPECT_EQ(snapshots[0], snapshots[1]);
  EXPECT_EQ(Display(), L"Ready");
  EXPECT_STREQ(c->serviceTag, "7QX41KM");
  EXPECT_EQ(Word("PageCount"), 1234u);
}

TEST_F(Replies, AnUnfinishedReplyIsKeptAndTheThirdUnchangedAttemptDiscardsIt) {
  // There is no form feed, so the reply stays open. The CODE line is consumed and the unknown line
  // is what remains in partial.
  const std::string open = "@PJL USTATUS DEVICE\r\nCODE=10001\r\nBOGUS=1\r\n";
  Feed(open);
  EXPECT_EQ(partial, "BOGUS=1\r\n");
  EXPECT_EQ(c->parser->pending, 1);
  // Nothing new arrives: the same text twice more.
  std::vector<char> text(partial.begin(), partial.end());
  text.push_back(0);
  // Feed above was the first attempt, so counting starts at 2. Cursor returns to the start of the
  // same text in each round, which is what makes the attempts unchanged.
  for (int attempt = 2; attempt <= 3; ++attempt) {
    char* cursor = text.data();
    DWORD flags = 0;
    int r = LM_SplitReplies(text.data(), &cursor, c, &flags, FALSE);
    EXPECT_EQ(r, 1);
    if (attempt == 2) EXPECT_EQ(c->parser->skipping, 0);
    else EXPECT_EQ(c->parser->skipping, 1);  // discarding up to the next form feed
  }
  partial.clear();
  // "rest" still belongs to the discarded reply and goes with it up to the form feed; the report
  // behind it must be parsed normally.
  Feed("rest\f@PJL USTATUS DEVICE\r\nDISPLAY=\"Busy\"\r\n\f");
  EXPECT_EQ(Display(), L"Busy");
  EXPECT_EQ(c->parser->skipping, 0);
  // Completed by the next read: parsed as a whole.
  Feed("@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Warm");
  EXPECT_EQ(Display(), L"Busy");
  // The first half ended inside the quotes and left "Busy" on display; the closing quote and form
  // feed let the joined text replace it.
  Feed("ing\"\r\n\f");
  EXPECT_EQ(Display(), L"Warming");
}

// Replies that never end, read the way the port reader reads (1023 bytes
// at a time): what is kept between reads stays within its bound, the reply
// is discarded up to its form feed and the reply after it is parsed.
TEST_F(Replies, AReplyWithoutEndKeepsNoMoreThanItsBound) {
  std::string lines;
  while (lines.size() < 100000) lines += "BOGUS=1\r\n";
  struct Case {
    const char* name;
    std::string text;
  };
  // The cases differ in where the end is missing: after many complete lines, inside the first
  // line, and inside a quoted value. Each takes 98 reads of at most 1023 bytes.
  const Case cases[] = {
      {"unknown lines", "@PJL USTATUS DEVICE\r\nCODE=10001\r\n" + lines},
      {"a first line without its end", "@PJL " + std::string(100000, 'x')},
      {"a panel line without its end", "@PJL INFO STATUS\r\nDISPLAY=\"" + std::string(100000, 'y')},
  };
  for (const Case& k : cases) {
    Reset();
    size_t held = 0;
    for (size_t at = 0; at < k.text.size(); at += 1023) {
      Feed(k.text.substr(at, 1023));
      held = std::max(held, partial.size());
      // Text can wait in two places, the reader's partial and the parser's savedText, so the
      // larger of the two is measured after each read.
      if (c->parser->savedText) held = std::max(held, std::strlen(c->parser->savedText));
    }
    EXPECT_LE(held, LM_REPLY_HELD_MAX) << k.name;
    EXPECT_EQ(c->parser->skipping, 1) << k.name;
    Feed("\f@PJL USTATUS DEVICE\r\nDISPLAY=\"Busy\"\r\n\f");
    EXPECT_EQ(Display(), L"Busy") << k.name;
    EXPECT_EQ(c->parser->skipping, 0) << k.name;
    EXPECT_TRUE(partial.empty()) << k.name;
  }
}

TEST_F(Replies, PanelTextIsCutAndMarked) {
  Feed("@PJL INFO STATUS\r\nDISPLAY=\"" + std::string(40, 'x') + "\"\r\n\f");
  // Forty characters come in and 32 are kept.
  EXPECT_EQ(Display(), std::wstring(32, L'x'));
  // The three escaped bytes are one UTF-8 check mark, and they become a single V rather than three
  // characters.
  Feed("@PJL INFO STATUS\r\nDISPLAY=\"\xE2\x9C\x93 ok\"\r\n\f");
  EXPECT_EQ(Display(), L"V ok");
  // A value without quotes is ignored, so the previous text must survive.
  Feed("@PJL INFO STATUS\r\nDISPLAY=nothing quoted\r\n\f");
  EXPECT_EQ(Display(), L"V ok");
}

TEST_F(Replies, DisplayLanguageAndPages) {
  c->requestAwaitingReply = 1;
  // A language the parser does not take leaves the number at 0, whereas PORTUGUESE gives 11 in the
  // corpus test.
  Feed("@PJL DINQUIRE LANG\r\nKOREAN\r\n\f");
  EXPECT_EQ(c->displayLang, 0u);
  LM_StatusVariable* v = Var("PrintingJobInfo2");
  // No job has started here, so the test itself supplies the record that page reports write into.
  v->value = static_cast<BYTE*>(LM_Alloc(320));
  std::vector<DWORD> pages;
  for (int n : {1, 2, 2, 0, 3}) {
    Feed("@PJL USTATUS PAGE\r\n" + std::to_string(n) + "\r\n\f");
    pages.push_back(LM_GetWord(v->value, 292 / 4));
  }
  // The stored word is the reported number and not a count of reports: the repeated 2 adds
  // nothing, and 0 does not lower it.
  EXPECT_EQ(pages, (std::vector<DWORD>{1, 2, 2, 2, 3}));
  EXPECT_EQ(c->parser->pending, 0);
}

// Adds a queued job whose node carries the same name for header and trailer, so a report can be
// matched to the job by name.
struct JobReplies : Replies {
  LM_ManagerClient* cl = nullptr;
  DWORD job = 0;
  std::string name = "03" + std::string(22, 'A');
  void SetUp() override {
    // The base set-up has to run first, because the lines after it already use c.
    Replies::SetUp();
    c->modelMask = LM_MODEL_4410N;
    cl = LM_BindStatusManager(u"Vantor", c, TRUE);
    ASSERT_NE(cl, nullptr);
    c->currentClient = cl;
    job = tavo_sim_AddJob(u"Vantor", u"doc", 0);
    ASSERT_NE(LM_AddJobNode(job, c), nullptr);
    LM_SetJobNodeText(name.c_str(), LM_NODE_HEADER, c);
    LM_SetJobNodeText(name.c_str(), LM_NODE_TRAILER, c);
  }
  DWORD Ejected() {
    DWORD n = 0;
    tavo_sim_GetJobControls(job, &n, nullptr);
    return n;
  }
};

TEST_F(JobReplies, StartNameEndGiveTheJobRecordsAndOneEjectedPage) {
  Feed("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + name + "\"\r\n\f", TRUE);
  EXPECT_EQ(c->jobNodeHead->headerName[0], 0);  // only the trailer name can match now
  LM_StatusVariable* v = Var("PrintingJobInfo2");
  ASSERT_NE(v->value, nullptr);
  EXPECT_EQ(LM_GetWord(v->value, 288 / 4), job);
  EXPECT_TRUE(v->flags & LM_SV_JOB_STARTED);
  EXPECT_EQ(LM_JobRecords(c)->count, 1u);
  EXPECT_EQ(Ejected(), 0u);
  Feed("@PJL USTATUS PAGE\r\n1\r\n\f", TRUE);
  // END matches the trailer name that START left in place; the node is then removed and the page
  // is counted once.
  Feed("@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGES=1\r\n\f", TRUE);
  EXPECT_EQ(Ejected(), 1u);
  EXPECT_EQ(c->jobNodeHead, nullptr);
  // A late report of the same job finds no node and ejects nothing more.
  Feed("@PJL USTATUS EOJ\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGE=1\r\n\f", TRUE);
  EXPECT_EQ(Ejected(), 1u);
}

// The number in the name becomes the job id directly, 42 here, and the waiting node keeps its
// header name because nothing was matched against it.
TEST_F(JobReplies, SpoolerNamesGiveTheJobIdWithoutANode) {
  Feed("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"MSJOB 42\"\r\n\f");
  LM_StatusVariable* v = Var("PrintingJobInfo2");
  ASSERT_NE(v->value, nullptr);
  EXPECT_EQ(LM_GetWord(v->value, 288 / 4), 42u);
  EXPECT_EQ(c->jobNodeHead->headerName[0], name[0]);  // untouched
}

}  // namespace

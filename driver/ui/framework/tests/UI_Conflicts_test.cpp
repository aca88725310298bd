#include "driver/ui/framework/UI_Conflicts.h"

#include <gtest/gtest.h>

#include <vector>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/framework/tests/fw_fixture.h"
#include "platform/tavo_sim_info.h"
#include "platform/winmem.h"

namespace {

TEST(CheckCodes, ByOptionAndProposal) {
  struct Case { WORD option; bool value; WORD code; } cases[] = {
      {296, true, 68},  {296, false, 36},  // the poster grid: confirmation with a value, stamp clearing without
      {7, true, 132},   {295, true, 132},  {7, false, 1},
      {12, true, 12},   {8, true, 68},     {262, false, 68}, {321, true, 100},
      {263, true, 8},   {0x9001, true, 16}, {272, false, 16}, {310, true, 8},
      {5, true, 4},     {9999, false, 4},
  };
  const DWORD v = 1;
  for (const Case& c : cases) EXPECT_EQ(c.code, UI_GetCheckCode(c.option, c.value ? &v : nullptr)) << c.option;
}

INT_PTR CALLBACK PlainPage(HWND d, UINT m, WPARAM, LPARAM lp) {
  if (m == WM_INITDIALOG) SetWindowLongPtrW(d, DWLP_USER, lp);
  return FALSE;
}

class Notice : public fw_test::Session {
 protected:
  void SetUp() override {
    Open(nullptr, 0);
    ASSERT_NE(nullptr, Show(PlainPage));
    tavo_sim_ClearMessageBoxes();
    result_ = cfl_CreateResult();
  }
  void TearDown() override {
    cfl_FreeResult(result_);
    tavo_sim_ClearMessageBoxes();
    Session::TearDown();
  }
  void Set(DDMID id, WORD type, DWORD v) {
    DmValueSlot s = v;
    ASSERT_TRUE(item_SetValue(id, Dm(), Pd(), -1, type, &s)) << id;
  }
  // The notice as the framework runs it: the result checked first.
  // silentKind: a conflict kind put into the result instead of the check's
  // (4 applies its consequences without a box).
  WORD Propose(WORD option, WORD type, const DmValueSlot* value, std::vector<WORD>* changed, INT silentKind = -1) {
    cfl_ClearResult(result_);
    EXPECT_EQ(CFL_OK, cfl_CheckItemValue(0, printer_, state_->db, Dm(), Pd(), nullptr, option, type, value, result_,
                                         nullptr, 0));
    if (silentKind >= 0) result_->kind = WORD(silentKind);
    WORD* ids = reinterpret_cast<WORD*>(1);
    const WORD answer =
        UI_ConflictNotice(dialog_, printer_, 1, state_->db, Dm(), Pd(), option, type, value, &ids, result_);
    changed->clear();
    for (WORD* p = ids; p && *p; ++p) changed->push_back(*p);
    if (answer == CFL_CHANGED) EXPECT_NE(nullptr, ids);
    else EXPECT_EQ(nullptr, ids) << "no list unless applied";
    if (ids) GlobalFree(ids);
    return answer;
  }
  WORD TypeOf(DDMID id) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    dm_GetValue(id, Dm(), Pd(), &type, &size, &v);
    return type;
  }
  cfl_Result* result_ = nullptr;
};

TEST_F(Notice, TheCurrentValueChangesNothingExceptForScaleAndPaper) {
  std::vector<WORD> changed;
  DmValueSlot v = Get(7);
  EXPECT_EQ(CFL_REFUSED, Propose(7, TypeOf(7), &v, &changed));
  EXPECT_EQ(0u, tavo_sim_GetMessageBoxCount());
  // 263 is checked even at its current value: its range decides, and it is
  // written again.
  v = Get(263);
  EXPECT_EQ(CFL_CHANGED, Propose(263, TypeOf(263), &v, &changed));
  EXPECT_EQ(std::vector<WORD>{263}, changed);
  // Bad arguments.
  WORD* ids = nullptr;
  EXPECT_EQ(CFL_ERROR, UI_ConflictNotice(nullptr, printer_, 1, state_->db, Dm(), Pd(), 7, 3, &v, &ids, result_));
  EXPECT_EQ(CFL_ERROR, UI_ConflictNotice(dialog_, printer_, 1, state_->db, Dm(), Pd(), 7, 3, &v, nullptr, result_));
  EXPECT_EQ(CFL_ERROR, UI_ConflictNotice(dialog_, printer_, 1, state_->db, Dm(), Pd(), 0, 3, nullptr, &ids, result_));
}

TEST_F(Notice, OrientationAndEdgeCarryTheFinishingPositionsWithThem) {
  Set(295, TypeOf(295), 1);
  Set(325, TypeOf(325), 1);
  Set(326, TypeOf(326), 0x0101);
  Set(344, TypeOf(344), 0x0101);
  Set(7, TypeOf(7), 1);
  std::vector<WORD> changed;
  for (DWORD orientation : {2u, 1u}) {
    DmValueSlot v = orientation;
    ASSERT_EQ(CFL_CHANGED, Propose(7, TypeOf(7), &v, &changed)) << orientation;
    EXPECT_EQ(orientation, Get(7));
    EXPECT_EQ(WORD(7), changed.at(0));
    // What the positions must be for the new orientation, from the core's derivation.
    FinInput in{WORD(orientation), WORD(Get(295)), WORD(Get(325))};
    WORD p267 = 0, p320 = 0, p341 = 0;
    ASSERT_EQ(0, fin_DerivePosition(&in, &p267));
    in.choice = WORD(Get(326));
    ASSERT_EQ(0, fin_DeriveStaplePunchPosition(320, &in, &p320));
    in.choice = WORD(Get(344));
    ASSERT_EQ(0, fin_DeriveStaplePunchPosition(341, &in, &p341));
    EXPECT_EQ(p267, Get(267) & 0xFFFF) << orientation;
    EXPECT_EQ(p320, Get(320) & 0xFFFF) << orientation;
    EXPECT_EQ(p341, Get(341) & 0xFFFF) << orientation;
  }
  // The two orientations give different positions, so the test would see stale ones.
  FinInput a{1, WORD(Get(295)), 1}, b{2, WORD(Get(295)), 1};
  WORD pa = 0, pb = 0;
  fin_DerivePosition(&a, &pa);
  fin_DerivePosition(&b, &pb);
  EXPECT_NE(pa, pb);
}

TEST_F(Notice, PosterGridProposalsAndStampClearing) {
  const WCHAR* stamp = u"Draft";
  ASSERT_TRUE(item_SetValue(297, Dm(), Pd(), -1, DM_TYPE_TEXT, &stamp));
  ASSERT_TRUE(item_SetValue(299, Dm(), Pd(), -1, DM_TYPE_TEXT, &stamp));
  std::vector<WORD> changed;
  // Without a conflict there is nothing to resolve.
  EXPECT_EQ(CFL_REFUSED, Propose(296, TypeOf(296), nullptr, &changed));
  EXPECT_EQ(u'D', Dm()->priv.i297[0]);
  // Tested without a value: code 36, the stamps are proposed for clearing
  // with the resolution of the conflict.
  ASSERT_EQ(CFL_CHANGED, Propose(296, TypeOf(296), nullptr, &changed, CFL_KIND_SILENT));
  EXPECT_EQ((std::vector<WORD>{297, 299}), changed);
  EXPECT_EQ(0, Dm()->priv.i297[0]);
  EXPECT_EQ(0, Dm()->priv.i299[0]);
  // With a value: code 68, the conflict check then the poster confirmation;
  // no stamp is touched.
  ASSERT_TRUE(item_SetValue(297, Dm(), Pd(), -1, DM_TYPE_TEXT, &stamp));
  DmValueSlot grid = 0x0303;
  ASSERT_EQ(CFL_CHANGED, Propose(296, TypeOf(296), &grid, &changed, CFL_KIND_SILENT));
  EXPECT_EQ(std::vector<WORD>{296}, changed);
  EXPECT_EQ(DWORD(0x0303), Get(296) & 0xFFFF);
  EXPECT_EQ(u'D', Dm()->priv.i297[0]);
}

TEST_F(Notice, MessageKinds) {
  cfl_Context ctx{state_->db, Dm(), Pd()};
  DmValueSlot v = 1;
  cfl_ItemValue p{7, 3, &v};
  // 3: the stamp-limit box, cancelled.
  tavo_sim_QueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(CFL_CANCEL, UI_ShowConflictByKind(dialog_, printer_, &ctx, &p, result_, CFL_MSGKIND_STAMPS, nullptr, nullptr));
  ASSERT_EQ(1u, tavo_sim_GetMessageBoxCount());
  TAVO_SIM_MESSAGEBOX box{};
  tavo_sim_GetMessageBox(0, &box);
  EXPECT_EQ(u"No more stamps can be added.", std::u16string(box.text));
  EXPECT_EQ(UINT(MB_ICONWARNING), box.type);
  // 2 without range data is an error; an unknown kind refuses.
  EXPECT_EQ(CFL_ERROR, UI_ShowConflictByKind(dialog_, printer_, &ctx, &p, result_, CFL_MSGKIND_RANGE, nullptr, nullptr));
  EXPECT_EQ(CFL_REFUSED, UI_ShowConflictByKind(dialog_, printer_, &ctx, &p, result_, 42, nullptr, nullptr));
  // Without a session there are no unit flags: error, nothing shown.
  EXPECT_EQ(CFL_ERROR, UI_ShowConflictByKind(frame_, printer_, &ctx, &p, result_, CFL_MSGKIND_STAMPS, nullptr, nullptr));
  EXPECT_EQ(1u, tavo_sim_GetMessageBoxCount());
}

TEST_F(Notice, ResolutionWritesTheProposalAndTheRules) {
  cfl_Context ctx{state_->db, Dm(), Pd()};
  WORD inlineIds[CFL_CHANGED_INLINE];
  WORD* ids = inlineIds;
  WORD n = 0;
  DmValueSlot v = 2;
  cfl_ItemValue p{7, TypeOf(7), &v};
  result_->kind = CFL_KIND_FREE;
  EXPECT_EQ(CFL_CHANGED, UI_ApplyResolution(&ctx, &p, 0, nullptr, &ids, &n, result_));
  EXPECT_EQ(2u, Get(7));
  ASSERT_EQ(1, n);
  cfl_ItemValue none{7, TypeOf(7), nullptr};
  n = 0;
  EXPECT_EQ(CFL_REFUSED, UI_ApplyResolution(&ctx, &none, 0, nullptr, &ids, &n, result_));
  EXPECT_EQ(0, n);
  cfl_FreeList(CFL_CHANGED_INLINE, &ids, &n, inlineIds);
  // Only orientation and edge derive positions.
  cfl_ItemValue other{8, 3, &v};
  EXPECT_EQ(CFL_ERROR, UI_DeriveFinishingPositions(&ctx, &other));
  EXPECT_EQ(CFL_OK, UI_DeriveFinishingPositions(&ctx, &p));
}

}  // namespace

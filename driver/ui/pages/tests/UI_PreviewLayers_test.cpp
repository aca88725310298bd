// The settings preview's layer table and selection rules: entries checked
// against the table's source values, and preview states whose layers were
// worked out by hand from the rules' digits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/item_Model.h"
#include "driver/ui/pages/UI_PreviewLayers.h"
#include "driver/ui/tests/ui_fixture.h"

namespace {

// Checks how a preview state turns into a list of table entries, in three stages that can fail
// separately. The first test pins single table entries to their bitmap and place, since the
// selection tests name layers by entry number alone. The selection tests start from the default
// state, change a few fields and compare the chosen entries in order, together with the status.
// The last group runs one step earlier: it stores real settings, answers for a dialog through a
// callback, and checks which values reach the state.
TEST(PreviewLayerTable, EntriesHoldTheirBitmapsAndPlaces) {
  struct Case {
    UINT entry;
    // 0 marks an entry that draws nothing; its place and module are then not checked.
    DWORD bitmap;
    BYTE x, y;
  } cases[] = {
      {0, 7000, 95, 15},    {1, 7001, 87, 27},
      {2, 7002, 104, 24},   // 1 page, portrait
      {4, 7004, 96, 36},    // 1 page, landscape
      {6, 7006, 96, 36},    // 2 pages on a portrait page: a landscape sheet
      {14, 7014, 104, 24},  // 2 pages, landscape
      {22, 7022, 104, 24},  // 4 pages, portrait
      {54, 7054, 96, 36},   // 8 pages, portrait: turned
      {86, 7086, 104, 24},  // 16 pages, portrait
      {118, 7118, 96, 36},  {122, 7122, 104, 24},  // 32 pages
      {127, 7127, 104, 101}, {169, 7169, 109, 24},
      {170, 7170, 96, 36},  {186, 7186, 104, 24},  // order marks
      {202, 7202, 140, 7},  {217, 7297, 95, 19},
      {218, 7210, 79, 72},  {221, 7213, 79, 72},   {222, 7214, 79, 39},
      {297, 7289, 107, 7},  {298, 7298, 160, 19},  {377, 7377, 87, 23},
      {378, 7378, 145, 16}, {382, 7128, 88, 78},   {383, 0, 0, 0},
      {553, 7494, 106, 27}, {554, 7495, 156, 7},   {565, 7505, 89, 29},
      {603, 7528, 97, 95},  {616, 0, 0, 0},        {635, 7536, 108, 91},
      {636, 7553, 93, 14},  {642, 7559, 86, 28},   {659, 7576, 86, 28},
      {665, 7582, 87, 29},  {666, 7706, 2, 0},     {675, 7715, 2, 32},
      {676, 0, 0, 0},       {677, 7723, 2, 64},    {694, 0, 0, 0},
      {701, 7722, 2, 96},   {703, 7741, 36, 0},    {711, 7749, 36, 32},
  };
  for (const Case& c : cases) {
    const UI_LayerChoice* s = UI_PreviewLayerAt(c.entry);
    // Fatal, because the entry is dereferenced right below.
    ASSERT_NE(nullptr, s) << c.entry;
    EXPECT_EQ(c.bitmap, s->bitmap) << "entry " << c.entry;
    if (c.bitmap) {
      EXPECT_EQ(c.x, s->x) << "entry " << c.entry;
      EXPECT_EQ(c.y, s->y) << "entry " << c.entry;
      EXPECT_TRUE(s->module == 1 || s->module == 2);
    }
  }
  // The table ends at entry 711, and an index past it answers null instead of reading on.
  EXPECT_EQ(nullptr, UI_PreviewLayerAt(712));
}

// The base state of the selection tests: portrait, 1 page per sheet, no options. The status is
// checked with EXPECT because ASSERT cannot be used in a function that returns a value.
UI_PreviewState Portrait() {
  UI_PreviewState s;
  EXPECT_EQ(UI_PVS_NO_SETTINGS, UI_LoadPreviewStateFrom(nullptr, &s));  // the defaults
  return s;
}

// Keeps the sheet orientation in step with the page count, which a case that writes pagesPerSheet
// alone does not. Call it after setting orientation: landscape with 2 pages compares true == false
// and gives 1, landscape with 4 gives 2.
void Pages(UI_PreviewState& s, WORD pages) {
  s.pagesPerSheet = pages;
  const bool keeps = pages == 1 || pages == 4 || pages == 16;
  s.sheetOrientation = (s.orientation != 1) == keeps ? 2 : 1;
}

std::vector<WORD> Entries(const UI_PreviewState& s, WORD* status, BOOL modelClass2 = FALSE) {
  UI_PreviewSelection sel;
  *status = UI_SelectPreviewLayers(&s, modelClass2, &sel);
  // Copied whatever the status is, so a failed selection still shows the entries chosen by the
  // rules that succeeded.
  return std::vector<WORD>(sel.entries, sel.entries + sel.count);
}

// The defaults give 0 for the sheet, 2 for the page frame, 126 for the contents, 666 for the
// orientation icon and 674 for the collate icon. The other cases are best read as differences from
// that list: gray, for example, loses the contents entry, and collate turns 674 into 675.
TEST(PreviewLayerSelection, StatesGiveTheirLayers) {
  struct Case {
    const char* what;
    // Receives a fresh default state, so only the fields that matter to the case are written.
    void (*set)(UI_PreviewState&);
    // 0 means that every rule found its layers. The failing cases give 1 for an option value
    // outside its rule and 3 for an unknown layout.
    WORD status;
    // Compared in order, and only for status 0. The icon numbers are a base plus digits. The
    // orientation icon is 666 + 4 for landscape + option437, so option437 = 3 gives 669 on a
    // portrait page and 670 is plain landscape; a 4 would run into the landscape icons and fails.
    // Cell 2 counts from 676, so its 17 gives 693. Cell 5 fits 702 + 2 * option448 + option449: 4
    // and 1 give 711, the last entry of the table.
    std::vector<WORD> entries;
  } cases[] = {
      {"defaults: a portrait page", [](UI_PreviewState&) {}, 0, {0, 2, 126, 666, 674}},
      {"portrait 2 up: landscape sheet, frames of 6-21",
       [](UI_PreviewState& s) { Pages(s, 2), s.pageOrder = 1; }, 0, {1, 6, 130, 666, 674}},
      {"gray drops the contents",
       [](UI_PreviewState& s) { Pages(s, 2), s.pageOrder = 1, s.colourMode = 1; }, 0, {1, 6, 666, 674}},
      {"1 page ignores the page order", [](UI_PreviewState& s) { s.pageOrder = 99; }, 0, {0, 2, 126, 666, 674}},
      {"32 pages: order marks use the page order, the frames do not",
       [](UI_PreviewState& s) { Pages(s, 32), s.pageOrder = 4; }, 0,
       // frames O0 R0 T0; contents n = 4: 130 + 32; marks (O0, P1, R0, T0) = 4
       {1, 118, 162, 174, 666, 674}},
      {"32 pages with an order outside 3-6", [](UI_PreviewState& s) { Pages(s, 32), s.pageOrder = 7; }, 1, {}},
      {"landscape, 4 pages, order 5, rule 1: R = 1",
       [](UI_PreviewState& s) { s.orientation = 2, Pages(s, 4), s.pageOrder = 5, s.sheetRule = 1; }, 0,
       // frames: ((0*2 + 1)*4 + 2)*2 + 1)*2 + 0 = 26; contents: ((1*2 + 1)*2 + 1)*2 + 0 = 14
       {1, 22 + 26, 130 + 14, 670, 674}},
      {"duplex 2, staple 4 on a portrait page: the other side, D = 1",
       [](UI_PreviewState& s) { s.duplex = 2, s.staplePosition = 4; }, 0,
       // mark (s0 O0 D1 T0) = 2; binding (0 + 0) D1 = 1; staple row 3, sheet 1
       {0, 2, 126, 204, 380, 555, 568, 666, 674}},
      {"duplex 3, 2 pages, gray: marks but no colour marks",
       [](UI_PreviewState& s) { Pages(s, 2), s.pageOrder = 2, s.duplex = 3, s.colourMode = 1; }, 0,
       // frames (O0 P1 R0 T0) = 4; mark start 5 + 0, O0, D0 (duplex 3 on sheet 2 wants punch 3 / staple 4-6), R0, T0
       // = 80; binding (2 + 1) D0 = 6
       {1, 10, 218 + 80, 560, 666, 674}},
      {"staple 10: the mark of 1 and the cell-4 icon",
       [](UI_PreviewState& s) { s.staplePosition = 10; }, 0, {0, 2, 126, 562, 666, 674, 702}},
      {"staple 1: no cell-4 icon", [](UI_PreviewState& s) { s.staplePosition = 1; }, 0, {0, 2, 126, 562, 666, 674}},
      {"staple 12 is outside the rows", [](UI_PreviewState& s) { s.staplePosition = 12; }, 1, {}},
      {"punch 5 with 445: row 0, column 1, and the cell-4 icon",
       [](UI_PreviewState& s) { s.punchPosition = 5, s.option445 = 1; }, 0, {0, 2, 126, 582, 666, 674, 702}},
      {"punch with 445 = 2 fails", [](UI_PreviewState& s) { s.punchPosition = 2, s.option445 = 2; }, 1, {}},
      {"stamp and annotation: 700",
       [](UI_PreviewState& s) { s.stampName[0] = u'A', s.annotations = 1; }, 0, {0, 2, 126, 666, 674, 700}},
      {"stamp, annotation and 339: 701",
       [](UI_PreviewState& s) { s.stampName[0] = u'A', s.annotations = 1, s.option339 = 1; }, 0,
       {0, 2, 126, 666, 674, 701}},
      {"cell 2: 1313 set, 441 = 1, banner 2, 458 = 1: (2*3 + 2)*2 + 1 = 17",
       [](UI_PreviewState& s) { s.option1313 = 5, s.option441 = 1, s.banner = 2, s.option458 = 1; }, 0,
       {0, 2, 126, 666, 674, 693}},
      {"a fourth banner kind", [](UI_PreviewState& s) { s.banner = 3; }, 1, {}},
      {"458 = 3 fails", [](UI_PreviewState& s) { s.option458 = 3; }, 1, {}},
      {"cell 5: 448 = 4, 449 = 1", [](UI_PreviewState& s) { s.option448 = 4, s.option449 = 1; }, 0,
       {0, 2, 126, 666, 674, 711}},
      {"448 = 5 fails", [](UI_PreviewState& s) { s.option448 = 5; }, 1, {}},
      {"437 = 3 turns the page and picks icon 3",
       [](UI_PreviewState& s) { s.option437 = 3; }, 0, {0, 3, 127, 669, 674}},
      {"437 = 4 fails", [](UI_PreviewState& s) { s.option437 = 4; }, 1, {}},
      {"collate", [](UI_PreviewState& s) { s.collate = 1; }, 0, {0, 2, 126, 666, 675}},
      {"poster 3 x 3, landscape, with 1285",
       [](UI_PreviewState& s) { s.orientation = 2, s.layout = 1, s.posterGrid = 0x0303, s.option1285 = 1; }, 0,
       {656, 664, 670, 674}},
      {"gray poster starts at 0",
       [](UI_PreviewState& s) { s.layout = 1, s.colourMode = 1; }, 0, {636, 666, 674}},
      {"poster grid 0x0505", [](UI_PreviewState& s) { s.layout = 1, s.posterGrid = 0x0505; }, 1, {}},
      {"booklet, every layer",
       [](UI_PreviewState& s) {
         // All booklet options at once. Landscape and option437 = 3 also take the orientation icon
         // to its last value, 666 + 4 + 3 = 673, right below the collate icon at 674.
         s.orientation = 2, s.layout = 2, s.option446 = 1, s.option1328 = 1, s.option322 = 1, s.option437 = 3;
       },
       0, {607, 611, 615, 623, 631, 635, 673, 674}},
      {"booklet, gray, no options",
       [](UI_PreviewState& s) { s.layout = 2, s.colourMode = 1; }, 0, {612, 666, 674}},  // 616 draws nothing
      {"booklet with 322 = 2", [](UI_PreviewState& s) { s.layout = 2, s.option322 = 2; }, 1, {}},
      {"layout 3", [](UI_PreviewState& s) { s.layout = 3; }, 3, {}},
      {"3 pages per sheet", [](UI_PreviewState& s) { s.pagesPerSheet = 3; }, 1, {}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so no option carries over to the next one.
    UI_PreviewState s = Portrait();
    c.set(s);
    WORD status = 0;
    std::vector<WORD> got = Entries(s, &status);
    EXPECT_EQ(c.status, status) << c.what;
    // After a failure the list is partial and depends on which rule failed, so only the status is
    // compared.
    if (c.status == 0) {
      EXPECT_EQ(c.entries, got) << c.what;
    }
  }
}

TEST(PreviewLayerSelection, ModelClass2ShowsNeitherCollateNorCell2NorCell5) {
  UI_PreviewState s = Portrait();
  // Each field would add an icon for an ordinary model. Staple position 9 is there as the control:
  // its mark 564 and its icon 702 must stay for model class 2 as well.
  s.collate = 1, s.option1313 = 1, s.option448 = 2, s.staplePosition = 9;
  // Starts at 1 so that the 0 expected below must have been written by the call.
  WORD status = 1;
  EXPECT_EQ((std::vector<WORD>{0, 2, 126, 564, 666, 702}), Entries(s, &status, TRUE));
  EXPECT_EQ(0, status);
  // The same state without the model class brings back three entries: 675 for collate, 682 = 676 +
  // (1 * 3 + 0) * 2 + 0 for cell 2, and 706 = 702 + 2 * 2 + 0 for cell 5.
  EXPECT_EQ((std::vector<WORD>{0, 2, 126, 564, 666, 675, 682, 702, 706}), Entries(s, &status));
}

// Two rules fail with different statuses to show which one is reported. A failing rule does not
// stop the later ones, and the failure of the icon rule replaces that of the layout rule.
TEST(PreviewLayerSelection, EveryRuleRunsAndTheIconsStatusWins) {
  UI_PreviewState s = Portrait();
  s.layout = 7;       // layout fails with 3
  s.option437 = 9;    // cell 0 fails with 1
  WORD status = 0;
  std::vector<WORD> got = Entries(s, &status);
  EXPECT_EQ(1, status);
  // 674 is the collate icon for collate off. The layout and orientation icon rules add nothing
  // because both failed.
  EXPECT_EQ((std::vector<WORD>{674}), got) << "the icon rules after the failures still ran";
  // With the icon valid again nothing replaces the status of the layout, so 3 comes through.
  s.option437 = 0;
  Entries(s, &status);
  EXPECT_EQ(3, status);
}

// The state reader and the picture code number their failures differently, so a state status must
// be translated before it is returned as a picture status.
TEST(PreviewLayerSelection, StateStatusesMapToPictureStatuses) {
  EXPECT_EQ(0, UI_PreviewStateToPictureStatus(0));
  EXPECT_EQ(1, UI_PreviewStateToPictureStatus(2));
  EXPECT_EQ(3, UI_PreviewStateToPictureStatus(4));
  EXPECT_EQ(3, UI_PreviewStateToPictureStatus(5));
  EXPECT_EQ(6, UI_PreviewStateToPictureStatus(1));
  UI_PreviewState s = Portrait();
  // A non-null start value, so that the null expected below proves the output is cleared on
  // failure.
  UI_PictureLayer* layers = reinterpret_cast<UI_PictureLayer*>(1);
  // The module handle is made up and must not be used: state status 4 has to end the call, as
  // picture status 3, before a bitmap is loaded.
  EXPECT_EQ(3, UI_BuildPreviewLayersFrom(reinterpret_cast<HMODULE>(1), nullptr, &s, 4, FALSE, &layers, nullptr));
  EXPECT_EQ(nullptr, layers);
}

// The state read from real settings, through a dialog that holds display
// states for some of them.
class PreviewState : public ui_test::Printer {
 protected:
  // Stands in for the settings dialog: a list of display states by setting id, and what to answer
  // for ids not in the list.
  struct Dialog {
    std::vector<std::pair<DDMID, INT>> states;
    // True answers state 0 for an unlisted id; false reports that the dialog holds no state for
    // it.
    bool holdsAll = true;
  };
  // Matches the callback of UI_PreviewSource, which hands back the context pointer given to
  // Source. FALSE means no state is known, which is different from a state of 0, and state is then
  // left unwritten.
  static BOOL StateOf(void* context, DDMID id, INT* state) {
    auto* d = static_cast<Dialog*>(context);
    for (auto& p : d->states)
      if (p.first == id) return *state = p.second, TRUE;
    if (!d->holdsAll) return FALSE;
    *state = 0;
    return TRUE;
  }
  // Reads the setting first to learn its type, then writes the value with that type. A failed
  // ASSERT leaves this helper only; the calling test goes on, with the failure recorded.
  void Set(DDMID id, INT v) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot slot = 0;
    ASSERT_EQ(DM_ST_OK, dm_GetValue(id, r_.dm.get(), r_.pd.get(), &type, &size, &slot)) << id;
    ASSERT_TRUE(item_SetValue(id, r_.dm.get(), r_.pd.get(), -1, type, &v)) << id;
  }
  // The source points to the dialog and does not copy it, so the dialog must outlive each load
  // made from the source.
  UI_PreviewSource Source(Dialog* d) { return UI_PreviewSource{r_.dm.get(), r_.pd.get(), StateOf, d}; }
};

TEST_F(PreviewState, SettingsAreReadAsTheDialogShowsThem) {
  // Orientation, pages per sheet and duplex are all stored as 2, different from the default of 1,
  // so a value that was not read shows up.
  Set(7, 2);
  Set(295, 2);
  Set(16, 2);
  Set(270, 1);
  Set(1297, 1);
  // An empty list with holdsAll true: every setting has state 0 and is read as stored.
  Dialog all;
  UI_PreviewSource src = Source(&all);
  UI_PreviewState s;
  ASSERT_EQ(0, UI_LoadPreviewStateFrom(&src, &s));
  EXPECT_EQ(2, s.orientation);
  EXPECT_EQ(2, s.pagesPerSheet);
  EXPECT_EQ(1, s.sheetOrientation) << "2 pages on a landscape page: a portrait sheet";
  EXPECT_EQ(2, s.duplex);
  EXPECT_EQ(1, s.colourMode);
  EXPECT_EQ(1u, s.annotations);

  // Duplex hidden, orientation dimmed: both keep their defaults; a dialog
  // without states reads only the colour mode.
  Dialog some;
  // State 6 hides setting 16, duplex, and state 1 dims setting 7, orientation. The stored values
  // are still 2; only what the dialog shows has changed.
  some.states = {{16, 6}, {7, 1}};
  src = Source(&some);
  ASSERT_EQ(0, UI_LoadPreviewStateFrom(&src, &s));
  EXPECT_EQ(1, s.duplex) << "a hidden duplex setting shows simplex";
  EXPECT_EQ(1, s.orientation);
  EXPECT_EQ(2, s.pagesPerSheet);
  // Worked out from the orientation shown, 1, and not from the stored 2: a portrait page with 2
  // pages gives a landscape sheet.
  EXPECT_EQ(2, s.sheetOrientation);
  Dialog none;
  none.holdsAll = false;
  src = Source(&none);
  // The state is reused from the load before, so the defaults expected here also show that each
  // load resets the fields it does not read.
  ASSERT_EQ(0, UI_LoadPreviewStateFrom(&src, &s));
  EXPECT_EQ(1, s.pagesPerSheet);
  EXPECT_EQ(0u, s.annotations);
  EXPECT_EQ(1, s.colourMode) << "the colour mode is always read";
}

TEST_F(PreviewState, TheStampNameIsCopiedWithinItsField) {
  const char16_t name[] = u"CONFIDENTIAL";
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  ASSERT_EQ(DM_ST_OK, dm_GetValue(297, r_.dm.get(), r_.pd.get(), &type, &size, &slot));
  // Type 6 is a text setting. The check comes first because the value is passed below as the
  // address of a text pointer, which would be wrong for a number.
  ASSERT_EQ(6, type);
  const char16_t* text = name;
  ASSERT_TRUE(item_SetValue(297, r_.dm.get(), r_.pd.get(), -1, 6, &text));
  Dialog all;
  UI_PreviewSource src = Source(&all);
  UI_PreviewState s;
  ASSERT_EQ(0, UI_LoadPreviewStateFrom(&src, &s));
  // Both strings are built up to their terminating zero, so the copy must be terminated as well as
  // equal.
  EXPECT_EQ(std::u16string(name), std::u16string(s.stampName));
}

// A source without settings and no source at all give the same answer, 2. The caller's value stays
// at 5, so a default placed there beforehand survives a failed read.
TEST(PreviewStateReader, MissingSettingsAnswerTwo) {
  UI_PreviewSource src{nullptr, nullptr, nullptr, nullptr};
  INT v = 5;
  EXPECT_EQ(2, UI_ReadPreviewSettingFrom(&src, 7, &v));
  EXPECT_EQ(2, UI_ReadPreviewSettingFrom(nullptr, 7, &v));
  EXPECT_EQ(5, v);
}

}  // namespace

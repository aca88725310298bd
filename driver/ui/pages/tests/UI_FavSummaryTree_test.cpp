// The summary tree of a saved set: the rows of a set equal to the
// database's defaults carry no mark and no group opens; a changed setting
// is marked and opens its groups; the row helpers.
#include "driver/ui/pages/UI_FavSummaryTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/pages/tests/pages_picture.h"
#include "driver/ui/tests/ui_fixture.h"
#include "platform/commctrl.h"

namespace {

// Builds the summary tree into a real tree control inside a plain popup frame and reads the
// control back line by line. The fixture makes the frame and the tree, Walk and Lines flatten the
// items into text, depth and expanded state, and the tests compare that with the settings put in.
// One test builds twice from the same input, before and after a setting changes. The row helpers
// are tested apart, without a window.
LRESULT CALLBACK Frame(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

class SummaryTree : public ui_test::Printer {
 protected:
  void SetUp() override {
    // The module is attached before the base fixture starts and detached after it has ended, so
    // the teardown mirrors this order.
    sys_AttachModule(nullptr, nullptr);
    ui_test::Printer::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = Frame;
    wc.lpszClassName = u"SummaryTreeFrame";
    RegisterClassW(&wc);
    frame_ = CreateWindowExW(0, u"SummaryTreeFrame", u"Saved Settings", WS_POPUP | WS_VISIBLE, 0, 0, 320, 360,
                             nullptr, nullptr, nullptr, nullptr);
    // A child of the frame, so destroying the frame in TearDown takes the tree with it.
    tree_ = CreateWindowExW(0, u"SysTreeView32", u"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES |
                                                          TVS_LINESATROOT,
                            0, 0, 320, 360, frame_, reinterpret_cast<HMENU>(1759), nullptr, nullptr);
    ASSERT_NE(tree_, nullptr);
  }
  void TearDown() override {
    if (frame_) DestroyWindow(frame_);
    ui_test::Printer::TearDown();
    sys_DetachModule();
  }
  // Every line of the tree with its depth and whether it is expanded.
  struct Line {
    std::u16string text;
    int depth;
    bool expanded;
  };
  // Loops over siblings and recurses into children, adding a parent before its children. A null
  // item, as for a leaf's missing child, ends the walk at once.
  void Walk(HTREEITEM item, int depth, std::vector<Line>* out) {
    for (; item; item = reinterpret_cast<HTREEITEM>(
                     SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
      WCHAR b[256] = {};
      TVITEMW it{};
      it.mask = TVIF_TEXT | TVIF_STATE;
      it.hItem = item;
      it.pszText = b;
      it.cchTextMax = 256;
      it.stateMask = TVIS_EXPANDED;
      SendMessageW(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      out->push_back({b, depth, (it.state & TVIS_EXPANDED) != 0});
      Walk(reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))),
           depth + 1, out);
    }
  }
  std::vector<Line> Lines() {
    std::vector<Line> out;
    Walk(reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0, &out);
    return out;
  }
  HWND frame_ = nullptr;
  HWND tree_ = nullptr;
  pages_test::PictureFolder pictures_;
};

TEST_F(SummaryTree, TheDefaultsShowNoMarkAndAChangedSettingOpensItsGroup) {
  // Holds a pointer to the settings, not a copy, so the copies changed further down reach the
  // second build through the same input.
  UI_FavTreeInput in{db_, r_.dm.get(), r_.pd.get(), 1, 0};
  ASSERT_TRUE(UI_FavTreeBuild(tree_, &in));
  std::vector<Line> lines = Lines();
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, u"Basic");
  for (const Line& l : lines) {
    EXPECT_NE(l.text[0], u'*') << std::string(l.text.begin(), l.text.end());
    EXPECT_FALSE(l.expanded);
  }
  EXPECT_TRUE(pictures_.Save(frame_, "summary_tree_defaults"));

  r_.dm->pub.dmCopies = 5;
  ASSERT_TRUE(UI_FavTreeBuild(tree_, &in));
  lines = Lines();
  // Becomes true when the marked line sits at depth 1, directly under a heading. The same text at
  // another depth leaves it false.
  bool found = false;
  for (const Line& l : lines)
    if (l.text.rfind(u"*Copies :", 0) == 0) found = l.depth == 1;
  EXPECT_TRUE(found) << "the changed copies are marked under the first heading";
  EXPECT_TRUE(lines[0].expanded) << "its heading opens";
  EXPECT_TRUE(pictures_.Save(frame_, "summary_tree_copies_changed"));
}

TEST(SummaryTreeRows, NamesNumberListsAndMaskedTexts) {
  WCHAR b[64];
  // A leading exclamation mark makes the helper refuse the name, so such an item gets no row text.
  EXPECT_FALSE(UI_FavTreeItemName(u"!Hidden", b, 64));
  ASSERT_TRUE(UI_FavTreeItemName(u"Two\nlines", b, 64));
  EXPECT_EQ(std::u16string(b), u"Twolines");
  // The 0 at index 3 ends the list, so the 9 behind it is not printed, and the 0 in the first cell
  // is skipped: the result is 5,7.
  const INT values[20] = {0, 5, 7, 0, 9};
  UI_FavTreeNumberList(values, b, 64);
  EXPECT_EQ(std::u16string(b), u"5,7");
  UI_FavTreeMasked(u"abc", b, 64);
  EXPECT_EQ(std::u16string(b), u"***");
}

}  // namespace

/*
 * Turns a state of the settings into the array of bitmaps that makes up the preview.
 * UI_BuildPreviewLayersFrom first has UI_SelectPreviewLayers choose table entries: Rules computes
 * digits from the state, Index joins them to an offset within a table group, and Add appends the
 * entry. UI_LoadPreviewBitmaps then loads the chosen bitmaps into a null-terminated array. The
 * order of the Add calls is the drawing order, so later layers cover earlier ones. A failing rule
 * sets a status, but the remaining rules still run.
 */
#include "driver/ui/pages/UI_PreviewLayers.h"

#include <cstring>
#include <new>

#include "driver/ui/pages/UI_PictureBitmaps.h"

namespace {

constexpr INT kFail = -1;

// An index built from a start value and digits; one digit outside its
// cases fails the rule.
struct Index {
  INT value;
  bool ok = true;
  // A start outside its cases fails the rule.
  explicit Index(INT start) : value(start), ok(start >= 0) {}
  // Appends a digit to a number of mixed base, base being the count of its cases:
  // Index(0).Digit(2, 1).Digit(4, 3) gives 1 * 4 + 3 = 7. v must be below base, as a larger one
  // would run into neighbouring entries. Once ok is false it stays so.
  Index& Digit(INT base, INT v) {
    if (v < 0) ok = false;
    else value = value * base + v;
    return *this;
  }
};

class Rules {
 public:
  Rules(const UI_PreviewState& s, UI_PreviewSelection* out) : s_(s), out_(out) {}

  WORD Layout() {
    status_ = UI_PIC_OK;
    switch (s_.layout) {
      case 0: Normal(); break;
      case 1: Poster(); break;
      case 2: Booklet(); break;
      default: status_ = UI_PIC_SETTING; break;
    }
    return status_;
  }

  WORD Icons(bool modelClass2) {
    status_ = UI_PIC_OK;
    // Cell 0: orientation and option 437.
    Index c0 = Index(0).Digit(2, O());
    Add(UI_LT_CELL_0, c0.Digit(4, s_.option437 <= 3 ? s_.option437 : kFail));
    if (!modelClass2) Add(UI_LT_CELL_1, Index(s_.collate ? 1 : 0));
    if (!modelClass2) {
      INT a = s_.option1313 == 0 ? 0 : s_.option441 == 1 ? 2 : 1;
      INT b458 = s_.option458 == 1 ? 1 : (s_.option458 == 0 || s_.option458 == 2) ? 0 : kFail;
      // a * 6 + banner * 2 + b458 spans the group's 18 entries: a 2, banner 1 and b458 1 give 15,
      // entry 691.
      Add(UI_LT_CELL_2, Index(a).Digit(3, s_.banner <= 2 ? s_.banner : kFail).Digit(2, b458));
    }
    INT d = (s_.annotations ? 2 : 0) + (s_.stampName[0] ? 1 : 0);
    Add(UI_LT_CELL_3, Index(d).Digit(2, s_.option339 == 1 ? 1 : 0));
    if (s_.option1330 || s_.staplePosition == 9 || s_.staplePosition == 10 || s_.punchPosition == 5)
      Add(UI_LT_CELL_4, Index(0).Digit(2, O()));
    if (!modelClass2 && s_.option448 != 0) {
      INT a = s_.option448 <= 4 ? s_.option448 - 1 : kFail;
      Add(UI_LT_CELL_5, Index(a).Digit(2, s_.option449 <= 1 ? s_.option449 : kFail));
    }
    return status_;
  }

 private:
  bool Gray() const { return s_.colourMode == 1; }
  INT Pages() const { return s_.pagesPerSheet; }
  // Pages-per-sheet number n for 2-32 pages.
  INT N() const {
    switch (Pages()) {
      case 2: return 0;
      case 4: return 1;
      case 8: return 2;
      case 16: return 3;
      case 32: return 4;
      default: return kFail;
    }
  }
  INT SheetLandscape() const {
    return s_.sheetOrientation == 1 ? 0 : s_.sheetOrientation == 2 ? 1 : kFail;
  }

  // The digits.
  INT O() const { return s_.orientation == 1 ? 0 : s_.orientation == 2 ? 1 : kFail; }
  INT R() const {
    if (s_.sheetRule > 2) return kFail;
    return (s_.sheetRule == 1 && s_.orientation == 2) || (s_.sheetRule == 2 && s_.orientation == 1) ? 1 : 0;
  }
  INT PBase() const { return Pages() == 2 ? 2 : 4; }
  // Two pages take orders 1 and 2, other counts take 3 to 6, each renumbered from 0; PBase is the
  // matching number of cases.
  INT P() const {
    if (Pages() == 2) return s_.pageOrder == 1 ? 0 : s_.pageOrder == 2 ? 1 : kFail;
    return s_.pageOrder >= 3 && s_.pageOrder <= 6 ? s_.pageOrder - 3 : kFail;
  }
  // Options 0 and 3 fix the digit. Options 1 and 2 give opposite digits, taken from the sheet rule
  // when it is 1 or 2 and there are several pages, else from the orientation. With option 1,
  // orientation 2 and sheet rule 1 the digit is 1 on one page but 0 on four.
  INT T() const {
    const bool many = Pages() > 1;
    switch (s_.option437) {
      case 0: return 0;
      case 3: return 1;
      case 1:
        if (many && s_.sheetRule == 2) return 1;
        if (many && s_.sheetRule == 1) return 0;
        return s_.orientation == 2 ? 1 : 0;
      case 2:
        if (many && s_.sheetRule == 1) return 1;
        if (many && s_.sheetRule == 2) return 0;
        return s_.orientation == 1 ? 1 : 0;
      default: return kFail;
    }
  }
  // Which punch and staple positions count depends on the pairing of duplex value and sheet
  // orientation. Staple position 6 counts in both pairings, 4 and 5 only in the first, 7 and 8
  // only in the second.
  INT D() const {
    const WORD dx = s_.duplex, so = s_.sheetOrientation;
    if ((dx == 2 && so == 1) || (dx == 3 && so == 2))
      return s_.punchPosition == 3 || (s_.staplePosition >= 4 && s_.staplePosition <= 6) ? 1 : 0;
    if ((dx == 2 && so == 2) || (dx == 3 && so == 1))
      return s_.punchPosition == 4 || (s_.staplePosition >= 6 && s_.staplePosition <= 8) ? 1 : 0;
    return kFail;
  }
  INT B() const { return s_.option322 <= 1 ? s_.option322 : kFail; }
  INT G() const {
    switch (s_.posterGrid) {
      case 0x0202: return 0;
      case 0x0303: return 1;
      case 0x0404: return 2;
      default: return kFail;
    }
  }

  void Fail() { status_ = UI_PIC_BAD_VALUE; }
  // Entry group + index; a failed index fails the rule.
  void Add(WORD group, const Index& i) {
    if (!i.ok) return Fail();
    const UINT entry = group + static_cast<UINT>(i.value);
    const UI_LayerChoice* choice = UI_PreviewLayerAt(entry);
    if (!choice) return Fail();
    // An entry without a bitmap is a valid choice that draws nothing, and layers beyond the limit
    // are dropped; neither sets a status.
    if (choice->bitmap == 0 || out_->count >= UI_PREVIEW_MAX_LAYERS) return;
    out_->entries[out_->count] = static_cast<WORD>(entry);
    out_->layers[out_->count++] = *choice;
  }

  void Normal() {
    const INT so = SheetLandscape();
    if (so < 0) Fail();
    else Add(UI_LT_SHEET, Index(so));

    switch (Pages()) {
      case 1: Add(UI_LT_FRAMES_1, Index(0).Digit(2, O()).Digit(2, T())); break;
      case 2: Add(UI_LT_FRAMES_2, Index(0).Digit(2, O()).Digit(2, P()).Digit(2, R()).Digit(2, T())); break;
      case 4:
      case 8:
      case 16: {
        const INT start = Pages() == 4 ? 0 : Pages() == 8 ? 1 : 2;
        Add(UI_LT_FRAMES_4_16, Index(start).Digit(2, O()).Digit(4, P()).Digit(2, R()).Digit(2, T()));
        break;
      }
      case 32: Add(UI_LT_FRAMES_32, Index(0).Digit(2, O()).Digit(2, R()).Digit(2, T())); break;
      default: Fail(); break;
    }

    if (!Gray()) {
      if (Pages() == 1) Add(UI_LT_CONTENTS_1, Index(0).Digit(2, O()).Digit(2, T()));
      else if (N() < 0) Fail();
      else Add(UI_LT_CONTENTS_N, Index(N()).Digit(2, O()).Digit(2, R()).Digit(2, T()));
    }

    // The 32-page frames have no page-order digit, so the order gets a layer of its own.
    if (Pages() == 32) Add(UI_LT_ORDER_32, Index(0).Digit(2, O()).Digit(PBase(), P()).Digit(2, R()).Digit(2, T()));

    if (s_.duplex != 1) {
      const bool one = Pages() == 1, known = s_.duplex == 2 || s_.duplex == 3;
      // Starts as failed, so that an unknown duplex value or page count fails the rules below. The
      // plain and colour groups are laid out alike, so one index serves both: duplex 3 with 4
      // pages leads with 5 + 1 = 6, which is 6 * 16 = 96 entries into the group.
      Index mark(kFail);
      if (known && one) mark = Index(s_.duplex == 3 ? 1 : 0).Digit(2, O()).Digit(2, D()).Digit(2, T());
      else if (known && N() >= 0)
        mark = Index((s_.duplex == 3 ? 5 : 0) + N()).Digit(2, O()).Digit(2, D()).Digit(2, R()).Digit(2, T());
      Add(one ? UI_LT_DUPLEX_1 : UI_LT_DUPLEX_N, mark);
      if (!Gray()) Add(one ? UI_LT_DUPLEX_COLOUR_1 : UI_LT_DUPLEX_COLOUR_N, mark);
      Add(UI_LT_BINDING, Index(so < 0 ? kFail : (s_.duplex == 3 ? 2 : 0) + so).Digit(2, D()));
    }

    if (s_.staplePosition != 0) {
      // Positions 1 and 10 share a row, as do 2 and 9; 3 to 8 take rows 2 to 7. Position 8 on
      // sheet orientation 2 gives 7 * 2 + 1 = 15, entry 577.
      INT row = kFail;
      const WORD p = s_.staplePosition;
      if (p == 1 || p == 10) row = 0;
      else if (p == 2 || p == 9) row = 1;
      else if (p >= 3 && p <= 8) row = p - 1;
      else if (p == 11) row = 8;
      Add(UI_LT_STAPLE, Index(row).Digit(2, s_.sheetOrientation == 2 ? 1 : 0));
    }

    if (s_.punchPosition != 0) {
      const WORD p = s_.punchPosition;
      INT row = p == 1 || p == 5 ? 0 : p >= 2 && p <= 4 ? p - 1 : kFail;
      INT col = kFail;
      if (s_.option5154 == 1) col = 2;
      else if (s_.option5154 == 0 && s_.option445 == 1) col = 1;
      else if (s_.option5154 == 0 && s_.option445 == 0) col = 0;
      Add(UI_LT_PUNCH, Index(row < 0 || col < 0 ? kFail : row * 3 + col).Digit(2, s_.sheetOrientation == 2 ? 1 : 0));
    }
  }

  void Poster() {
    Add(UI_LT_POSTER, Index(Gray() ? 0 : 1).Digit(2, O()).Digit(3, G()).Digit(2, T()));
    if (s_.option1285) Add(UI_LT_POSTER_OPTION, Index(0).Digit(2, O()).Digit(3, G()));
  }

  void Booklet() {
    auto ob = [&] { return Index(0).Digit(2, O()).Digit(2, B()); };
    if (s_.option446) Add(UI_LT_BOOKLET_1, ob());
    if (s_.option446 && s_.option1328) Add(UI_LT_BOOKLET_2, ob());
    Add(UI_LT_BOOKLET_3, ob());
    Add(UI_LT_BOOKLET_4, ob().Digit(2, T()));
    if (!Gray()) Add(UI_LT_BOOKLET_5, ob().Digit(2, T()));
    if (s_.option1328) Add(UI_LT_BOOKLET_6, ob());
  }

  const UI_PreviewState& s_;
  UI_PreviewSelection* out_;
  WORD status_ = UI_PIC_OK;
};

}  // namespace

WORD UI_SelectPreviewLayers(const UI_PreviewState* state, BOOL modelClass2, UI_PreviewSelection* out) {
  if (!state || !out) return UI_PIC_BAD_VALUE;
  std::memset(out, 0, sizeof *out);
  Rules rules(*state, out);
  const WORD layout = rules.Layout();
  // Runs even if Layout failed, and after it, so the icons follow the layout's layers. When both
  // fail the icons' status is returned.
  const WORD icons = rules.Icons(modelClass2 != FALSE);
  return icons ? icons : layout;
}

WORD UI_PreviewStateToPictureStatus(WORD stateStatus) {
  switch (stateStatus) {
    case 0: return UI_PIC_OK;
    case 2: return UI_PIC_BAD_VALUE;
    case 4:
    case 5: return UI_PIC_SETTING;
    default: return UI_PIC_GDI;
  }
}

WORD UI_LoadPreviewBitmaps(HMODULE module, HWND window, const UI_PreviewSelection* selection,
                           UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  if (!module || !selection || !out) return UI_PIC_BAD_VALUE;
  // Zeroed and one longer than the limit, so a null bitmap always follows the last layer.
  auto* layers = new (std::nothrow) UI_PictureLayer[UI_PREVIEW_MAX_LAYERS + 1]();
  if (!layers) return UI_PIC_NO_MEMORY;
  WORD status = UI_PIC_OK;
  INT n = 0;
  for (INT i = 0; i < selection->count && i < UI_PREVIEW_MAX_LAYERS; ++i) {
    const UI_LayerChoice& choice = selection->layers[i];
    if (choice.bitmap == 0) continue;
    HBITMAP bitmap = nullptr;
    if (UI_LoadBitmapResource(module, window, choice.bitmap, palette, &bitmap) != UI_PIC_OK || !bitmap) {
      status = UI_PIC_MISSING;
      // n stays put for a missing bitmap, since a null gap would end the array early. The caller
      // receives the layers that did load along with the status, and has to free them.
      continue;
    }
    layers[n++] = UI_PictureLayer{bitmap, choice.x, choice.y};
  }
  *out = layers;
  return status;
}

WORD UI_BuildPreviewLayersFrom(HMODULE module, HWND window, const UI_PreviewState* state, WORD stateStatus,
                               BOOL modelClass2, UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  if (!state || !out) return UI_PIC_BAD_VALUE;
  UI_PreviewSelection selection;
  WORD status = UI_SelectPreviewLayers(state, modelClass2, &selection);
  // A rule's failure takes precedence; the status of reading the state counts only when the rules
  // succeeded.
  if (!status) status = UI_PreviewStateToPictureStatus(stateStatus);
  if (status) return status;
  UI_PictureLayer* layers = nullptr;
  status = UI_LoadPreviewBitmaps(module, window, &selection, &layers, palette);
  if (status) {
    // A partial array is not passed on: the caller's pointer stays null on failure.
    UI_PictureLayersFree(layers);
    return status;
  }
  *out = layers;
  return UI_PIC_OK;
}

// The summary tree of a saved set (see the header).
#include "driver/ui/pages/UI_FavSummaryTree.h"

#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "platform/commctrl.h"

namespace {

using Text = std::u16string;
constexpr INT kEnd = -3;
// A heading that AddRows passes over, so this row in kMargins adds nothing to the tree.
constexpr INT kMarginGroup = 5133;

// ROWS closes a table with the end row that AddRows stops at; a table written without it would be
// read past its end. S is a line with a value, H a heading from the string resources, and G a row
// named by the database that can have rows below it.
#define ROWS(...) {__VA_ARGS__, {kEnd, 0, nullptr}}
#define S(id) {0, id, nullptr}
#define H(label, children) {label, 0, children}
#define G(id, children) {0, id, children}

// Children chosen at run time (334, 321, 36874, 5104) are looked up by
// their row in ChildrenOf.
const UI_FavTreeRow kJob1[] = ROWS(S(5129), S(5130), S(335), S(1831));
const UI_FavTreeRow kJob2[] = ROWS(S(5129), S(335), S(1831));
const UI_FavTreeRow kJob34[] = ROWS(S(451), S(452), S(335), S(1831));
const UI_FavTreeRow kLayout1[] = ROWS(S(296), S(1285));
const UI_FavTreeRow kLayout2[] = ROWS(S(322), S(446), S(323), S(1291), S(1292), S(324), S(1328));
const UI_FavTreeRow kFinish0[] = ROWS(S(332), S(333), S(388));
const UI_FavTreeRow kFinish1a[] = ROWS(S(410), S(414), S(412));
const UI_FavTreeRow kFinish1b[] = ROWS(S(411), S(447), S(413));
const UI_FavTreeRow kFinish1[] = ROWS(S(404), S(407), S(405), S(408), S(406), S(409), S(1834), H(5136, kFinish1a),
                                      H(5137, kFinish1b));
const UI_FavTreeRow kFinish2a[] = ROWS(S(447));
const UI_FavTreeRow kFinish2[] = ROWS(S(404), S(1340), S(407), S(405), S(408), S(406), S(409), S(1834),
                                      H(9260, kFinish2a));
const UI_FavTreeRow kBalance1[] = ROWS(S(274), S(278), S(282));
const UI_FavTreeRow kBalance2[] = ROWS(S(275), S(279), S(283));
const UI_FavTreeRow kBalance3[] = ROWS(S(276), S(280), S(284));
const UI_FavTreeRow kBalance4[] = ROWS(S(277), S(281), S(285));
const UI_FavTreeRow kDensity1[] = ROWS(S(401), S(402), S(403));
const UI_FavTreeRow kDensity2[] = ROWS(S(392), S(393), S(394));
const UI_FavTreeRow kDensity3[] = ROWS(S(395), S(396), S(397));
const UI_FavTreeRow kDensity4[] = ROWS(S(398), S(399), S(400));
const UI_FavTreeRow kBalance[] = ROWS(S(1314), H(5130, kBalance1), H(5127, kBalance2), H(5128, kBalance3),
                                      H(5129, kBalance4));
const UI_FavTreeRow kDensity[] = ROWS(S(1315), H(5123, kDensity1), H(5124, kDensity2), H(5125, kDensity3),
                                      H(5126, kDensity4));
const UI_FavTreeRow kProfiles[] = ROWS(S(286), S(287), S(288), S(1832), S(1833));
const UI_FavTreeRow kColour1[] = ROWS(S(270), S(1289), S(271), S(293), S(390), S(23), S(291), H(5117, kBalance),
                                      H(5118, kDensity), H(5119, kProfiles));
const UI_FavTreeRow kColour2[] = ROWS(S(271), S(1314), H(5130, kBalance1), H(5127, kBalance2), H(5128, kBalance3),
                                      H(5129, kBalance4));

// The first row has both a label and a setting: RowText shows the value of 267 under string 5134
// in place of the database's name. The group above it, G(267, kPaper267), shows the same setting's
// name without a value.
const UI_FavTreeRow kPaper267[] = ROWS({5134, 267, nullptr}, S(1283), S(268), S(269));
const UI_FavTreeRow kEdge[] = ROWS(S(382), S(459), S(460), S(461));
const UI_FavTreeRow kMargins[] = ROWS(S(387), H(kMarginGroup, nullptr));
const UI_FavTreeRow kPaperSheet[] = ROWS(G(267, kPaper267), G(36881, kEdge), H(5110, kMargins));
const UI_FavTreeRow kLayoutGroup[] = ROWS(G(321, nullptr), S(437), S(294), S(1330));
// 334 has no child table here, so AddRows treats it as a line with a value, and ChildrenOf then
// picks its rows by that value. 321 in kLayoutGroup works the same way.
const UI_FavTreeRow kBasic[] = ROWS(G(334, nullptr), S(8), S(7), S(262), S(12), S(1281), S(263), S(16), S(270),
                                    S(295), S(264), S(1337), G(36880, kPaperSheet), G(36891, kLayoutGroup));
const UI_FavTreeRow kSourceOptions[] = ROWS(S(1313), S(441), S(389), S(388));
const UI_FavTreeRow kPrintSide[] = ROWS(S(8), S(7));
const UI_FavTreeRow kCover[] = ROWS(S(327), S(328));
const UI_FavTreeRow kOutput[] = ROWS(H(5147, kPrintSide), H(5148, kCover), S(437), S(342), S(343), S(445), S(1329));
// 36874 also has no table here but is still a group: AddRows tests for its number, since its rows
// depend on the capability mode and not on a value.
const UI_FavTreeRow kSource[] = ROWS(S(265), S(453), S(1350), S(388), S(438), G(36874, nullptr),
                                     G(36882, kSourceOptions), S(444), S(331), S(18), S(320), S(341), S(445), S(448),
                                     S(449), S(450), G(36868, kOutput));
const UI_FavTreeRow kFurther[] = ROWS(S(457), S(1332), S(1324), S(11), S(1333), S(1331), S(1336), S(1344), S(8206),
                                      S(440), S(1321), S(1349), S(1854), S(1345), S(1318), S(1316), S(455), S(454),
                                      S(1293), S(1294), S(1302), S(330), S(1319), S(443), S(345), S(1325), S(386),
                                      S(464), S(1861), S(1348));
const UI_FavTreeRow kDetailed[] = ROWS(S(1334), S(1320), S(458), S(5146), S(5147), S(456), H(5177, kFurther));
const UI_FavTreeRow kRoot[] = ROWS(H(5102, kBasic), H(5103, kSource), H(5104, nullptr), H(5120, kDetailed));

#undef ROWS
#undef S
#undef H
#undef G

// A value as dm_GetValue gives it. The meaning of slot depends on type: a number in the type's own
// width, or for text a pointer to the characters, with size as the field's length in bytes.
struct Value {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
};

bool Read(const UI_FavTreeInput* in, WORD id, Value* v) {
  return dm_GetValue(id, in->set, in->pd, &v->type, &v->size, &v->slot) == DM_ST_OK;
}

// The slot holds a pointer, so the pointer is copied out first. Reading stops at a NUL or at the
// end of the field, whichever comes first: a size of 64 gives at most 32 characters, even when the
// field has no terminator.
Text TextOf(const Value& v) {
  const WCHAR* t = nullptr;
  std::memcpy(&t, &v.slot, sizeof t);
  Text out;
  for (INT i = 0; t && i < v.size / 2; ++i) {
    WCHAR c;
    std::memcpy(&c, t + i, 2);
    if (!c) break;
    out += c;
  }
  return out;
}

INT NumberOf(const Value& v) { return dm_ValueToInt(v.type, &v.slot); }

Text Resource(INT id) {
  WCHAR b[256] = {};
  res_LoadString(static_cast<UINT>(id), b, 256);
  return reinterpret_cast<const char16_t*>(b);
}

Text Decimal(INT v) {
  WCHAR b[16] = {};
  wsprintfW(b, u"%d", v);
  return reinterpret_cast<const char16_t*>(b);
}

// The database's name of a setting as one line; false for a hidden item.
bool ItemName(DddDatabase* db, WORD id, Text* out, BYTE* kind, WORD* count) {
  LPCWSTR name = nullptr;
  DddRecord* record = nullptr;
  INT error = 0;
  if (!ddd_GetItemInfo(db, id, kind, count, &name, &record, &error)) return false;
  WCHAR line[256] = {};
  // The name comes with the record, so it is copied into line before the record is released. The
  // buffer cuts it at 255 characters.
  const bool shown = name && UI_FavTreeItemName(name, line, 256);
  ddd_ReleaseRecord(record);
  if (shown) *out = reinterpret_cast<const char16_t*>(line);
  return shown;
}

// The setting differs from the database's default.
bool Marked(const UI_FavTreeInput* in, WORD id, const Value& v) {
  ULONG_PTR def = 0;
  WORD type = 0;
  INT error = 0;
  // A setting for which the database gives no default is never marked.
  if (!ddd_GetItemValue(in->db, id, &def, &type, &error)) return false;
  bool differs;
  if (v.type == DM_TYPE_TEXT) {
    // A text is compared only with a default of type 6; with a default of another type the row
    // stays unmarked.
    differs = type == 6 && Text(reinterpret_cast<const char16_t*>(def)) != TextOf(v);
  } else {
    // For types other than DM_TYPE_INT it is enough that the low 16 bits of the default agree. A
    // default of 0x10005 equals a WORD setting of 5, but an INT setting of 5 differs from it.
    differs = static_cast<INT>(def) != NumberOf(v) &&
              (static_cast<INT>(static_cast<WORD>(def)) != NumberOf(v) || v.type == DM_TYPE_INT);
  }
  // Freed only after the comparison, since for a text def is the pointer that was just read.
  ddd_FreeItemValue(def, type);
  return differs;
}

// The text of the option whose value is the setting's, up to a CR.
Text OptionText(DddDatabase* db, WORD id, WORD count, INT value, bool first) {
  // Options are numbered from 1. One that cannot be read is skipped and does not end the search.
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* info = nullptr;
    INT error = 0;
    if (!ddd_GetOptionInfo(db, id, n, &info, &error)) continue;
    const void* raw = nullptr;
    LPCWSTR text = nullptr;
    WORD type = 0;
    ddd_ReadOptionInfo(info, &raw, &text, &type, nullptr);
    INT optionValue = 0;
    // The width of the stored value follows its type: one byte for 8, two for 2 and 3, otherwise
    // four. optionValue starts at 0, so a two-byte 0xFFFF becomes 65535 and not -1.
    if (raw) std::memcpy(&optionValue, raw, type == 8 ? 1 : (type == 2 || type == 3) ? 2 : 4);
    Text t;
    if (text)
      for (const WCHAR* p = text; *p && *p != u'\r'; ++p) t += *p;
    ddd_ReleaseRecord(info);
    // With first set, the first readable option is taken whatever its value. When nothing matches,
    // the result is an empty text and RowText still shows the line, with nothing after the colon.
    if (first || optionValue == value) return t;
  }
  return Text();
}

// The line of a setting row; false leaves the row out.
bool RowText(const UI_FavTreeInput* in, const UI_FavTreeRow& row, Text* line, bool* marked) {
  const WORD id = row.setting;
  Value v;
  if (!Read(in, id, &v)) return false;
  BYTE kind = 0;
  WORD count = 0;
  Text name;
  if (!ItemName(in->db, id, &name, &kind, &count)) return false;
  // The label replaces the name only after ItemName has succeeded, so a setting hidden in the
  // database stays hidden even when its row has a label.
  if (row.label > 0) name = Resource(row.label);
  Text value;
  // One line stands for the twenty settings from 1834 to 1853. One that cannot be read stays 0 and
  // so acts as a gap in UI_FavTreeNumberList.
  if (id == 1834) {
    INT values[20] = {};
    for (INT i = 0; i < 20; ++i) {
      Value e;
      if (Read(in, static_cast<WORD>(1834 + i), &e)) values[i] = NumberOf(e);
    }
    WCHAR b[256] = {};
    UI_FavTreeNumberList(values, b, 256);
    value = reinterpret_cast<const char16_t*>(b);
  } else if (id == 5130) {
    // This branch must stay ahead of the one for text, which would show the characters themselves.
    // The buffer allows at most 63 stars.
    WCHAR b[64] = {};
    const Text t = TextOf(v);
    UI_FavTreeMasked(reinterpret_cast<LPCWSTR>(t.c_str()), b, 64);
    value = reinterpret_cast<const char16_t*>(b);
  } else if (v.type == DM_TYPE_TEXT) {
    value = TextOf(v);
  } else if (kind == 1 || kind == 2) {
    value = OptionText(in->db, id, count, NumberOf(v), false);
  } else if (kind == 3) {
    // Kind 3 shows the text of its first readable option; the setting's value plays no part in the
    // choice.
    value = OptionText(in->db, id, count, 0, true);
  } else if (kind == 4) {
    value = Decimal(NumberOf(v));
  } else {
    // A setting of any other kind gets no line.
    return false;
  }
  *marked = Marked(in, id, v);
  *line = (*marked ? u"*" : u"") + name + u" : " + value;
  return true;
}

// Gives the table below a row. The fixed cases look at the setting only when the row has no label,
// so a labelled row falls through to its own children. A null result means no rows below, which is
// also what an unreadable 334 or 321 gives.
const UI_FavTreeRow* ChildrenOf(const UI_FavTreeInput* in, const UI_FavTreeRow& row) {
  Value v;
  switch (row.label == 0 ? row.setting : 0) {
    case 334:
      if (!Read(in, 334, &v)) return nullptr;
      switch (NumberOf(v)) {
        case 1: return kJob1;
        case 2: return kJob2;
        case 3: case 4: return kJob34;
        default: return nullptr;
      }
    case 321:
      if (!Read(in, 321, &v)) return nullptr;
      return NumberOf(v) == 1 ? kLayout1 : NumberOf(v) == 2 ? kLayout2 : nullptr;
    case 36874:
      // Any mode other than 1 and 2 takes kFinish0.
      return in->capabilityMode == 1 ? kFinish1 : in->capabilityMode == 2 ? kFinish2 : kFinish0;
    default:
      break;
  }
  if (row.setting == 0 && row.label == 5104) return in->deviceKind == 2 ? kColour2 : kColour1;
  return row.children;
}

// The control makes its own copy of the text during the message, so the caller's string may go
// away afterwards. TVI_LAST keeps the order of the tables.
HTREEITEM Insert(HWND tree, HTREEITEM parent, const Text& text) {
  TVINSERTSTRUCTW is{};
  is.hParent = parent;
  is.hInsertAfter = TVI_LAST;
  is.item.mask = TVIF_TEXT;
  is.item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text.c_str()));
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
}

// Adds the rows of a table under parent; true when a row below is marked.
bool AddRows(HWND tree, const UI_FavTreeInput* in, const UI_FavTreeRow* rows, HTREEITEM parent) {
  bool any = false;
  for (const UI_FavTreeRow* r = rows; r && r->label != kEnd; ++r) {
    Text text;
    bool marked = false;
    const bool heading = r->setting == 0;
    const UI_FavTreeRow* children = ChildrenOf(in, *r);
    if (heading) {
      if (r->label == kMarginGroup) continue;
      text = Resource(r->label);
    } else if (r->children || r->setting == 36874) {
      // A group: the database's name of its setting, without a value.
      BYTE kind = 0;
      WORD count = 0;
      // A group whose name is hidden is left out together with all rows below it.
      if (!ItemName(in->db, r->setting, &text, &kind, &count)) continue;
    } else if (!RowText(in, *r, &text, &marked)) {
      continue;
    }
    HTREEITEM item = Insert(tree, parent, text);
    if (!item) continue;
    // The children go in first, because an item without children cannot be expanded. The mark then
    // moves up: if 401 differs from its default, the headings 5123, 5118 and 5104 are expanded one
    // after the other as the calls return.
    if (children && AddRows(tree, in, children, item)) {
      SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
      marked = true;
    }
    any = any || marked;
  }
  return any;
}

}  // namespace

// Cuts the result to capacity - 1 characters. An empty name is accepted and gives an empty line;
// only null and a leading "!" count as no name.
BOOL UI_FavTreeItemName(LPCWSTR name, LPWSTR out, INT capacity) {
  if (!name || !out || capacity <= 0 || name[0] == u'!') return FALSE;
  INT n = 0;
  for (const WCHAR* p = name; *p && n < capacity - 1; ++p)
    if (*p != u'\n') out[n++] = *p;
  out[n] = 0;
  return TRUE;
}

// Zeros at the front are skipped and the next zero ends the list: 0, 3, 5, 0, 7 followed by zeros
// gives "3,5". Twenty zeros give an empty text.
void UI_FavTreeNumberList(const INT values[20], LPWSTR out, INT capacity) {
  if (!out || capacity <= 0) return;
  Text t;
  INT i = 0;
  while (i < 20 && values[i] == 0) ++i;
  for (; i < 20 && values[i] != 0; ++i) {
    if (!t.empty()) t += u",";
    t += Decimal(values[i]);
  }
  // A text that is too long is cut by characters, so the cut can fall inside a number.
  const size_t n = std::min(t.size(), static_cast<size_t>(capacity - 1));
  std::memcpy(out, t.c_str(), n * 2);
  out[n] = 0;
}

void UI_FavTreeMasked(LPCWSTR text, LPWSTR out, INT capacity) {
  if (!out || capacity <= 0) return;
  INT n = 0;
  for (const WCHAR* p = text; p && *p && n < capacity - 1; ++p) out[n++] = u'*';
  out[n] = 0;
}

BOOL UI_FavTreeBuild(HWND tree, const UI_FavTreeInput* input) {
  // Checked before the tree is emptied, so a refused call leaves the old rows in place.
  if (!tree || !input || !input->db || !input->set) return FALSE;
  SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  AddRows(tree, input, kRoot, TVI_ROOT);
  HTREEITEM first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
  // Scrolls the first root row to the top, since expanding groups can move the view. With
  // TVGN_FIRSTVISIBLE the selection does not change.
  if (first) SendMessageW(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, reinterpret_cast<LPARAM>(first));
  return TRUE;
}

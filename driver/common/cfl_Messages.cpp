/*
 * Turns the constraint engine's results and the current settings into user-interface texts and
 * message boxes, runs the range, stamp and poster checks that may call for such a box, and writes
 * lists of values or rule records into the settings. Texts are built bottom up: a value becomes a
 * number or database text, name and value become a line, and the lines fill a message from the
 * string resources. The check functions return a status and leave the box to their caller, while
 * the Show and Confirm functions build the text, display it and translate the button into a
 * status. Boxes need a window with session state, because the unit flags come from there; without
 * it a question counts as not accepted. The apply functions copy both settings blocks first and
 * put them back when a write fails. Returned texts are GlobalAlloc blocks that the caller frees.
 */
#include "driver/common/cfl_Messages.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/UI_Framework.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/common/stamp_Stamps.h"
#include "platform/wininfo.h"
#include "platform/winload.h"
#include "platform/winmem.h"

namespace {

// Characters including the terminator, both for a loaded string and for a formatted message whose
// caller names no capacity. A message of 1023 characters still fits; one of 1024 makes
// res_FormatString fail.
constexpr INT kDefaultCapacity = 1024;
// Limits the lines that come from rule records, counted over all rules together. The paper options
// that ConflictLines adds and the lists of OptionLines are not held to it.
constexpr INT kMaxLines = 20;

using Text = std::u16string;

// The block belongs to the caller, who releases it with GlobalFree. Null means that the allocation
// failed; an empty text still gets a block holding just the terminator.
LPWSTR Dup(const Text& t) {
  auto* b = static_cast<LPWSTR>(GlobalAlloc(GPTR, (t.size() + 1) * sizeof(WCHAR)));
  if (b) std::memcpy(b, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  return b;
}

Text Ascii(const char* s) { return Text(s, s + std::strlen(s)); }

// An empty string counts as missing, so callers get either a text with at least one character or
// false with *out unchanged. A module without the expected export also gives false.
bool LoadRaw(HMODULE module, UINT id, Text* out) {
  WCHAR buf[kDefaultCapacity];
  INT n = 0;
  if (module) {
    auto fn = tavo_proc<RES_LoadStringFn>(module, RES_LOADSTRING_EXPORT);
    n = fn ? fn(id, buf, kDefaultCapacity) : 0;
  } else {
    n = res_LoadString(id, buf, kDefaultCapacity);
  }
  if (n <= 0) return false;
  *out = buf;
  return true;
}

// Wraps res_FormatString with the default capacity and frees its block at once, so callers deal
// with a plain string. *out keeps its old content on failure.
bool Format(UINT id, std::initializer_list<FmtArg> args, Text* out) {
  LPWSTR t = nullptr;
  if (!res_FormatString(nullptr, &t, 0, id, args.begin(), INT(args.size()))) return false;
  *out = t;
  GlobalFree(t);
  return true;
}

bool Excluded(DDMID id, std::initializer_list<DDMID> never) {
  for (DDMID n : never) if (n == id) return true;
  return false;
}

// The session's unit flags; false without a session state.
bool Units(HWND window, INT units[2]) {
  UI_SheetState* state = UI_GetState(window);
  return state && UI_GetUnitFlags(state, units);
}

// The box; false when it cannot be built (no state, no unit flags, no caption).
bool Box(HWND window, const Text& text, UINT style, int* answer) {
  INT units[2];
  Text caption;
  if (!Units(window, units) || !LoadRaw(nullptr, CFL_STR_CAPTION, &caption)) return false;
  // Layout follows the driver's language string, not the system's setting, because the texts shown
  // come from the same string resources.
  if (sys_IsRtlLanguage()) style |= MB_RTLREADING | MB_RIGHT;
  *answer = MessageBoxW(window, text.c_str(), caption.c_str(), style);
  return true;
}

// A line that cannot be built and a line that is deliberately empty both come back as empty text;
// OptionLines has to probe the name to tell them apart. GlobalFree accepts the null of a failed
// line.
Text Line(const cfl_Context* ctx, DDMID id, WORD type, const void* value, const INT* units, bool paper = false) {
  LPWSTR l = cfl_FormatItemLine(ctx, id, type, value, units, paper);
  Text t = l ? l : u"";
  GlobalFree(l);
  return t;
}

Text CurrentLine(const cfl_Context* ctx, DDMID id, const INT* units, bool paper = false) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK) return u"";
  // For a text the slot holds the text's pointer, so the slot's address is the "address of the
  // text pointer" that the formatters expect. For a number the same address leads to the value
  // itself.
  return Line(ctx, id, type, type == DM_TYPE_TEXT ? static_cast<const void*>(&v) : &v, units, paper);
}

// Options named by the joined conditions of the listed type-7 rules, then
// the paper options of the mask; each once, the changed option left out.
Text ConflictLines(const cfl_Context* ctx, const cfl_Result* r, DDMID changed, LPCWSTR extra, const INT* units) {
  std::vector<DDMID> ids;
  size_t ruleLines = 0;
  for (WORD i = 0; i < r->rules1Count; ++i) {
    DddRecord* rule = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, 7, r->rules1[i], &rule) != DDD_OK || !rule)
      continue;
    // Reaching the limit ends the inner loop only; later rules are still read and freed but add
    // nothing.
    for (WORD j = 0; j < rule->u.constraint.joined.count && ids.size() < kMaxLines; ++j) {
      DDMID id = rule->u.constraint.joined.items[j].ddmid;
      bool seen = id == changed;
      for (DDMID k : ids) seen = seen || k == id;
      if (!seen) ids.push_back(id);
    }
    ddd_FreeRecord(&rule, -1);
  }
  // Marks where the paper options begin. Entries from here on are formatted as paper lines and may
  // get a tray's size range; an option already named by a rule keeps its plain line.
  ruleLines = ids.size();
  for (int b = 0; b < 12; ++b) {
    DDMID id = kCflPaperMaskIds[b];
    // Bit b stands for entry b of the table: a mask of 0x0005 has bits 0 and 2 set and so adds
    // options 8 and 13.
    if (!(r->paperMask & (1 << b)) || id == changed) continue;
    bool seen = false;
    for (DDMID k : ids) seen = seen || k == id;
    if (!seen) ids.push_back(id);
  }
  Text lines;
  for (size_t i = 0; i < ids.size(); ++i) lines += CurrentLine(ctx, ids[i], units, i >= ruleLines);
  if (extra) lines += extra;
  return lines;
}

// The value lists of the listed rules as lines (kindFilter 0xFFFF: all rules).
Text ValueLines(const cfl_Context* ctx, const WORD* rules, WORD n, WORD ruleType, WORD kindFilter, LPCWSTR extra,
                const INT* units) {
  std::vector<DDMID> seen;
  Text lines;
  for (WORD i = 0; i < n; ++i) {
    DddRecord* rule = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, ruleType, rules[i], &rule) != DDD_OK || !rule)
      continue;
    // The low byte of the flags holds the rule's kind; the upper bits must be masked off before
    // comparing. Flags of 0x0109 match the filter 9.
    if (kindFilter == 0xFFFF || (rule->u.constraint.flags & 0xFF) == kindFilter) {
      const DddCondList& values = rule->u.constraint.plain;
      for (WORD j = 0; j < values.count && seen.size() < kMaxLines; ++j) {
        const DddCondition& v = values.items[j];
        // These options are left out of the message although the rule sets them. The list differs
        // from the one in OptionLines in its last id, so the two cannot simply be merged.
        bool dup = Excluded(v.ddmid, {346, 348, 8205, 391});
        for (DDMID s : seen) dup = dup || s == v.ddmid;
        if (dup) continue;
        seen.push_back(v.ddmid);
        // The operand's value field points at the data. For a text that is the text itself, so the
        // field's own address is passed to give the formatter one more level; for a number the
        // field is passed as it is.
        lines += Line(ctx, v.ddmid, v.operand.type,
                      v.operand.type == DM_TYPE_TEXT ? static_cast<const void*>(&v.operand.value) : v.operand.value, units);
      }
    }
    ddd_FreeRecord(&rule, -1);
  }
  if (extra) lines += extra;
  return lines;
}

// *failed (may be null) is set when a line could not be built.
Text OptionLines(const cfl_Context* ctx, const WORD* ids, WORD n, const INT* units, bool* failed = nullptr) {
  std::vector<DDMID> seen;
  Text lines;
  // The list ends at n or at the first zero id, whichever comes first, so both counted and
  // zero-terminated arrays work.
  for (WORD i = 0; i < n && ids[i]; ++i) {
    bool dup = Excluded(ids[i], {346, 348, 8205, 443});
    for (DDMID s : seen) dup = dup || s == ids[i];
    if (dup) continue;
    seen.push_back(ids[i]);
    WCHAR probe[256];
    Text line = CurrentLine(ctx, ids[i], units);
    // An empty line is right only for a "!" name.
    if (line.empty() && failed && !(cfl_FormatItemValue(ctx, ids[i], 0, nullptr, units, probe, 256) && probe[0] == u'!'))
      *failed = true;
    lines += line;
  }
  return lines;
}

// Looks at the settings as they would be after the change: the proposed value wins over the stored
// one for its own option. *ok is only ever set to false, so a caller sets it to true once and can
// test it after several calls; a returned 0 means something only while it is still true.
LONG ValueOf(const cfl_Context* ctx, const cfl_ItemValue* change, DDMID id, bool* ok) {
  if (change && change->option == id && change->value) return dm_ValueToInt(change->type, change->value);
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK) {
    *ok = false;
    return 0;
  }
  return dm_ValueToInt(type, &v);
}

// Printable size of a paper (pair 5 of its record; user papers: their size).
bool Printable(const cfl_Context* ctx, LONG code, DddDimPair* size) {
  // The range is tested before narrowing to WORD; otherwise a code such as 0x10008 would wrap to 8
  // and be taken for another paper.
  if (code >= 0 && code <= 0xFFFF && item_IsCustomPaperCode(WORD(code))) {
    WORD slot = item_CustomPaperSlot(WORD(code));
    bool ok = true;
    // Widths and lengths lie in two id blocks indexed by slot: slot 2 has its width in option 5891
    // and its length in 5911. The blocks start 20 apart, so a slot of 20 or more would run into
    // the next one.
    size->width = WORD(ValueOf(ctx, nullptr, DDMID(5889 + slot), &ok));
    size->length = WORD(ValueOf(ctx, nullptr, DDMID(5909 + slot), &ok));
    return ok;
  }
  DddRecord* paper = nullptr;
  if (ddd_ReadRecordById(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, 10, WORD(code), 0, &paper) != DDD_OK || !paper)
    return false;
  // The dimensions are copied into *size before the record is released; nothing may point into the
  // record afterwards.
  bool ok = ddd_GetPaperSlot5Dims(paper, size) == DDD_OK;
  ddd_FreeRecord(&paper, -1);
  return ok;
}

}  // namespace

// Frees only the two extra texts, since texts[] may point at static storage. Clearing the struct
// also empties the value list, and a second call then finds null pointers and frees nothing.
void cfl_FreeProposal(CflProposal* p) {
  if (!p) return;
  GlobalFree(p->extra[0]);
  GlobalFree(p->extra[1]);
  std::memset(p, 0, sizeof *p);
}

// The language string holds the identifier as decimal digits and is compared as text. When it
// cannot be loaded the answer is left-to-right.
BOOL sys_IsRtlLanguage() {
  Text t;
  if (!LoadRaw(nullptr, CFL_STR_LANGUAGE, &t)) return FALSE;
  return t == u"1037" || t == u"1025";  // digits: no case to mind
}

// Formats twice: the first pass with no buffer yields the length, the second writes into a block
// of exactly that size plus the terminator. *text is null after every failure, so the caller can
// free it without looking at the result.
BOOL res_FormatString(HMODULE module, LPWSTR* text, INT capacity, UINT id, const FmtArg* args, INT argCount) {
  if (!text) return FALSE;
  *text = nullptr;
  if (capacity <= 0) capacity = kDefaultCapacity;
  Text format;
  if (!LoadRaw(module, id, &format)) return FALSE;
  INT needed = fmt_FormatMessageV(nullptr, 0, format.c_str(), args, argCount);
  if (needed + 1 > capacity) return FALSE;  // never a cut text
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, size_t(needed + 1) * sizeof(WCHAR)));
  if (!out) return FALSE;
  fmt_FormatMessageV(out, needed + 1, format.c_str(), args, argCount);
  *text = out;
  return TRUE;
}

// ---- Numbers and names --------------------------------------------------------------------------

BOOL cfl_FormatFixed(WORD type, const void* value, LONG d, BOOL integer, LPWSTR out, INT capacity) {
  if (!value || !out || capacity <= 0 || d <= 0) return FALSE;
  char buf[64];
  bool unsignedType = type == 3 || type == 5 || type == 8;
  if (type == DM_TYPE_TEXT) {
    // A text value arrives as the address of its pointer, hence the extra dereference. A null text
    // pointer gives an empty string and still succeeds.
    LPCWSTR t = *static_cast<const WCHAR* const*>(value);
    INT n = 0;
    while (t && t[n] && n < capacity - 1) out[n] = t[n], ++n;
    out[n] = 0;
    return TRUE;
  }
  if (type != 2 && type != 3 && type != 4 && type != 5 && type != 8 && type != 10) return FALSE;
  // Unsigned types are widened through DWORD so that values with the top bit set stay positive in
  // the 64-bit arithmetic.
  LONGLONG v = unsignedType ? LONGLONG(dm_ValueToDword(type, value)) : LONGLONG(dm_ValueToInt(type, value));
  if (d == 1) {
    std::snprintf(buf, sizeof buf, "%lld", (long long)v);
  } else if (integer) {
    std::snprintf(buf, sizeof buf, "%lld", (long long)(v / d));
  } else {
    LONGLONG whole = v / d, rest = v % d;
    if (rest < 0) rest = -rest;
    // The remainder loses its leading zeros when printed, so they are put back: 1105 with divisor
    // 100 gives whole 11 and rest 5; the divisor calls for 2 decimals, the rest has 1 digit, one
    // zero is added and the result is 11.05.
    int dDigits = std::snprintf(nullptr, 0, "%ld", long(d)) - 1;
    int rDigits = std::snprintf(nullptr, 0, "%lld", (long long)rest);
    std::string pad(dDigits > rDigits ? size_t(dDigits - rDigits) : 0, '0');
    // Division drops the sign when the whole part is zero: -5 with divisor 10 gives 0 and rest 5,
    // and needs the sign added to become -0.5. For -25 the whole part -2 already carries it.
    const char* sign = v < 0 && whole == 0 ? "-" : "";
    std::snprintf(buf, sizeof buf, "%s%lld.%s%lld", sign, (long long)whole, pad.c_str(), (long long)rest);
  }
  Text t = Ascii(buf);
  if (INT(t.size()) + 1 > capacity) return FALSE;
  std::memcpy(out, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

namespace {

// All or nothing: a text that does not fit with its terminator leaves the buffer as it was.
bool CopyOut(const Text& t, LPWSTR out, INT capacity) {
  if (INT(t.size()) + 1 > capacity) return false;
  std::memcpy(out, t.c_str(), (t.size() + 1) * sizeof(WCHAR));
  return true;
}

// Returns an empty text when the number cannot be formatted. Type 4 makes cfl_FormatFixed read the
// value as signed.
Text Fixed(LONG v, LONG divisor) {
  WCHAR b[32];
  return cfl_FormatFixed(4, &v, divisor, FALSE, b, 32) ? Text(b) : Text();
}

// Decides whether a paper line gets a size range, and from which record type it comes: 6 for
// option 266, otherwise 5. Value 15 of option 13 and value 258 of option 265 get none. *recordType
// is set even when the answer is false.
bool IsTrayLine(DDMID option, LONG v, WORD* recordType) {
  *recordType = option == 266 ? 6 : 5;
  return (option == 13 && v != 15) || (option == 265 && v != 258) || option == 266 || option == 389;
}

// Name or value text without the special forms of the paper lines.
bool PlainText(const cfl_Context* ctx, DDMID option, WORD type, const void* value, const INT* units, LPWSTR out,
               INT capacity) {
  // A null value asks for the option's name, so all special value forms are skipped and the
  // database supplies the text.
  if (value) {
    bool number = option == 12 || option == 263 || (option >= 274 && option <= 285) || option == 323;
    if (number) return cfl_FormatFixed(type, value, 1, TRUE, out, capacity);
    // These two options are held in tenths, so 125 is shown as 12.5.
    if (option == 268 || option == 269) return cfl_FormatFixed(type, value, 10, FALSE, out, capacity);
    if (option == 5129) {
      // The value is dereferenced as the address of a text pointer without a look at the type, so
      // this option must be passed in text form.
      LPCWSTR t = *static_cast<const WCHAR* const*>(value);
      if (t && t[0]) return cfl_FormatFixed(type, value, 1, TRUE, out, capacity);
      Text s;
      if (!LoadRaw(nullptr, CFL_STR_EMPTY_5129, &s)) return false;
      // cfl_FormatFixed wants the address of a text pointer, so the string needs a pointer
      // variable of its own.
      const WCHAR* p = s.c_str();
      return cfl_FormatFixed(DM_TYPE_TEXT, &p, 1, TRUE, out, capacity);
    }
    LONG code = dm_ValueToInt(type, value);
    if ((option == 8 || option == 262) && code >= 0 && code <= 0xFFFF && item_IsCustomPaperCode(WORD(code))) {
      // The slot's own name (its default name when none is set), then its size.
      WORD slot = item_CustomPaperSlot(WORD(code));
      WORD nameType = 0;
      INT size = 0;
      DmValueSlot nameSlot = 0;
      Text name;
      if (dm_GetValue(DDMID(5929 + slot), ctx->dm, ctx->pd, &nameType, &size, &nameSlot) == DM_ST_OK &&
          nameType == DM_TYPE_TEXT)
        for (auto* t = reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(nameSlot)); t && *t; ++t) name += *t;
      // Reached with an empty name when the slot's name could not be read, is not a text or is
      // blank; all three fall back to the default name.
      if (name.empty()) {
        WCHAR d[ITEM_CUSTOM_NAME_CHARS];
        if (!item_GetCustomPaperName(slot, d)) return false;
        name = d;
      }
      WCHAR sz[128];
      if (!cfl_FormatPaperSize(ctx, WORD(code), units, sz, 128)) return false;
      return CopyOut(name + u" " + sz, out, capacity);
    }
  }
  LPWSTR text = nullptr;
  if (ddd_GetItemText(&ctx->db->model, &ctx->db->base, option, value, &text) != DDD_OK || !text) {
    // A failed call may still have set the pointer, so it goes through the database's own release
    // function here too.
    ddd_FreeMemory(text);
    return false;
  }
  // Only the first line of a database text is used, cut to the buffer if needed; a line break
  // would spoil the one-line layout.
  INT n = 0;
  while (text[n] && text[n] != u'\r' && text[n] != u'\n' && n < capacity - 1) out[n] = text[n], ++n;
  out[n] = 0;
  ddd_FreeMemory(text);
  if (!value && (option == 327 || option == 328)) {
    // For the names of these two options a further string is appended. It is optional: without it
    // the name stands alone and the call still succeeds.
    Text s;
    if (LoadRaw(nullptr, CFL_STR_NO_VALUE, &s))
      for (WCHAR c : s) if (n < capacity - 1) out[n++] = c;
    // The appended characters have overwritten the terminator, so it is written again. The loop
    // keeps n at capacity - 1 or below, which leaves room for it.
    out[n] = 0;
  }
  return true;
}

bool ValueText(const cfl_Context* ctx, DDMID option, WORD type, const void* value, const INT* units, bool paperLine,
               LPWSTR out, INT capacity) {
  if (!ctx || !ctx->db || !out || capacity <= 0) return false;
  out[0] = 0;
  if (!PlainText(ctx, option, type, value, units, out, capacity)) return false;
  WORD recordType = 0;
  // The null test has to come before the tray test, which converts the value to a number.
  if (!paperLine || !value || !IsTrayLine(option, dm_ValueToInt(type, value), &recordType)) return true;
  WCHAR range[160];
  // A tray without a range is normal, so the plain text stands. A range that exists but does not
  // fit the buffer makes the call fail instead.
  if (!cfl_FormatSizeRange(ctx, recordType, WORD(dm_ValueToInt(type, value)), range, 160)) return true;
  return CopyOut(Text(out) + u" " + range, out, capacity);
}

}  // namespace

// The plain form: a tray value formatted here never carries its size range, which only
// cfl_FormatItemLine can ask for through paperLine.
BOOL cfl_FormatItemValue(const cfl_Context* ctx, DDMID option, WORD type, const void* value, const INT* units,
                         LPWSTR out, INT capacity) {
  return ValueText(ctx, option, type, value, units, false, out, capacity);
}

LPWSTR cfl_FormatItemLine(const cfl_Context* ctx, DDMID option, WORD type, const void* value, const INT* units,
                          BOOL paperLine) {
  WCHAR name[256], text[384];
  if (!cfl_FormatItemValue(ctx, option, type, nullptr, units, name, 256)) return nullptr;
  // A name starting with "!" marks an option that is not to be shown. It yields an allocated empty
  // text, not null, so that null keeps meaning failure.
  if (name[0] == u'!') return Dup(u"");
  if (!ValueText(ctx, option, type, value, units, paperLine, text, 384)) return nullptr;
  Text line;
  if (!Format(CFL_MSG_LINE, {fmt_Arg(static_cast<LPCWSTR>(name)), fmt_Arg(static_cast<LPCWSTR>(text))}, &line))
    return nullptr;
  return Dup(line);
}

// Handles user-defined papers only and reads their stored size, not a proposed one. Null units, or
// units[0] of zero, select millimetres, where the stored tenths are printed with divisor 10.
BOOL cfl_FormatPaperSize(const cfl_Context* ctx, WORD code, const INT* units, LPWSTR out, INT capacity) {
  if (!ctx || !out || capacity <= 0 || !item_IsCustomPaperCode(code)) return FALSE;
  out[0] = 0;
  WORD slot = item_CustomPaperSlot(code);
  bool ok = true;
  LONG w = ValueOf(ctx, nullptr, DDMID(5889 + slot), &ok), l = ValueOf(ctx, nullptr, DDMID(5909 + slot), &ok);
  if (!ok) return FALSE;
  Text text;
  if (units && units[0]) {
    LONG divisor = 100;
    w = sys_TenthMmToHundredthInch(w);
    l = sys_TenthMmToHundredthInch(l);
    // The shorter form drops the last digit without rounding, and the divisor has to change with
    // it: 827 hundredths of an inch become 82 with divisor 10 and print as 8.2, not 8.27.
    if (units[1]) w /= 10, l /= 10, divisor = 10;
    // The strings made by Fixed live until the whole condition has been evaluated, so their
    // pointers stay valid during Format. Storing the c_str() results in variables beforehand would
    // leave them dangling.
    if (!Format(CFL_MSG_PAPER_IN, {fmt_Arg(Fixed(w, divisor).c_str()), fmt_Arg(Fixed(l, divisor).c_str())}, &text))
      return FALSE;
  } else if (!Format(CFL_MSG_PAPER_MM, {fmt_Arg(Fixed(w, 10).c_str()), fmt_Arg(Fixed(l, 10).c_str())}, &text)) {
    return FALSE;
  }
  return CopyOut(text, out, capacity);
}

BOOL cfl_FormatSizeRange(const cfl_Context* ctx, WORD recordType, WORD tray, LPWSTR out, INT capacity) {
  if (!ctx || !ctx->db || !out || capacity <= 0 || (recordType != 5 && recordType != 6)) return FALSE;
  out[0] = 0;
  DddRecord* r = nullptr;
  if (ddd_ReadRecordById(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, recordType, tray, 0, &r) != DDD_OK || !r)
    return FALSE;
  // Only a tray that lists the user-defined paper has a range for it.
  bool takes = false;
  for (WORD i = 0; i < r->u.tray.papers.count; ++i) takes = takes || r->u.tray.papers.ids[i] == 262;
  DddDimPair mn{}, mx{};
  // The sizes are read only when the paper was found, and both must succeed. They are copies, so
  // the record can be released before the text is built.
  bool ok = takes && ddd_GetTrayMinSize(r, &mn) == DDD_OK && ddd_GetTrayMaxSize(r, &mx) == DDD_OK;
  ddd_FreeRecord(&r, -1);
  Text text;
  if (!ok || !Format(CFL_MSG_SIZE_RANGE,
                     {fmt_Arg(Fixed(mn.width, 10).c_str()), fmt_Arg(Fixed(mn.length, 10).c_str()),
                      fmt_Arg(Fixed(mx.width, 10).c_str()), fmt_Arg(Fixed(mx.length, 10).c_str())},
                     &text))
    return FALSE;
  return CopyOut(text, out, capacity);
}

// *text is null on every failure and otherwise a block for GlobalFree. The stored value is shown,
// so this serves to tell the user what is in force, not what was proposed.
BOOL cfl_FormatCurrentValueMessage(LPWSTR* text, const cfl_Context* ctx, DDMID option, const INT* units) {
  if (!text) return FALSE;
  *text = nullptr;
  if (!ctx || !ctx->db) return FALSE;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  WCHAR name[256], value[384];
  if (dm_GetValue(option, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK ||
      !cfl_FormatItemValue(ctx, option, type, nullptr, units, name, 256) ||
      !cfl_FormatItemValue(ctx, option, type, type == DM_TYPE_TEXT ? static_cast<const void*>(&v) : &v, units, value,
                           384))
    return FALSE;
  Text t;
  if (!Format(CFL_MSG_CURRENT, {fmt_Arg(static_cast<LPCWSTR>(name)), fmt_Arg(static_cast<LPCWSTR>(value))}, &t))
    return FALSE;
  *text = Dup(t);
  return *text != nullptr;
}

BOOL cfl_FormatItemListMessage(LPWSTR* text, const cfl_Context* ctx, WORD count, const WORD* ids, INT messageId,
                               const INT* units) {
  if (!text) return FALSE;
  *text = nullptr;
  if (!ctx || !ctx->db || (count && !ids)) return FALSE;
  bool failed = false;
  Text lines = OptionLines(ctx, ids, count, units, &failed), t;
  // One line that cannot be built spoils the whole message; a list with an option missing would
  // mislead the user.
  if (failed) return FALSE;
  // -3 asks for the bare lines without a surrounding message. Other negative ids fail.
  if (messageId == -3) t = lines;
  else if (messageId < 0 || !Format(UINT(messageId), {fmt_Arg(lines.c_str())}, &t)) return FALSE;
  *text = Dup(t);
  return *text != nullptr;
}

BOOL cfl_FormatPosterScaleMessage(LPWSTR* text, WORD kind, const cfl_Context* ctx, const cfl_ItemValue* change,
                                  const WORD* ids, const INT* units) {
  if (!text) return FALSE;
  *text = nullptr;
  if (!ctx || !ctx->db) return FALSE;
  // ids is zero-terminated here, unlike the counted list of cfl_FormatItemListMessage; a null
  // pointer stands for an empty list.
  WORD n = 0;
  while (ids && ids[n]) ++n;
  bool failed = false;
  Text lines = OptionLines(ctx, ids, n, units, &failed), t;
  if (failed) return FALSE;
  // Kinds 2 and 3 need just the lines and accept a null change. Kinds 13 and 14, the results of
  // cfl_CheckPosterScale, also name the changed option and therefore require its proposed value.
  if (kind == 2 || kind == 3) {
    if (!Format(kind == 3 ? CFL_MSG_POSTER3 : CFL_MSG_POSTER2, {fmt_Arg(lines.c_str())}, &t)) return FALSE;
  } else if (kind == 13 || kind == 14) {
    WCHAR name[256], value[384];
    if (!change || !change->value || !cfl_FormatItemValue(ctx, change->option, change->type, nullptr, units, name, 256) ||
        !cfl_FormatItemValue(ctx, change->option, change->type, change->value, units, value, 384) ||
        !Format(kind == 13 ? CFL_MSG_POSTER_LARGE : CFL_MSG_POSTER_SMALL,
                {fmt_Arg(static_cast<LPCWSTR>(name)), fmt_Arg(static_cast<LPCWSTR>(value)), fmt_Arg(lines.c_str())}, &t))
      return FALSE;
  } else {
    return FALSE;
  }
  *text = Dup(t);
  return *text != nullptr;
}

// ---- Checks ----------------------------------------------------------------------------------------

WORD cfl_CheckNumericRange(const cfl_Context* ctx, const cfl_ItemValue* change, cfl_Result* result,
                           INT* messageKind, CflLimitData* limit, WORD limitFlags) {
  if (!ctx || !change || !messageKind || !limit) return CFL_ERROR;
  if (!change->value) return CFL_REFUSED;
  LONG v = dm_ValueToInt(change->type, change->value);
  if (limitFlags & 4) {
    LONG lo, hi, shownLo, shownHi, divisor;
    UINT textId;
    switch (change->option) {
      case 306: lo = 7, hi = 600, textId = CFL_STR_LIMIT_301, divisor = 1; break;
      case 359: lo = 5, hi = 24, textId = CFL_STR_LIMIT_301, divisor = 1; break;
      case 385: lo = 50, hi = 240, textId = CFL_STR_LIMIT_301, divisor = 1; break;
      case 309: case 310: case 311: lo = -900, hi = 900, textId = CFL_STR_LIMIT_300, divisor = 10; break;
      default: return CFL_ERROR;
    }
    // Options 309 to 311 can be negative, so a type-2 value is read as a signed short. The others
    // are reduced to 16 unsigned bits, which turns -1 into 65535 and so puts it above every upper
    // bound in the table.
    if (change->option >= 309 && change->option <= 311) v = change->type == 2 ? dm_ValueToShort(2, change->value) : v;
    else v = LONG(dm_ValueToDword(change->type, change->value) & 0xFFFF);
    if (v >= lo && v <= hi) return CFL_GO_ON;
    // Option 385 is compared in tenths, 50 to 240, but its bounds are shown as 5 and 24. They are
    // divided here because its divisor is 1.
    shownLo = change->option == 385 ? lo / 10 : lo;
    shownHi = change->option == 385 ? hi / 10 : hi;
    std::memset(limit, 0, sizeof *limit);
    Text t;
    // Copies at most 127 characters; the memset above supplies the terminator.
    if (LoadRaw(nullptr, textId, &t)) std::memcpy(limit->text, t.c_str(), std::min<size_t>(t.size(), 127) * 2);
    limit->minimum = shownLo;
    limit->maximum = shownHi;
    limit->valueType = change->type;
    // Whole numbers are wanted: with divisor 10 the bounds -900 and 900 appear as -90 and 90,
    // without a decimal.
    limit->integer = TRUE;
    limit->divisor = divisor;
    *messageKind = CFL_MSGKIND_RANGE;
    return CFL_NEED_MESSAGE;
  }
  bool ok = true;
  // Option 263 has no range to keep while option 1281 is 0. A failed read also returns 0 and lands
  // here, which is why ok decides between the two results.
  if (change->option == 263 && ValueOf(ctx, change, 1281, &ok) == 0) return ok ? CFL_GO_ON : CFL_ERROR;
  // The range is the value of the item's first and second options.
  LONG bounds[2];
  for (WORD n = 1; n <= 2; ++n) {
    DddRecord* option = nullptr;
    WORD type = 0;
    if (ddd_GetItemOptionRecord(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, change->option, n, &type, &option) !=
            DDD_OK ||
        !option)
      return CFL_ERROR;
    // An option record without a value counts as a bound of 0.
    bounds[n - 1] = option->u.option.value.value ? dm_ValueToInt(option->u.option.value.type, option->u.option.value.value) : 0;
    ddd_FreeRecord(&option, -1);
  }
  if (v >= bounds[0] && v <= bounds[1]) return CFL_GO_ON;
  std::memset(limit, 0, sizeof *limit);
  limit->minimum = bounds[0];
  limit->maximum = bounds[1];
  // Scaling is for display only and comes after the comparison, which uses the unscaled values. A
  // bound that cannot be scaled is shown as stored. The text stays empty, so cfl_ShowRangeMessage
  // falls back to the option's name.
  INT scaled = 0;
  LONG lo = bounds[0], hi = bounds[1];
  if (UI_ScaleOptionValue(2, change->option, 4, &lo, &scaled)) limit->minimum = scaled;
  if (UI_ScaleOptionValue(2, change->option, 4, &hi, &scaled)) limit->maximum = scaled;
  limit->valueType = 4;
  limit->divisor = 1;
  *messageKind = CFL_MSGKIND_RANGE;
  return CFL_NEED_MESSAGE;
}

WORD cfl_CheckStampLimit(HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* change, cfl_Result*,
                         INT* messageKind) {
  if (!change || !messageKind) return CFL_ERROR;
  if (change->option == 272) return CFL_GO_ON;
  if (change->option != CFL_ID_STAMP_LIST) return CFL_ERROR;
  // Counted anew on every call. A failed count is reported as an error and not taken for zero
  // stamps; a null ctx is allowed and passes a null database on.
  DWORD count = 0;
  if (stamp_CountStamps(printer, &count, ctx ? ctx->db : nullptr) != STAMP_OK) return CFL_ERROR;
  if (count < STAMP_MAX) return CFL_REFUSED;
  *messageKind = CFL_MSGKIND_STAMPS;
  return CFL_NEED_MESSAGE;
}

// Maps an option's check code to the check to run and the message it needs. Only messageKind is
// tested here; the functions called test the other pointers they use.
WORD cfl_CheckOptionLimits(HANDLE printer, const cfl_Context* ctx, const cfl_ItemValue* change, cfl_Result* result,
                           INT checkCode, INT* messageKind, CflLimitData* limit) {
  if (!messageKind) return CFL_ERROR;
  switch (checkCode) {
    case 1: return CFL_REFUSED;
    case 8: return cfl_CheckNumericRange(ctx, change, result, messageKind, limit, 0);
    // Combines codes 8 and 4: the range is checked first, and only a value within it goes on to
    // the confirmation. A value out of range keeps the range message set by the check.
    case 12: {
      WORD st = cfl_CheckNumericRange(ctx, change, result, messageKind, limit, 0);
      if (st != CFL_GO_ON) return st;
      *messageKind = CFL_MSGKIND_CONFIRM;
      return CFL_NEED_MESSAGE;
    }
    case 4: case 36: case 132: *messageKind = CFL_MSGKIND_CONFIRM; return CFL_NEED_MESSAGE;
    case 16: return cfl_CheckStampLimit(printer, ctx, change, result, messageKind);
    case 68: case 100: *messageKind = CFL_MSGKIND_OTHER; return CFL_NEED_MESSAGE;
    default: return CFL_ERROR;
  }
}

// Prepares, but does not write, the clearing of options 297 and 299 when option 296 changes or
// option 321 is set to 1. CFL_OK with a count of 0 means there is nothing to clear; the caller
// releases a filled proposal with cfl_FreeProposal.
WORD cfl_CheckStampClear(HANDLE, const cfl_Context* ctx, const cfl_ItemValue* change, CflProposal* proposal) {
  if (!ctx || !change || !proposal) return CFL_ERROR;
  // This overwrites the pointers without freeing them, so a proposal still in use must go through
  // cfl_FreeProposal first.
  std::memset(proposal, 0, sizeof *proposal);
  bool poster = change->option == 296 ||
                (change->option == 321 && change->value && dm_ValueToInt(change->type, change->value) == 1);
  // Any other value of option 321 is valid and needs no clearing; any other option is a wrong
  // call.
  if (!poster) return change->option == 321 ? CFL_OK : CFL_ERROR;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(297, ctx->dm, ctx->pd, &type, &size, &v) != DM_ST_OK || type != DM_TYPE_TEXT) return CFL_ERROR;
  Text name;
  for (const WCHAR* t = reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(v)); t && *t && name.size() < 32; ++t)
    name += *t;
  if (name.empty()) return CFL_OK;
  Text label, cleared;
  LoadRaw(nullptr, CFL_STR_STAMP_LABEL, &label);
  LoadRaw(nullptr, CFL_STR_STAMP_CLEARED, &cleared);
  // The first text shows the present name, the second what replaces it. Each starts with its own
  // line break, so it can be appended to existing lines.
  proposal->extra[0] = Dup(u"\n\t" + label + u" : " + name);
  proposal->extra[1] = Dup(u"\n\t" + label + u" : " + cleared);
  if (!proposal->extra[0] || !proposal->extra[1]) {
    cfl_FreeProposal(proposal);
    return CFL_NO_MEMORY;
  }
  static const WCHAR kEmpty[1] = {0};
  proposal->texts[0] = proposal->texts[1] = kEmpty;
  // The values point at texts[] inside this same proposal. A copy of the struct would still point
  // into the original, so it must stay in place while its values are used.
  proposal->values[0] = cfl_ItemValue{297, DM_TYPE_TEXT, &proposal->texts[0]};
  proposal->values[1] = cfl_ItemValue{299, DM_TYPE_TEXT, &proposal->texts[1]};
  proposal->count = 2;
  return CFL_OK;
}

// Compares the enlarged page with the area of all poster sheets. 0 means it fits or the check does
// not apply, 13 that the page is too large, 14 that the sheets are too many, and 0xFFFF that a
// setting or paper could not be read.
WORD cfl_CheckPosterScale(const cfl_Context* ctx, const cfl_ItemValue* change) {
  if (!ctx || !ctx->db) return 0xFFFF;
  bool ok = true;
  if (ValueOf(ctx, change, 321, &ok) != 1 || ValueOf(ctx, change, 1281, &ok) == 0) return ok ? 0 : 0xFFFF;
  LONG grid = ValueOf(ctx, change, 296, &ok), zoom = ValueOf(ctx, change, 263, &ok);
  LONG in = ValueOf(ctx, change, 8, &ok), outPaper = ValueOf(ctx, change, 262, &ok);
  if (!ok) return 0xFFFF;
  // Output paper 267 stands for the same paper as the input, so its size is taken from there.
  if (outPaper == 267) outPaper = in;
  DddDimPair p, q;
  if (!Printable(ctx, in, &p) || !Printable(ctx, outPaper, &q)) return 0xFFFF;
  // The grid packs columns in the high byte and rows in the low byte: 0x0203 is 2 columns by 3
  // rows.
  LONGLONG cols = (grid >> 8) & 0xFF, rows = grid & 0xFF;
  // Space left over, times 100 because zoom is a percentage. With page and sheet 2000 wide and 2
  // columns, zoom 200 gives 400000 - 400000 = 0 and just fits, while zoom 210 gives -20000 and so
  // result 13.
  LONGLONG x = LONGLONG(q.width) * cols * 100 - LONGLONG(p.width) * zoom;
  LONGLONG y = LONGLONG(q.length) * rows * 100 - LONGLONG(zoom) * p.length;
  if (x < 0 || y < 0) return 13;
  // At least one whole column and one whole row would stay empty. Both must be spare: in the
  // example above, zoom 100 leaves 200000, exactly one sheet's width, but a full row must be free
  // as well.
  if (x >= LONGLONG(q.width) * 100 && y >= LONGLONG(q.length) * 100) return 14;
  return 0;
}

WORD cfl_ConfirmPosterScale(HWND window, const cfl_Context* ctx, const cfl_ItemValue* change) {
  WORD kind = cfl_CheckPosterScale(ctx, change);
  if (kind == 0xFFFF) return CFL_ERROR;
  if (kind == 0) return CFL_GO_ON;
  WORD ids[6], n = 0;
  // The changed option is left out because the message names it separately with its proposed
  // value. The array holds these five ids and the closing zero.
  for (DDMID id : {8, 262, 296, 1281, 263})
    if (!change || id != change->option) ids[n++] = id;
  ids[n] = 0;
  INT units[2];
  LPWSTR built = nullptr;
  if (!Units(window, units) || !cfl_FormatPosterScaleMessage(&built, kind, ctx, change, ids, units))
    return CFL_REFUSED;
  Text text = built;
  GlobalFree(built);
  UINT flags = kind == 13 ? 17 : 16;
  int answer = 0;
  UINT style = MB_ICONINFORMATION | ((flags & 0x10) ? 0 : MB_OKCANCEL);
  if (!Box(window, text, style, &answer)) return CFL_REFUSED;
  return answer == IDOK ? CFL_GO_ON : CFL_REFUSED;
}

// ---- Conflict messages -----------------------------------------------------------------------------

WORD cfl_ShowConflictMessage(HWND window, const cfl_Context* ctx, const cfl_ItemValue* change, LPCWSTR extra1,
                             LPCWSTR extra2, const cfl_Result* r) {
  if (!ctx || !change || !r) return CFL_ERROR;
  WORD kind = r->kind;
  // These kinds need no answer from the user, so the change goes ahead without a box.
  if (kind == 0 || kind == 4 || kind == 9) return CFL_GO_ON;
  bool question = kind == 3 || kind == 5 || kind == 8;
  WORD cancelled = kind == 8 ? CFL_CANCEL : CFL_REFUSED;
  // Dimmed and hidden (1 and 6) end here as errors: no message exists for them.
  if (!(question || kind == 2 || kind == 7 || (kind >= 10 && kind <= 13))) return CFL_ERROR;
  WCHAR name[256] = {}, value[384] = {};
  INT u[2];
  const INT* units = u;
  // The unit flags must be read first, since formatting uses them. A failure is only remembered
  // here, so that the common exit below can pick the status that suits the kind.
  bool named = Units(window, u) && cfl_FormatItemValue(ctx, change->option, change->type, nullptr, units, name, 256) &&
               (!change->value ||
                cfl_FormatItemValue(ctx, change->option, change->type, change->value, units, value, 384));
  Text text;
  bool built = named;
  LPCWSTR n = name, v = value;
  if (built && (kind == 2 || kind == 3 || kind == 8)) {
    Text lines = ConflictLines(ctx, r, change->option, extra1, units);
    if (kind == 2)
      built = change->value ? Format(CFL_MSG_CONFLICT_WARN, {fmt_Arg(n), fmt_Arg(v), fmt_Arg(lines.c_str())}, &text)
                            : Format(CFL_MSG_CONFLICT_WARN_NV, {fmt_Arg(n), fmt_Arg(lines.c_str())}, &text);
    else {
      // A question also lists what the rules would set, so the user sees the consequences before
      // agreeing. A change without a value uses the message forms that have no place for one.
      Text changes = ValueLines(ctx, r->rules1, r->rules1Count, 7, 0xFFFF, extra2, units);
      built = change->value
                  ? Format(CFL_MSG_CONFLICT_ASK, {fmt_Arg(n), fmt_Arg(v), fmt_Arg(lines.c_str()), fmt_Arg(changes.c_str())}, &text)
                  : Format(CFL_MSG_CONFLICT_ASK_NV, {fmt_Arg(n), fmt_Arg(lines.c_str()), fmt_Arg(changes.c_str())}, &text);
    }
  } else if (built && kind == 5) {
    Text lines = ValueLines(ctx, r->rules1, r->rules1Count, 7, 0xFFFF, nullptr, units);
    Text changes = ValueLines(ctx, r->rules1, r->rules1Count, 7, 0xFFFF, extra2, units);
    built = Format(CFL_MSG_RULE_ASK, {fmt_Arg(lines.c_str()), fmt_Arg(n), fmt_Arg(v), fmt_Arg(changes.c_str())}, &text);
  } else if (built && kind == 7) {
    Text lines = ConflictLines(ctx, r, change->option, extra1, units);
    built = Format(CFL_MSG_RULE_WARN, {fmt_Arg(n), fmt_Arg(lines.c_str())}, &text);
  } else if (built) {
    built = Format(kind <= 11 ? CFL_MSG_PAIR_A : CFL_MSG_PAIR_B, {fmt_Arg(n), fmt_Arg(v)}, &text);
  }
  int answer = 0;
  UINT style = question ? (MB_ICONINFORMATION | MB_OKCANCEL) : MB_ICONWARNING;
  // A question that cannot be shown counts as declined, so nothing is changed without consent. A
  // warning that cannot be shown is reported as an error.
  if (!built || !Box(window, text, style, &answer)) return question ? cancelled : WORD(CFL_ERROR);
  if (question) return answer == IDOK ? WORD(CFL_GO_ON) : cancelled;
  return kind == 7 ? CFL_CANCEL : CFL_REFUSED;
}

// Informs after the fact: the return is CFL_CHANGED whether or not the box could be shown. Of the
// listed rules only those of kind CFL_KIND_AUTO contribute lines.
WORD cfl_ShowAutoChanged(HWND window, const cfl_Context* ctx, const cfl_Result* r) {
  if (!ctx || !r) return CFL_ERROR;
  INT units[2];
  if (!Units(window, units)) return CFL_CHANGED;  // no session: no box
  Text lines = ValueLines(ctx, r->rules1, r->rules1Count, 7, CFL_KIND_AUTO, nullptr, units), text;
  int answer = 0;
  if (Format(CFL_MSG_AUTO, {fmt_Arg(lines.c_str())}, &text)) Box(window, text, MB_ICONINFORMATION, &answer);
  return CFL_CHANGED;
}

WORD cfl_ConfirmChangedItems(HWND window, DddDatabase* db, DrvDevmode* dm, DrvPrinterData* pd, const WORD* ids,
                             WORD count) {
  if (!db || !dm) return CFL_ERROR;
  cfl_Context ctx{db, dm, pd};
  bool failed = false;
  INT units[2];
  bool session = Units(window, units);
  // Without a session the lines are still built, with null units, to learn whether there is
  // anything to ask. An empty list is accepted with 0; otherwise the box fails for lack of unit
  // flags and the result is 8.
  Text lines = ids ? OptionLines(&ctx, ids, count, session ? units : nullptr, &failed) : Text(), text;
  if (failed) return 8;  // the question cannot be asked: not accepted
  if (lines.empty()) return 0;
  int answer = 0;
  if (!Format(CFL_MSG_CONFIRM, {fmt_Arg(lines.c_str())}, &text) ||
      !Box(window, text, MB_ICONINFORMATION | MB_OKCANCEL, &answer))
    return 8;
  return answer == IDOK ? 0 : 8;
}

WORD cfl_ShowRangeMessage(HWND window, const cfl_Context* ctx, DDMID option, const CflLimitData* limit) {
  if (!ctx || !limit) return CFL_ERROR;
  // Zeroed so that a name or bound that cannot be formatted appears as an empty text and the box
  // is still shown.
  WCHAR name[256] = {}, lo[32] = {}, hi[32] = {};
  // A text set by the range check takes precedence over the option's name. The whole array is
  // copied, terminator included, so it must not be larger than name.
  if (limit->text[0]) std::memcpy(name, limit->text, sizeof limit->text);
  else cfl_FormatItemValue(ctx, option, limit->valueType, nullptr, nullptr, name, 256);
  LONG mn = limit->minimum, mx = limit->maximum;
  // A divisor of 0 is replaced by 1, because cfl_FormatFixed refuses it and would leave the bound
  // blank.
  cfl_FormatFixed(4, &mn, limit->divisor ? limit->divisor : 1, limit->integer, lo, 32);
  cfl_FormatFixed(4, &mx, limit->divisor ? limit->divisor : 1, limit->integer, hi, 32);
  Text text;
  int answer = 0;
  if (!Format(CFL_MSG_RANGE, {fmt_Arg(static_cast<LPCWSTR>(name)), fmt_Arg(static_cast<LPCWSTR>(lo)), fmt_Arg(static_cast<LPCWSTR>(hi))}, &text) ||
      !Box(window, text, MB_ICONWARNING, &answer))
    return CFL_ERROR;
  return CFL_OK;
}

// ---- Applying proposals -----------------------------------------------------------------------------

WORD cfl_ApplyValueList(const cfl_Context* ctx, WORD** changed, WORD* count, WORD n, const cfl_ItemValue* values) {
  if (!ctx || (n && !values)) return CFL_ERROR;
  if (n == 0) return CFL_REFUSED;
  // Byte copies of both blocks, taken before the first write. A null block gives an empty copy and
  // is skipped when restoring.
  std::vector<BYTE> dm(reinterpret_cast<BYTE*>(ctx->dm), reinterpret_cast<BYTE*>(ctx->dm) + (ctx->dm ? sizeof(DrvDevmode) : 0));
  std::vector<BYTE> pd(reinterpret_cast<BYTE*>(ctx->pd), reinterpret_cast<BYTE*>(ctx->pd) + (ctx->pd ? sizeof(DrvPrinterData) : 0));
  for (WORD i = 0; i < n; ++i) {
    WORD st = cfl_SetItemValue(ctx, &values[i]);
    if (st != CFL_OK) {
      if (ctx->dm) std::memcpy(ctx->dm, dm.data(), dm.size());
      if (ctx->pd) std::memcpy(ctx->pd, pd.data(), pd.size());
      // The status of the failed write is passed on, so the caller can tell the reasons apart;
      // earlier values of the list are already undone.
      return st;
    }
  }
  // Ids are recorded only after every value has been written, so a failed list leaves *changed as
  // it was.
  if (changed && count)
    for (WORD i = 0; i < n; ++i) cfl_AddIdToList(values[i].option, CFL_CHANGED_INLINE, changed, count);
  return CFL_CHANGED;
}

WORD cfl_ApplyRuleRecords(INT ruleType7, const cfl_Context* ctx, WORD** changed, WORD* count, WORD n,
                          const WORD* rules) {
  if (!ctx || !ctx->db || (n && !rules)) return CFL_ERROR;
  // cfl_ApplyRecordValues undoes just its own record on failure. This copy spans all rules, so a
  // failure in the third also takes back what the first two wrote.
  std::vector<BYTE> dm(reinterpret_cast<BYTE*>(ctx->dm), reinterpret_cast<BYTE*>(ctx->dm) + (ctx->dm ? sizeof(DrvDevmode) : 0));
  std::vector<BYTE> pd(reinterpret_cast<BYTE*>(ctx->pd), reinterpret_cast<BYTE*>(ctx->pd) + (ctx->pd ? sizeof(DrvPrinterData) : 0));
  bool any = false;
  for (WORD i = 0; i < n; ++i) {
    DddRecord* rule = nullptr;
    WORD st = ddd_ReadRecordById(DDD_READ_FULL, &ctx->db->model, &ctx->db->base, ruleType7 ? 7 : 8, rules[i], 0, &rule) ==
                      DDD_OK && rule
                  ? cfl_ApplyRecordValues(ctx, rule, changed, count)
                  : WORD(CFL_ERROR);
    // Released before the status is examined, so that the early return below does not leak the
    // record.
    if (rule) ddd_FreeRecord(&rule, -1);
    // CFL_REFUSED means a rule without values; it is passed over and does not stop the rest. When
    // no rule wrote anything the overall result is CFL_REFUSED too.
    if (st == CFL_CHANGED) any = true;
    else if (st != CFL_REFUSED) {
      if (ctx->dm) std::memcpy(ctx->dm, dm.data(), dm.size());
      if (ctx->pd) std::memcpy(ctx->pd, pd.data(), pd.size());
      return CFL_ERROR;
    }
  }
  return any ? CFL_CHANGED : CFL_REFUSED;
}

/*
 * Builds the PJL text that opens a print job from the printer model's job-attribute records and
 * the job's settings. pjl_WriteJobHeader sets up a Writer and runs Body, which writes the exit
 * sequence and comment lines, then takes the records in order: Select decides whether a record
 * applies, and RecordRule or Expand writes its text. Output goes into a buffer of fixed room, and
 * a negative code passes up through TRYW and ends the run. pjl_BuildHeaderBlock packs one or more
 * such headers, with the offsets of their blank placeholders, into one block that
 * pjl_GetBlockHeader checks and reads back. Text from settings, names and the helper library
 * passes pjl_FilterLineBytes so that it cannot end a line or a quoted value early.
 */
#include "driver/common/pjl_JobHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fax_Destinations.h"
#include "driver/common/item_Model.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/wininfo.h"
#include "platform/winspool_data.h"
#include "platform/wintime.h"

namespace {

using std::u16string;

constexpr char16_t kJobAttr[] = u"@PJL SET JOBATTR=";
constexpr char16_t kJobMode[] = u"@PJL JOB MODE=";
constexpr WORD kTypeText = 6;

bool Bit(DWORD word, int n) { return (word >> n) & 1u; }

// The cast through unsigned char keeps a byte above 0x7F from being sign-extended into a wrong
// UTF-16 unit.
u16string Narrow(const char* s) {
  u16string r;
  while (*s) r += static_cast<char16_t>(static_cast<unsigned char>(*s++));
  return r;
}

// Wide text -> bytes of the mode; false when it cannot be converted.
bool ToBytes(INT mode, LPCWSTR text, std::string* out) {
  out->clear();
  if (!text || !*text) return true;
  LPSTR s = mode == PJL_MODE_UTF8 ? sys_WideToUtf8Alloc(text, nullptr) : sys_WideToCodePageAlloc(CP_ACP, text);
  if (!s) return false;
  *out = s;
  GlobalFree(s);
  return true;
}

bool AnsiToBytes(INT mode, LPCSTR text, std::string* out) {
  out->clear();
  if (!text || !*text) return true;
  if (mode != PJL_MODE_UTF8) {
    *out = text;
    return true;
  }
  LPSTR s = sys_AnsiToUtf8Alloc(text, nullptr);
  if (!s) return false;
  *out = s;
  GlobalFree(s);
  return true;
}

// Copies the whole text or nothing. The closing zero is added only when there is room left and is
// not counted: 9 bytes into a room of 9 return 9 without a zero, and the next Emit overwrites a
// zero that was written.
INT CopyOut(const std::string& bytes, BYTE* out, INT capacity) {
  if (!out) return PJL_ERR_COPY_NULL;
  if (capacity < 0 || bytes.size() > static_cast<size_t>(capacity)) return PJL_ERR_COPY;
  std::memcpy(out, bytes.data(), bytes.size());
  if (bytes.size() < static_cast<size_t>(capacity)) out[bytes.size()] = 0;
  return static_cast<INT>(bytes.size());
}

// One setting as read. slot holds a number in its low bytes or, for type 6, the address of a
// UTF-16 text whose length in bytes is size.
struct Setting {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
};

// State of one header run. The text so far is out[0] up to out[len]; F is words[0], whose bits
// switch the optional lines on. RecordRule may move len back to undo a line it began.
struct Writer {
  DddImage* model;
  DddImage* base;
  PjlJobContext* ctx;
  BYTE* out;
  DWORD cap;
  DWORD len;
  INT mode;
  DWORD words[2];
  DWORD F;
  bool jobAttr;
  // Record-selection state.
  u16string lastKeyword;
  u16string lastAttrKey;
  // True once a record with the remembered key was used, or was passed over in restricted mode;
  // following records with the same key are then skipped.
  bool applied;
  bool restricted;
  // Helper library, loaded on first use.
  HMODULE helper;
  bool helperTried;
};

INT Emit(Writer& w, const std::string& bytes) {
  INT r = CopyOut(bytes, w.out + w.len, static_cast<INT>(w.cap - w.len));
  if (r > 0) w.len += static_cast<DWORD>(r);
  return r;
}

INT EmitW(Writer& w, const u16string& text) {
  std::string b;
  if (!ToBytes(w.mode, text.c_str(), &b)) return PJL_ERR_CONVERT;
  return Emit(w, b);
}

INT EmitAnsi(Writer& w, const std::string& text) {
  std::string b;
  if (!AnsiToBytes(w.mode, text.c_str(), &b)) return PJL_ERR_CONVERT;
  return Emit(w, b);
}

INT LineEnd(Writer& w) { return Emit(w, "\n"); }

// The filter replaces or drops bytes but does not lengthen the text, so it can work inside the
// string's own storage before the resize.
std::string Filtered(UINT codePage, std::string bytes) {
  bytes.resize(static_cast<size_t>(pjl_FilterLineBytes(codePage, bytes.data(), static_cast<INT>(bytes.size()))));
  return bytes;
}

// ANSI bytes of a wide text; false when it cannot be converted.
bool AnsiOf(LPCWSTR text, std::string* out) {
  out->clear();
  if (!text || !*text) return true;
  LPSTR s = sys_WideToCodePageAlloc(CP_ACP, text);
  if (!s) return false;
  *out = s;
  GlobalFree(s);
  return true;
}

// A value from outside (settings, names, helper texts): filtered as the
// bytes it ends up as, after any cut or conversion.
INT EmitValue(Writer& w, const u16string& text) {
  std::string b;
  if (!ToBytes(w.mode, text.c_str(), &b)) return PJL_ERR_CONVERT;
  return Emit(w, Filtered(pjl_ModeCodePage(w.mode), b));
}

// Filtered twice: first in the ANSI page, where double-byte pairs can still be told apart, then in
// the page of the output, because conversion can produce other characters.
INT EmitAnsiValue(Writer& w, const std::string& ansi) {
  std::string b;
  if (!AnsiToBytes(w.mode, Filtered(CP_ACP, ansi).c_str(), &b)) return PJL_ERR_CONVERT;
  return Emit(w, Filtered(pjl_ModeCodePage(w.mode), b));
}

// Leaves the enclosing function with the negative code. Use it only in functions that return INT,
// and keep resources in objects such as HeldRecord; a plain pointer held at that point would leak.
#define TRYW(x)            \
  do {                     \
    INT r_ = (x);          \
    if (r_ < 0) return r_; \
  } while (0)

// ---- Settings -------------------------------------------------------------------

INT Read(Writer& w, DDMID id, Setting* s, bool devmodeOnly = false) {
  WORD st = dm_GetValue(id, w.ctx->devmode, devmodeOnly ? nullptr : w.ctx->printerData, &s->type, &s->size,
                        &s->slot);
  if (st == 0) return 0;
  return st == 1 ? PJL_ERR_UNKNOWN_ID : PJL_ERR_READ;
}

// The type decides how the slot widens: 0xFFFF is -1 for type 2 but 65535 for type 3. Type 8 takes
// just the low byte.
LONG NumOf(const Setting& s) {
  switch (s.type) {
    case 2: return static_cast<SHORT>(s.slot);
    case 3: return static_cast<WORD>(s.slot);
    case 8: return static_cast<BYTE>(s.slot);
    default: return static_cast<LONG>(static_cast<DWORD>(s.slot));
  }
}

// A setting as a number; `fallback` when it cannot be read or is a text.
LONG Num(Writer& w, DDMID id, LONG fallback = 0, bool devmodeOnly = false) {
  Setting s;
  if (Read(w, id, &s, devmodeOnly) < 0 || s.type == kTypeText || s.type == 9) return fallback;
  return NumOf(s);
}

u16string TextOf(const Setting& s) {
  u16string r;
  // A setting of another type, or a null address, counts as an empty text.
  if (s.type != kTypeText || !s.slot) return r;
  // Texts inside the records may sit at any address.
  const BYTE* p = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(s.slot));
  // Stops at the first zero or after size / 2 characters, whichever comes first, so the stored
  // text needs no terminator.
  for (INT i = 0; i < s.size / 2; ++i) {
    char16_t c;
    std::memcpy(&c, p + 2 * i, 2);
    if (!c) break;
    r += c;
  }
  return r;
}

// On false, out keeps what it held; JobOwner relies on this and goes on with an empty user text.
bool Text(Writer& w, DDMID id, u16string* out) {
  Setting s;
  if (Read(w, id, &s) < 0 || s.type != kTypeText) return false;
  *out = TextOf(s);
  return true;
}

// ---- Helper library ------------------------------------------------------------

FARPROC HelperProc(Writer& w, const char* name) {
  // One attempt per header: after a failed load, later calls return null at once instead of
  // searching the disk again. pjl_WriteJobHeader frees the library when the run ends.
  if (!w.helperTried) {
    w.helperTried = true;
    LPWSTR file = nullptr;
    if (ddd_GetDriverString(w.model, 3, &file) == DDD_OK && file && *file) {
      WCHAR dir[260] = {};
      u16string path;
      // The driver's own directory is tried before the plain file name, which leaves the search to
      // LoadLibraryW.
      if (sys_GetModuleDirectory(dir, sizeof dir)) path = dir;
      path += file;
      w.helper = LoadLibraryW(path.c_str());
      if (!w.helper) w.helper = LoadLibraryW(file);
    }
    ddd_FreeMemory(file);
  }
  return w.helper ? GetProcAddress(w.helper, name) : nullptr;
}

// Writes one helper text (ANSI) in the job's encoding, made safe, wrapped
// in the JOBATTR form. Returns the bytes written.
INT EmitHelperText(Writer& w, const char* text) {
  if (!text) return 0;
  const std::string a = Filtered(CP_ACP, text);
  // Nothing is written for a text that is empty after filtering, so no empty quoted value arises
  // and callers, seeing 0, leave out the line end as well.
  if (a.empty()) return 0;
  INT k = 0, v = 0, q = 0;
  if (w.jobAttr) TRYW(k = EmitW(w, u16string(kJobAttr) + u"\""));
  TRYW(v = EmitAnsiValue(w, a));
  if (w.jobAttr) TRYW(q = Emit(w, "\""));
  return k + v + q;
}

// ---- Condition test -------------------------------------------------------------

template <typename T>
T Operand(const DddTypedValue& v) {
  // Copied rather than cast, since the operand may sit at an odd address; bytes the operand does
  // not supply stay zero.
  T x{};
  std::memcpy(&x, v.value, std::min<size_t>(sizeof x, v.length));
  return x;
}

// The record's operand r stands on the left and the setting v on the right, so op 3 with operand 5
// and setting 3 is true. Ops 7, 8, 10, 11 and 12 act as equality here; a number outside the list
// is an error.
template <typename T>
INT CompareNum(BYTE op, T r, T v, bool* result) {
  switch (op) {
    case 1: case 7: case 8: case 10: case 11: case 12: *result = r == v; return 0;
    case 2: *result = r != v; return 0;
    case 3: *result = r > v; return 0;
    case 4: *result = r >= v; return 0;
    case 5: *result = r < v; return 0;
    case 6: *result = r <= v; return 0;
    default: return PJL_ERR_OPERATOR;
  }
}

INT TestCondition(Writer& w, const DddCondition& c, bool* result) {
  *result = false;
  const DddTypedValue& r = c.operand;
  // A condition without an operand is false, not an error, and its setting is not even read.
  if (!r.value || r.length == 0) return 0;
  Setting s;
  TRYW(Read(w, c.ddmid, &s));
  // A type or size that does not match is an error and ends the whole header, unlike a condition
  // that is merely false.
  if (r.type != s.type) return PJL_ERR_TYPE_MISMATCH;
  auto need = [&](INT bytes) { return s.size == bytes && r.length >= bytes; };
  switch (s.type) {
    case 1: {
      if (!need(4)) return PJL_ERR_SIZE;
      if (c.op != 1 && c.op != 2) return PJL_ERR_BOOL_OPERATOR;
      // Compares truth, not numbers: operand 1 equals a setting of 0xFFFFFFFF.
      bool eq = (Operand<DWORD>(r) != 0) == (static_cast<DWORD>(s.slot) != 0);
      *result = c.op == 1 ? eq : !eq;
      return 0;
    }
    case 2:
      if (!need(2)) return PJL_ERR_SIZE;
      return CompareNum<SHORT>(c.op, Operand<SHORT>(r), static_cast<SHORT>(s.slot), result);
    case 3:
      if (!need(2)) return PJL_ERR_SIZE;
      return CompareNum<WORD>(c.op, Operand<WORD>(r), static_cast<WORD>(s.slot), result);
    case 4: case 10:
      if (!need(4)) return PJL_ERR_SIZE;
      return CompareNum<LONG>(c.op, Operand<LONG>(r), static_cast<LONG>(static_cast<DWORD>(s.slot)), result);
    case 5:
      if (!need(4)) return PJL_ERR_SIZE;
      return CompareNum<DWORD>(c.op, Operand<DWORD>(r), static_cast<DWORD>(s.slot), result);
    case 8:
      if (!need(1)) return PJL_ERR_SIZE;
      return CompareNum<BYTE>(c.op, Operand<BYTE>(r), static_cast<BYTE>(s.slot), result);
    case 6: {
      if (c.op != 1 && c.op != 2) return PJL_ERR_BOOL_OPERATOR;
      u16string a;
      const BYTE* p = static_cast<const BYTE*>(r.value);
      for (WORD i = 0; i < r.length / 2; ++i) {
        char16_t ch;
        std::memcpy(&ch, p + 2 * i, 2);
        if (!ch) break;
        a += ch;
      }
      bool eq = a == TextOf(s);
      *result = c.op == 1 ? eq : !eq;
      return 0;
    }
    default: return PJL_ERR_TYPE;
  }
}

bool Closes(BYTE join) { return join == 3 || join == 4; }

// Evaluates the list left to right. Join 2 ties a condition to the next as alternatives, 3 and 4
// close a group, and other values demand the next one too. For A (join 2), B (join 1), C (join 3):
// if A is true, B is skipped and C is tested; if A and B are both false, the walk jumps past C to
// the next group. An empty list applies.
INT TestConditions(Writer& w, const DddCondList& list, bool* applies) {
  *applies = true;
  if (list.count == 0) return 0;
  INT count = 0;
  WORD i = 0;
  const WORD n = list.count;
  while (i < n) {
    const DddCondition& c = list.items[i];
    bool t = false;
    TRYW(TestCondition(w, c, &t));
    if (t) {
      ++count;
      if (Closes(c.join)) break;
      if (c.join == 2) {
        // One alternative held, so the rest of the chain is passed over. j ends on its last
        // member, the first whose join is not 2; if that one closes the group or the list ends,
        // the result is settled.
        WORD j = static_cast<WORD>(i + 1);
        while (j < n && list.items[j].join == 2) ++j;
        if (j >= n || Closes(list.items[j].join)) break;
        i = static_cast<WORD>(j + 1);
        continue;
      }
      ++i;
      continue;
    }
    if (c.join == 2) {
      ++i;
      continue;
    }
    // This group failed. Its earlier hits are dropped and the search goes on after the condition
    // that closes it, since a later group may still hold.
    count = 0;
    WORD k = i;
    while (k < n && !Closes(list.items[k].join)) ++k;
    i = k < n ? static_cast<WORD>(k + 1) : static_cast<WORD>(i + 1);
  }
  *applies = count > 0;
  return 0;
}

// ---- Selection state -----------------------------------------------------------

struct RecordView {
  u16string keyword;
  bool hasValue;
  u16string value;
  WORD option;
};

// Value text up to and including its first "=", without a leading quote.
bool AttrKeyOf(const u16string& value, u16string* key) {
  size_t eq = value.find(u'=');
  if (eq == u16string::npos) return false;
  *key = value.substr(0, eq + 1);
  if (!key->empty() && (*key)[0] == u'"') key->erase(0, 1);
  return true;
}

// A text of PJL_ATTR_KEY_CHARS or more is not cut but forgotten. Callers then leave applied false,
// so a key that could not be remembered does not suppress later records.
void Store(u16string& slot, const u16string& text, bool* tooLong) {
  if (text.size() >= PJL_ATTR_KEY_CHARS) {
    slot.clear();
    *tooLong = true;
  } else {
    slot = text;
  }
}

// true: go on with the record; false: skip it.
bool SelectionCheck(Writer& w, const RecordView& r, const DddRecord* rec) {
  bool match = false;
  bool forceWrite = false;
  // What counts as the same key depends on the record: an option record compares its whole value,
  // a JOBATTR record without an option its text up to "=", and others their keyword.
  if (w.jobAttr && r.hasValue && r.option) {
    match = r.value == w.lastAttrKey;
  } else if (w.jobAttr && r.hasValue && r.keyword == kJobAttr) {
    u16string key;
    if (!AttrKeyOf(r.value, &key)) forceWrite = true;
    else match = w.lastAttrKey.find(key) != u16string::npos;
  } else {
    match = r.keyword == w.lastKeyword;
  }
  if (forceWrite) return true;
  // Among neighbouring records with one key the first that applies wins. If the second of three
  // alternatives was written, the third is skipped here before its conditions are read.
  if (match && w.applied) return false;
  if (!w.restricted) return true;
  // In restricted mode only records with flag bit 0 go on. For the others the key is stored and
  // marked as applied, so a flagged record that follows with the same key is skipped too.
  WORD flags = 0;
  if (ddd_GetVersionedField(rec, &flags) == DDD_OK && (flags & 1)) return true;
  bool tooLong = false;
  u16string key;
  if (!r.hasValue || !w.jobAttr) Store(w.lastKeyword, r.keyword, &tooLong);
  else if (r.option) Store(w.lastAttrKey, r.value, &tooLong);
  else if (r.keyword == kJobAttr && AttrKeyOf(r.value, &key)) Store(w.lastAttrKey, key, &tooLong);
  else Store(w.lastKeyword, r.keyword, &tooLong);
  w.applied = !tooLong;
  return false;
}

// Remembers the key even when the conditions failed, but with applied false, so the next record
// with the same key still gets its chance. The choice of slot mirrors SelectionCheck; change both
// together.
INT UpdateState(Writer& w, const RecordView& r, bool applies) {
  bool tooLong = false;
  if (!w.jobAttr || !r.hasValue) {
    Store(w.lastKeyword, r.keyword, &tooLong);
  } else if (r.option) {
    Store(w.lastAttrKey, r.value, &tooLong);
  } else if (r.keyword == kJobAttr) {
    u16string key;
    if (!AttrKeyOf(r.value, &key)) return PJL_ERR_ATTR_KEY;
    Store(w.lastAttrKey, key, &tooLong);
  } else {
    Store(w.lastKeyword, r.keyword, &tooLong);
  }
  w.applied = applies && !tooLong;
  return 0;
}

// ---- Option texts ----------------------------------------------------------------

struct FormSize {
  DWORD width;   // tenths of a millimetre
  DWORD length;
};

bool ReadUserForm(Writer& w, WORD code, FormSize* size) {
  WCHAR name[ITEM_CUSTOM_NAME_CHARS] = {};
  if (!w.ctx->printer || !item_GetCustomPaperName(item_CustomPaperSlot(code), name)) return false;
  DWORD needed = 0;
  // The first call only asks for the size needed; a result smaller than the structure means that
  // no such form was found.
  GetFormW(w.ctx->printer, name, 1, nullptr, 0, &needed);
  if (needed < sizeof(FORM_INFO_1W)) return false;
  std::vector<BYTE> buf(needed);
  if (!GetFormW(w.ctx->printer, name, 1, buf.data(), needed, &needed)) return false;
  FORM_INFO_1W info;
  std::memcpy(&info, buf.data(), sizeof info);
  // Form sizes come in thousandths of a millimetre and are rounded to tenths: 215900 becomes 2159.
  size->width = (static_cast<DWORD>(info.Size.cx) + 50) / 100;
  size->length = (static_cast<DWORD>(info.Size.cy) + 50) / 100;
  return true;
}

// Standard codes come from the table; a custom code is looked up as a printer form and written
// with its measurements. A code found in neither place gives PJL_ERR_FAX.
INT PaperText(Writer& w, DDMID opt, u16string* text) {
  static const struct {
    WORD code;
    const char16_t* text;
  } kPapers[] = {{8, u"A3"},          {9, u"A4"},          {11, u"A5"},         {70, u"A6"},
                 {12, u"B4"},          {13, u"B5"},         {1, u"INCH85_11"},   {14, u"INCH85_13"},
                 {5, u"INCH85_14"},    {3, u"INCH11_17"},   {6, u"INCH55_85"},   {259, u"INCH8_10"},
                 {260, u"INCH12_18"},  {261, u"SRA3"},      {257, u"8KAI"},      {258, u"16KAI"},
                 {43, u"HAGAKI"}};
  Setting s;
  TRYW(Read(w, opt, &s));
  const WORD code = static_cast<WORD>(s.slot);
  if (!item_IsCustomPaperCode(code)) {
    for (const auto& p : kPapers)
      if (p.code == code) {
        *text = p.text;
        return 0;
      }
    return PJL_ERR_FAX;
  }
  FormSize f;
  if (!ReadUserForm(w, code, &f)) return PJL_ERR_FAX;
  // Setting 409 tells which setting holds the direction: 4 selects 412 and 264 selects 413. Other
  // values, or an unreadable 409, end in an error.
  const LONG where = Num(w, 409, -1);
  DDMID orientId = where == 4 ? 412 : where == 264 ? 413 : 0;
  if (!orientId) return PJL_ERR_FAX;
  Setting o;
  if (Read(w, orientId, &o) < 0) return PJL_ERR_FAX;
  // Tenths to whole millimetres, rounded: 2159 gives 216. A form of 2100 by 2970 becomes
  // UNFIXED:210:297 when the direction is 2 and UNFIXED:297:210 otherwise.
  const unsigned wm = (f.width + 5) / 10, hm = (f.length + 5) / 10;
  char b[48];
  if (NumOf(o) == 2) std::snprintf(b, sizeof b, "UNFIXED:%hu:%hu", (unsigned short)wm, (unsigned short)hm);
  else std::snprintf(b, sizeof b, "UNFIXED:%hu:%hu", (unsigned short)hm, (unsigned short)wm);
  *text = Narrow(b);
  return 0;
}

INT FeedEdgeText(Writer& w, u16string* text) {
  // Setting 438 with value 2 starts as LEF. A custom form wider than it is long swaps the answer:
  // 2970 by 2100 with value 2 gives SEF.
  bool e = Num(w, 438) == 2;
  if (item_IsCustomPaperCode(w.ctx->customPaper)) {
    FormSize f;
    if (!ReadUserForm(w, w.ctx->customPaper, &f)) return PJL_ERR_FAX;
    if (f.width > f.length) e = !e;
  }
  *text = e ? u"LEF" : u"SEF";
  return 0;
}

// The name rule over ANSI bytes: single bytes 0x20-0x7E / 0xA1-0xDF and,
// when allowed, double-byte characters 0x8140-0xFCFC, that is a lead byte
// of the code page with one of its trail bytes; not blank only. A byte
// pair that is no character of the code page (in 1252 every pair) fails.
bool PassesNameRule(const std::string& a, bool allowDouble) {
  bool blankOnly = true;
  for (size_t i = 0; i < a.size(); ++i) {
    const BYTE b = static_cast<BYTE>(a[i]);
    if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) {
      if (b != 0x20) blankOnly = false;
      continue;
    }
    if (!allowDouble || i + 1 >= a.size() || !IsDBCSLeadByte(b) || !pjl_IsTrailByte(GetACP(), a[i + 1]))
      return false;
    const unsigned pair = (b << 8) | static_cast<BYTE>(a[i + 1]);
    if (pair < 0x8140 || pair > 0xFCFC) return false;
    // The pair 0x8140 counts as a blank just as 0x20 does. Empty text fails the rule as well,
    // since nothing clears blankOnly.
    if (pair != 0x8140) blankOnly = false;
    ++i;
  }
  return !blankOnly;
}

// Cut to at most max bytes without splitting a double-byte character.
void CutAnsi(std::string* a, size_t max, bool doubleBytes) {
  if (a->size() <= max) return;
  size_t i = 0;
  while (i < a->size()) {
    const BYTE b = static_cast<BYTE>((*a)[i]);
    const bool two = doubleBytes && IsDBCSLeadByte(b);
    const size_t step = two ? 2 : 1;
    // Stops before a character that would cross the limit. With max 24 and a two-byte character
    // starting at offset 23, the text is cut to 23 bytes.
    if (i + step > max) break;
    i += step;
  }
  a->resize(i);
}

// Returns 0, meaning no line, for a name that is missing, cannot be converted or breaks the name
// rule. With feature bit 1, double-byte names pass and are cut to 24 bytes; without it, a name of
// 13 bytes or more is left out rather than cut.
INT DocNameText(Writer& w, const u16string& keyword) {
  if (!w.ctx->documentName) return 0;
  const bool dbl = Bit(w.F, 1);
  std::string a;
  if (!AnsiOf(w.ctx->documentName, &a)) return 0;
  a = Filtered(CP_ACP, a);
  if (!PassesNameRule(a, dbl)) return 0;
  if (dbl) CutAnsi(&a, 24, true);
  else if (a.size() > 12) return 0;
  INT k = 0, v = 0;
  TRYW(k = EmitW(w, keyword));
  TRYW(v = EmitAnsiValue(w, a));
  return k + v;
}

// One byte outside the accepted set replaces the whole name by UnknownUser; a partly cleaned name
// could be taken for another user. Blank names fare the same, and long ones stop at 255 bytes on a
// whole character.
std::string FilteredUserName(const u16string& name) {
  const std::string unknown = "UnknownUser";
  LPSTR s = sys_WideToCodePageAlloc(CP_ACP, name.c_str());
  if (!s) return unknown;
  std::string a = s;
  GlobalFree(s);
  std::string r;
  bool blankOnly = true;
  for (size_t i = 0; i < a.size();) {
    const BYTE b = static_cast<BYTE>(a[i]);
    if (IsDBCSLeadByte(b) && i + 1 < a.size()) {
      const BYTE t = static_cast<BYTE>(a[i + 1]);
      if (b < 0x81 || b > 0xFC || !pjl_IsTrailByte(GetACP(), t) || t > 0xFC) return unknown;
      if (r.size() + 2 > 255) break;
      if (!(b == 0x81 && t == 0x40)) blankOnly = false;
      r.append(a, i, 2);
      i += 2;
      continue;
    }
    // The double quote would end a quoted value: outside the accepted set.
    if (!((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) || b == '"') return unknown;
    if (r.size() + 1 > 255) break;
    if (b != ' ') blankOnly = false;
    r += static_cast<char>(b);
    ++i;
  }
  return blankOnly ? unknown : r;
}

INT NumberList(Writer& w, u16string* text) {
  std::vector<SHORT> v;
  for (DDMID id = 1834; id <= 1853; ++id) {
    Setting s;
    if (Read(w, id, &s) < 0) continue;
    SHORT x = static_cast<SHORT>(NumOf(s));
    if (x >= 2 && x <= 9998) v.push_back(x);
  }
  // Sorting comes first because std::unique removes only equal neighbours. Settings 7, 3, 7 and 1
  // give "3:7": 1 is below the range and the second 7 is dropped.
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  std::string r;
  for (size_t i = 0; i < v.size(); ++i) {
    char b[16];
    std::snprintf(b, sizeof b, i ? ":%hu" : "%hu", (unsigned short)v[i]);
    r += b;
  }
  *text = Narrow(r.c_str());
  return 0;
}

// Turns the hour and minute of settings 451 and 452 into the next such moment. It returns false
// when Windows rejects the time, and OptionRule then writes no line.
bool DelayedTime(Writer& w, u16string* text) {
  const LONG hour = Num(w, 451), minute = Num(w, 452);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  SYSTEMTIME at = now;
  at.wHour = static_cast<WORD>(hour);
  at.wMinute = static_cast<WORD>(minute);
  at.wSecond = 0;
  at.wMilliseconds = 0;
  FILETIME ft{};
  if (!SystemTimeToFileTime(&at, &ft)) return false;
  // Compares as hhmm numbers. At 14:30 a setting of 9:15 gives 915 < 1430 and means tomorrow; the
  // current minute itself stays today.
  if (hour * 100 + minute < now.wHour * 100 + now.wMinute) {
    ULONGLONG t = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // One day in FILETIME units of 100 ns. Adding it there and converting back carries over the
    // ends of months and years.
    t += 864000000000ull;
    ft.dwLowDateTime = static_cast<DWORD>(t);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    if (!FileTimeToSystemTime(&ft, &at)) return false;
  }
  char b[32];
  std::snprintf(b, sizeof b, "%04d:%02d:%02d:%02d:%02d", at.wYear, at.wMonth, at.wDay, at.wHour, at.wMinute);
  *text = Narrow(b);
  return true;
}

// Writes the keyword followed by the setting in the form its type calls for. The size is checked
// against the type before a number is printed.
INT PlainValue(Writer& w, const u16string& keyword, DDMID opt) {
  Setting s;
  TRYW(Read(w, opt, &s));
  if (s.type < 1 || s.type > 10 || s.type == 9) return PJL_ERR_NO_TEXT_FORM;
  char b[32] = {};
  u16string value;
  switch (s.type) {
    case 1: if (s.size != 4) return PJL_ERR_SIZE; value = static_cast<DWORD>(s.slot) == 1 ? u"ON" : u"OFF"; break;
    case 2: if (s.size != 2) return PJL_ERR_SIZE; std::snprintf(b, sizeof b, "%hd", (short)s.slot); break;
    case 3: if (s.size != 2) return PJL_ERR_SIZE; std::snprintf(b, sizeof b, "%hu", (unsigned short)s.slot); break;
    case 4: case 10:
      if (s.size != 4) return PJL_ERR_SIZE;
      std::snprintf(b, sizeof b, "%ld", (long)(LONG)(DWORD)s.slot);
      break;
    case 5: if (s.size != 4) return PJL_ERR_SIZE; std::snprintf(b, sizeof b, "%lu", (unsigned long)(DWORD)s.slot); break;
    case 6: {
      INT k = 0, v = 0;
      // Keyword and text go out separately so that the filter sees just the text; it would turn
      // the opening quote in the keyword into a blank.
      TRYW(k = EmitW(w, keyword));
      TRYW(v = EmitValue(w, TextOf(s)));
      return k + v;
    }
    case 8: if (s.size != 1) return PJL_ERR_SIZE; std::snprintf(b, sizeof b, "%hd", (short)(BYTE)s.slot); break;
    case 7: {
      INT k = 0;
      TRYW(k = EmitW(w, keyword));
      return PJL_ERR_TYPE;
    }
    default: return PJL_ERR_NO_TEXT_FORM;
  }
  if (b[0]) value = Narrow(b);
  return EmitW(w, keyword + value);
}

// Writes the keyword and the value of one option, with special rules for some ids and PlainValue
// for the rest. A result of 0 means that no line is wanted; callers use it to leave out the line
// end or to undo the line.
INT OptionRule(Writer& w, const u16string& keyword, DDMID opt) {
  u16string text;
  switch (opt) {
    case 12: {
      // The fallback of -1 keeps an unreadable 4099 or 4123 from passing as 0. If the whole test
      // fails, the setting's own value is written.
      if (Bit(w.F, 16) && Bit(w.F, 17) && Num(w, 4099, -1) == 0 && Num(w, 4123, -1) == 0 &&
          static_cast<DWORD>(Num(w, 8205)) >= 0x01010903u && Num(w, 18) == 1)
        return EmitW(w, keyword + u"1");
      return PlainValue(w, keyword, opt);
    }
    case 329: {
      // The fallback 1 means that an unreadable setting 1321 leaves the line out.
      if (Num(w, 1321, 1) != 0 || !Text(w, 329, &text)) return 0;
      std::string a;
      if (!AnsiOf(text.c_str(), &a)) return PJL_ERR_CONVERT;
      a = Filtered(CP_ACP, a);
      // The four pages named are the double-byte ones, where the cut at 48 bytes must not split a
      // character.
      CutAnsi(&a, 48, GetACP() == 932 || GetACP() == 936 || GetACP() == 949 || GetACP() == 950);
      if (a.empty()) return 0;
      INT k = 0, v = 0;
      TRYW(k = EmitW(w, keyword));
      TRYW(v = EmitAnsiValue(w, a));
      LPCWSTR empty = u"";
      item_SetValue(329, w.ctx->devmode, w.ctx->printerData, -1, kTypeText, &empty);
      return k + v;
    }
    case 410: case 411:
      TRYW(PaperText(w, opt, &text));
      return EmitW(w, keyword + text);
    case 412: case 438:
      TRYW(FeedEdgeText(w, &text));
      return EmitW(w, keyword + text);
    case 435: {
      Setting s;
      TRYW(Read(w, opt, &s));
      text = TextOf(s);
      // Drops leading zeros: "00120" gives "120". A text of zeros only gives the keyword with an
      // empty value.
      size_t z = text.find_first_not_of(u'0');
      INT k = 0, v = 0;
      TRYW(k = EmitW(w, keyword));
      TRYW(v = EmitValue(w, z == u16string::npos ? u16string() : text.substr(z)));
      return k + v;
    }
    case 1831: {
      // Setting 335 picks the source of the text: 0 takes setting 1831 itself, 1 the document
      // name. Another value or an unreadable 335 is an error.
      const LONG mode = Num(w, 335, -1);
      if (mode == 0) {
        Setting s;
        if (Read(w, opt, &s) < 0 || s.type != kTypeText) return PJL_ERR_FAX;
        return PlainValue(w, keyword, opt);
      }
      if (mode == 1) return DocNameText(w, keyword);
      return PJL_ERR_DOCNAME_MODE;
    }
    case 1834:
      TRYW(NumberList(w, &text));
      return text.empty() ? 0 : EmitW(w, keyword + text);
    case 8193: {
      WCHAR name[PJL_USER_NAME_CHARS + 1] = {};
      DWORD size = PJL_USER_NAME_CHARS + 1;
      if (!sys_GetJobOwnerName(w.ctx->jobOwner, name, &size)) name[0] = 0;
      // A failed lookup and an empty name both fall back to the constant, so FilteredUserName gets
      // some text to check.
      std::string a = FilteredUserName(*name ? u16string(name) : u16string(PJL_UNKNOWN_USER));
      INT k = 0, v = 0;
      TRYW(k = EmitW(w, keyword));
      TRYW(v = EmitAnsiValue(w, a));
      return k + v;
    }
    case 8201: return 0;
    case 0x8010:
      if (!DelayedTime(w, &text)) return 0;
      return EmitW(w, keyword + text);
    case 0x9026: return DocNameText(w, keyword);
    case 1800:
      if (ddd_GetModelClass(w.model) == 2) {
        // On model class 2 the value 1 is replaced by a time of day: 9 in setting 1801 and 5 in
        // 1802 give "09:05".
        if (Num(w, 1800) == 1) {
          char b[16];
          std::snprintf(b, sizeof b, "%02d:%02d", (int)Num(w, 1801), (int)Num(w, 1802));
          return EmitW(w, keyword + Narrow(b));
        }
      }
      return PlainValue(w, keyword, opt);
    default: return PlainValue(w, keyword, opt);
  }
}

INT RecordRule(Writer& w, const RecordView& r) {
  // A record without an option is fixed text: keyword and value go out as they stand, and a
  // missing value is an error.
  if (!r.option) {
    if (!r.hasValue) return PJL_ERR_NO_VALUE;
    return EmitW(w, r.keyword + r.value);
  }
  if (!w.jobAttr) return OptionRule(w, r.keyword, r.option);
  // The job-attribute form opens a quote before the option is known to yield anything, so the
  // start is kept to undo the line. Value "@N=" with setting 5 gives @PJL SET JOBATTR="@N=5" when
  // the keyword is the JOBATTR one.
  const DWORD mark = w.len;
  bool quoted = true;
  u16string key = r.keyword + u"\"" + r.value;
  // With no value text in the record, the setting's type decides on the quotes: texts get them and
  // numbers do not.
  if (!r.hasValue) {
    Setting s;
    if (Read(w, r.option, &s) < 0) return 0;
    quoted = s.type == kTypeText;
    key = quoted ? r.keyword + u"\"" : r.keyword;
  }
  INT n = OptionRule(w, key, r.option);
  if (n > 0 && quoted) {
    INT q = Emit(w, "\"");
    n = q < 0 ? q : n + q;
  }
  // Nothing written and an error end alike here: the line is taken back and 0 returned, so a
  // failing option costs its own line, not the header. In the plain form above, errors do reach
  // the caller.
  if (n <= 0) {
    w.len = mark;
    if (mark < w.cap) w.out[mark] = 0;
    return 0;
  }
  return n;
}

// ---- Expansion record ------------------------------------------------------------

LONG SourceCode(Writer& w) {
  const LONG a = Num(w, 265), b = Num(w, 13);
  // Bit 4 picks the setting to trust first. With it, 13 counts unless it is 15; without it, 265
  // counts unless it is 258. The other setting then steps in.
  LONG src = Bit(w.F, 4) ? (b == 15 ? a : b) : (a == 258 ? b : a);
  // Sources 4 and 260 are refined by setting 388 and give 8, 9 or 10. The others go through the
  // table, and 11 stands for no match.
  if (src == 4 || src == 260) {
    switch (Num(w, 388)) {
      case 3: return 9;
      case 1: case 2: case 7: case 8: return 10;
      default: return 8;
    }
  }
  static const LONG kMap[][2] = {{7, 0}, {1, 1}, {3, 2}, {265, 3}, {266, 4}, {267, 5}, {2, 6}, {257, 7}};
  for (const auto& m : kMap)
    if (m[0] == src) return m[1];
  return 11;
}

// Writes the owner text supplied by the helper library. Setting 5163 decides which settings are
// read, K chooses between the two helper calls, and D, P and S are the arguments passed on. A
// missing or failing helper is an error, while a K outside the known values can give 0 and no
// line.
INT JobOwner(Writer& w) {
  const LONG A = Num(w, 5163);
  const LONG K = Num(w, A == 0 ? 5127 : 5178);
  bool haveU = false;
  u16string U;
  if (Bit(w.F, 25) && Num(w, A == 0 ? 5164 : 5165) == 1) {
    haveU = true;
    if (Num(w, 5183) == 1) U = PJL_UNKNOWN_USER;
    else Text(w, 5174, &U);
  }
  INT D = 0, P = 0, S = 0;
  if (Bit(w.F, 2) || Bit(w.F, 3)) {
    D = Bit(w.F, 21) ? 5 : 1;
  } else {
    P = Num(w, 295);
    // A value of 1 is refined by setting 321: with 1 it becomes 100, with 2 it becomes 2. Other
    // values pass unchanged.
    if (P == 1 && Num(w, 321) == 1) P = 100;
    else if (P == 1 && Num(w, 321) == 2) P = 2;
    S = SourceCode(w);
    if (K == 0 || K == 1 || K == 5 || K == 7) D = 3;
    else if (K == 3 || K == 4 || K == 6) D = 4;
    else return 0;
  }
  char text[48] = {};
  DWORD size = 47, extra = 0;
  auto fromInput = [&](const u16string& user) -> INT {
    auto fn = reinterpret_cast<DH_OwnerFromInputFn>(reinterpret_cast<void*>(HelperProc(w, DH_OWNER_FROM_INPUT)));
    if (!fn) return PJL_ERR_HELPER;
    LPSTR ansi = nullptr;
    INT len = 0;
    if (!sys_WideToAnsiAlloc(user.c_str(), &ansi, &len)) return PJL_ERR_CONVERT;
    // The filter may shorten the text and writes no terminator, so the zero is set at the new
    // length.
    ansi[pjl_FilterLineBytes(CP_ACP, ansi, len)] = 0;
    BOOL ok = fn(D, ansi, P, S, text, &size, &extra);
    GlobalFree(ansi);
    return ok ? 0 : PJL_ERR_HELPER;
  };
  // A user text fixed by the settings takes precedence over K, which otherwise selects the call.
  if (haveU) {
    TRYW(fromInput(U));
  } else if (K == 0 || K == 3) {
    auto fn = reinterpret_cast<DH_OwnerFromUserHostFn>(
        reinterpret_cast<void*>(HelperProc(w, DH_OWNER_FROM_USER_HOST)));
    if (!fn || !fn(D, P, S, text, &size, &extra)) return PJL_ERR_HELPER;
  } else if (K == 1 || (K >= 4 && K <= 7)) {
    u16string user;
    Text(w, A != 0 ? 5150 : 5121, &user);
    TRYW(fromInput(user));
  } else {
    return 0;
  }
  // The helper is offered 47 of the 48 bytes; the last is forced to zero so that the text ends
  // inside the array whatever the helper wrote.
  text[47] = 0;
  return EmitHelperText(w, text);
}

INT HelperAttributes(Writer& w) {
  if (Bit(w.F, 2)) {
    LONG code = -1;
    // The code comes from setting 321 first, with 296 to refine value 1. Only if that gives none
    // is 295 consulted, so 321 at 2 yields code 1 whatever 295 holds.
    const LONG layout = Num(w, 321);
    if (layout == 2) code = 1;
    else if (layout == 1) {
      switch (Num(w, 296)) {
        case 0x0202: code = 8; break;
        case 0x0303: code = 10; break;
        case 0x0404: code = 11; break;
      }
    }
    if (code < 0) {
      switch (Num(w, 295)) {
        case 1: code = 0; break;
        case 2: code = 1; break;
        case 4: code = 2; break;
        case 8: code = 4; break;
        case 16: code = 6; break;
        case 32: code = 12; break;
      }
    }
    if (code >= 0) {
      auto fn = reinterpret_cast<DH_NupFn>(reinterpret_cast<void*>(HelperProc(w, DH_NUP)));
      char text[19] = {};
      DWORD size = 18, extra = 0;
      if (!fn || !fn(code, text, &size, &extra)) return PJL_ERR_HELPER;
      text[18] = 0;
      TRYW(EmitHelperText(w, text));
    }
    TRYW(LineEnd(w));
  }
  if (Bit(w.F, 3)) {
    auto fn = reinterpret_cast<DH_HostAddressFn>(reinterpret_cast<void*>(HelperProc(w, DH_HOST_ADDRESS)));
    char text[29] = {};
    DWORD size = 28, extra = 0;
    // This line is optional: if the function is missing or fails, it is left out, whereas the
    // calls for bits 2 and 21 end the header with PJL_ERR_HELPER.
    if (fn && fn(text, &size, &extra)) {
      text[28] = 0;
      INT n = 0;
      TRYW(n = EmitHelperText(w, text));
      if (n > 0) TRYW(LineEnd(w));
    }
  }
  {
    INT n = 0;
    TRYW(n = JobOwner(w));
    if (n > 0) TRYW(LineEnd(w));
  }
  if (Bit(w.F, 21)) {
    auto fn = reinterpret_cast<DH_HostNameExFn>(reinterpret_cast<void*>(HelperProc(w, DH_HOST_NAME_EX)));
    char text[48] = {};
    DWORD size = 47, extra = 0;
    if (!fn || !fn(32, text, &size, 0, &extra)) return PJL_ERR_HELPER;
    text[47] = 0;
    INT n = 0;
    TRYW(n = EmitHelperText(w, text));
    if (n > 0) TRYW(LineEnd(w));
  }
  return 0;
}

// Writes what a record whose keyword starts with "%" stands for: the @BKTP line or its
// placeholder, the helper library's lines and, for model class 2 with a fax range, the
// destinations.
INT Expand(Writer& w) {
  if (Num(w, 321, 0, true) == 2 && Bit(w.F, 26) && Num(w, 446) == 1 && Num(w, 1328) == 1) {
    const DWORD before = w.len;
    u16string t;
    if (w.ctx->bktpValue) {
      char b[24];
      std::snprintf(b, sizeof b, "@BKTP=%d", w.ctx->bktpValue);
      t = Narrow(b);
      if (w.jobAttr) t = u16string(kJobAttr) + u"\"" + t + u"\"";
    } else {
      // Blanks keep room for a value known later. In the job-attribute form the final text takes
      // at most 17 + 2 + 6 + 5 = 30 bytes of the 38; in the plain form 6 + 5 = 11 of the 20.
      t.assign(w.jobAttr ? 38 : 20, u' ');
    }
    INT n = 0;
    TRYW(n = EmitW(w, t));
    if (n > 0) {
      // Offset 0 means that nothing is left to patch. It cannot clash with a real position,
      // because the exit sequence already stands at the start of the header.
      w.ctx->bktpOffset = w.ctx->bktpValue ? 0 : before;
      TRYW(LineEnd(w));
    }
  }
  TRYW(HelperAttributes(w));
  if (ddd_GetModelClass(w.model) == 2 && w.ctx->faxRange) {
    // Writes straight into the remaining room without going through Emit, so len has to be
    // advanced here.
    INT n = pjl_WriteFaxDestinations(w.ctx, w.model, w.base, w.mode, w.out + w.len, static_cast<INT>(w.cap - w.len));
    if (n < 0) return n;
    w.len += static_cast<DWORD>(n);
  }
  return 0;
}

// ---- Records ----------------------------------------------------------------------

struct HeldRecord {
  // The destructor frees the record when TRYW leaves early. On the normal path Release does so
  // instead, because a destructor could not report PJL_ERR_RECORD.
  DddRecord* rec = nullptr;
  ~HeldRecord() {
    if (rec) ddd_FreeRecord(&rec, -1);
  }
  INT Release() {
    if (!rec) return 0;
    return ddd_FreeRecord(&rec, -1) == DDD_OK ? 0 : PJL_ERR_RECORD;
  }
};

// Reads record n: 1 read, 0 no such record, or an error.
INT ReadRecord(Writer& w, WORD n, HeldRecord* held, RecordView* view) {
  WORD st = ddd_ReadRecordAt(DDD_READ_FULL, w.model, w.base, ddd_fmt::kRecJobAttr, n, &held->rec);
  if (st == DDD_NOT_FOUND) return 0;
  if (st != DDD_OK || !held->rec) return PJL_ERR_RECORD;
  LPCWSTR kw = nullptr, val = nullptr;
  ddd_GetJobAttrText(held->rec, &kw);
  ddd_GetJobAttrText2(held->rec, &val);
  if (!kw || !*kw) return PJL_ERR_NO_KEYWORD;
  view->keyword = kw;
  // A missing value and an empty one are kept apart, since RecordRule and the selection treat a
  // record without a value differently.
  view->hasValue = val != nullptr;
  view->value = val ? val : u"";
  view->option = held->rec->u.jobAttr.ddmid;
  return 1;
}

// Selection and conditions: 1 the record applies, 0 skipped, or an error.
INT Select(Writer& w, const HeldRecord& held, const RecordView& view) {
  if (!SelectionCheck(w, view, held.rec)) return 0;
  bool applies = false;
  // The order matters: UpdateState needs the outcome, and it runs even when the record does not
  // apply so that the next record is compared with this key.
  TRYW(TestConditions(w, held.rec->u.jobAttr.joined, &applies));
  TRYW(UpdateState(w, view, applies));
  return applies ? 1 : 0;
}

// Finds the first applying JOB MODE record, writes its line and reports its number so that Body
// can skip it. Finding none is an error. The walk runs Select on the records it passes, so it also
// moves the selection state Body goes on with.
INT JobModeRecord(Writer& w, WORD* which) {
  // The counter is wider than a record number: a WORD would wrap from 0xFFFF to 0, and the loop
  // condition would stay true.
  for (DWORD n = 1; n <= 0xFFFF; ++n) {
    HeldRecord held;
    RecordView view;
    INT got = 0;
    TRYW(got = ReadRecord(w, static_cast<WORD>(n), &held, &view));
    if (got == 0) break;
    INT sel = 0;
    TRYW(sel = Select(w, held, view));
    if (sel && view.keyword == kJobMode) {
      TRYW(RecordRule(w, view));
      TRYW(held.Release());
      *which = static_cast<WORD>(n);
      return LineEnd(w);
    }
    TRYW(held.Release());
  }
  return PJL_ERR_FAX;
}

INT Body(Writer& w) {
  TRYW(Emit(w, std::string("\x1b%-12345X")));
  // 0 matches no record, because numbering starts at 1; outside UTF-8 mode the loop below
  // therefore skips none.
  WORD jobModeRecord = 0;
  if (w.mode == PJL_MODE_UTF8) {
    TRYW(JobModeRecord(w, &jobModeRecord));
    // The codeset line has to come before the document name, which is written in UTF-8 in this
    // mode.
    TRYW(EmitW(w, u"@PJL SET STRINGCODESET=UTF8"));
    TRYW(LineEnd(w));
  }
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char b[64];
  std::snprintf(b, sizeof b, "@PJL COMMENT DATE=%02d/%02d/%04d\n", t.wMonth, t.wDay, t.wYear);
  TRYW(EmitAnsi(w, b));
  std::snprintf(b, sizeof b, "@PJL COMMENT TIME=%02d:%02d:%02d\n", t.wHour, t.wMinute, t.wSecond);
  TRYW(EmitAnsi(w, b));
  // The rule decides whether there is a line; the filter still has the last
  // word over the bytes (a double quote, or in UTF-8 a separator the ANSI
  // page cannot show).
  std::string ansiName;
  if (w.ctx->documentName && AnsiOf(w.ctx->documentName, &ansiName) && PassesNameRule(ansiName, true)) {
    TRYW(EmitW(w, u"@PJL COMMENT DNAME="));
    TRYW(EmitValue(w, w.ctx->documentName));
    TRYW(LineEnd(w));
  }
  if (Num(w, 16, 0, true) != 1) {
    // Remembers the start of the line for a later overwrite. The width of 5 holds any 16-bit
    // value, so the patched text has the same 28 bytes as this one and nothing behind it moves.
    w.ctx->side2Offset = w.len;
    std::snprintf(b, sizeof b, "@PJL SET IWASIDE2START=%5u\n", static_cast<unsigned>(w.ctx->side2Value));
    TRYW(EmitAnsi(w, b));
  }
  for (DWORD n = 1; n <= 0xFFFF; ++n) {
    HeldRecord held;
    RecordView view;
    INT got = 0;
    TRYW(got = ReadRecord(w, static_cast<WORD>(n), &held, &view));
    if (got == 0) break;
    // The JOB MODE line of UTF-8 mode stands right after the exit sequence, once.
    if (n == jobModeRecord) {
      TRYW(held.Release());
      continue;
    }
    INT sel = 0;
    TRYW(sel = Select(w, held, view));
    if (sel) {
      if (!view.keyword.empty() && view.keyword[0] == u'%') {
        TRYW(Expand(w));
      } else {
        INT wrote = 0;
        TRYW(wrote = RecordRule(w, view));
        // A rule that wrote nothing gets no line end, which would leave a blank line in the
        // header.
        if (wrote > 0) TRYW(LineEnd(w));
      }
    }
    TRYW(held.Release());
  }
  return 0;
}

}  // namespace

// Five words of 4 bytes, then for each header its slot and two offsets of 4 bytes: 2 headers with
// slots of 1000 make 20 + 2 * 1008 = 2036. The sum is formed in 64 bits, and 0 reports a total
// that does not fit a DWORD or a count of zero.
DWORD pjl_BlockSize(DWORD headerCount, DWORD slotSize) {
  const ULONGLONG total = 20ull + static_cast<ULONGLONG>(headerCount) * (static_cast<ULONGLONG>(slotSize) + 8);
  return headerCount == 0 || total > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(total);
}

namespace {
// Reads byte by byte, low byte first, so the words in the block need no alignment.
DWORD U32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
void PutU32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
}  // namespace

// Makes a block with one header or, in fax mode with setting 379 at 0, one per destination. On
// success the caller owns the GlobalAlloc block; on failure it is freed here and the outputs stay
// null and 0.
INT pjl_BuildHeaderBlock(DddImage* model, DddImage* base, PjlJobContext* ctx, INT faxMode, BYTE** block,
                         DWORD* size) {
  if (!block || !size || !ctx) return PJL_ERR_COPY_NULL;
  *block = nullptr;
  *size = 0;
  const INT estimate = pjl_EstimateHeaderSize(model, base);
  if (estimate < 0) return estimate;
  const DWORD S = static_cast<DWORD>(estimate);
  // Reading settings needs only ctx, so a Writer without model or buffer is enough for Num.
  Writer probe{};
  probe.ctx = ctx;
  FaxRange* given = ctx->faxRange;
  DWORD count = 1;
  FaxRange all{};
  if (faxMode) {
    if (!given || !given->list) return PJL_ERR_FAX;
    const LONG destinations = Num(probe, 380, -1);
    if (destinations <= 0 || destinations > FAX_MAX_DESTINATIONS) return PJL_ERR_FAX;
    // The range is reset to cover destinations 0 to count - 1; what the caller had as first and
    // last is not used.
    all = *given;
    all.first = 0;
    all.last = static_cast<WORD>(destinations - 1);
    if (Num(probe, 379) == 0) count = static_cast<DWORD>(destinations);
  }
  const DWORD total = pjl_BlockSize(count, S);
  if (!total || S < 4) return PJL_ERR_COPY;
  BYTE* b = static_cast<BYTE*>(GlobalAlloc(GPTR, total));
  if (!b) return PJL_ERR_COPY;
  // Layout: count, slot size, start of the slots, start of the @BKTP offsets, start of the
  // IWASIDE2START offsets; then the slots, then the two tables with one word per header.
  PutU32(b, count);
  PutU32(b + 4, S);
  PutU32(b + 8, PJL_BLOCK_FIRST_SLOT);
  PutU32(b + 12, PJL_BLOCK_FIRST_SLOT + count * S);
  PutU32(b + 16, PJL_BLOCK_FIRST_SLOT + count * S + 4 * count);
  INT result = 0;
  for (DWORD k = 0; k < count && result == 0; ++k) {
    FaxRange one = all;
    if (faxMode && count > 1) one.first = one.last = static_cast<WORD>(k);
    // Works on a copy, so the caller's offsets stay as they were. The zero values make Expand
    // leave blanks, and the zero offsets mean "none" if the header has no such line.
    PjlJobContext c = *ctx;
    c.faxRange = faxMode ? &one : nullptr;
    c.bktpValue = 0;
    c.side2Value = 0;
    c.bktpOffset = 0;
    c.side2Offset = 0;
    BYTE* slot = b + PJL_BLOCK_FIRST_SLOT + k * S;
    INT n = pjl_WriteJobHeader(model, base, &c, slot + 4, S - 4);
    if (n < 0) {
      result = n;
      break;
    }
    // Clears the rest of the slot, where bytes of a line that RecordRule took back may remain.
    std::memset(slot + 4 + n, 0, S - 4 - static_cast<DWORD>(n));
    PutU32(slot, static_cast<DWORD>(n));
    PutU32(b + PJL_BLOCK_FIRST_SLOT + count * S + 4 * k, c.bktpOffset);
    PutU32(b + PJL_BLOCK_FIRST_SLOT + count * S + 4 * count + 4 * k, c.side2Offset);
  }
  if (result < 0) {
    GlobalFree(b);
    return result;
  }
  *block = b;
  *size = total;
  return 0;
}

// Checks the block before handing out pointers into it: sizes, table positions, text length and
// patch offsets must agree with what pjl_BuildHeaderBlock lays out. Outputs are filled only on
// success, null ones are skipped, and header points into the block, so it lives as long as the
// block does.
BOOL pjl_GetBlockHeader(const BYTE* block, DWORD size, DWORD k, const BYTE** header, DWORD* length,
                        DWORD* bktpOffset, DWORD* side2Offset) {
  if (!block || size < PJL_BLOCK_FIRST_SLOT) return FALSE;
  const DWORD N = U32(block), S = U32(block + 4);
  // Recomputes the total from the stored count and slot size. The table reads below depend on this
  // comparison with size.
  const DWORD total = pjl_BlockSize(N, S);
  if (!total || total > size || S < 4 || k >= N) return FALSE;
  const ULONGLONG slots = static_cast<ULONGLONG>(N) * S;
  if (U32(block + 8) != PJL_BLOCK_FIRST_SLOT || U32(block + 12) != PJL_BLOCK_FIRST_SLOT + slots ||
      U32(block + 16) != PJL_BLOCK_FIRST_SLOT + slots + 4ull * N)
    return FALSE;
  const BYTE* slot = block + PJL_BLOCK_FIRST_SLOT + static_cast<size_t>(k) * S;
  const DWORD L = U32(slot);
  const DWORD b = U32(block + U32(block + 12) + 4 * k), s2 = U32(block + U32(block + 16) + 4 * k);
  if (L > S - 4) return FALSE;
  // Room for the longest patch text: 38 spaces of the JOBATTR placeholder
  // hold at most 30 bytes, the IWASIDE2START line text is 28.
  if (b && (b > L || L - b < 20)) return FALSE;
  if (s2 && (s2 > L || L - s2 < 28)) return FALSE;
  if (header) *header = slot + 4;
  if (length) *length = L;
  if (bktpOffset) *bktpOffset = b;
  if (side2Offset) *side2Offset = s2;
  return TRUE;
}

// Adds up room for the header from the model's keys and features. The result serves as the slot
// size; a header that outgrows it fails with PJL_ERR_COPY and is not cut short. When a line gets
// longer, its share here must grow as well.
INT pjl_EstimateHeaderSize(DddImage* model, DddImage* base) {
  if (!model || !ddd_SeekKey(model, 2)) return PJL_ERR_KEYS;
  const LONG key2 = static_cast<LONG>(ddd_GetKeyValue(model, 2, 4, 0));
  if (key2 <= 0 || key2 > 0x1000000) return PJL_ERR_KEYS;
  DWORD words[2] = {};
  ddd_GetFeatureFlags(model, words);
  const DWORD F = words[0];
  const bool J = Bit(F, 18);
  LONG size = key2 + PJL_UEL_LENGTH + (J ? 20 : 0) + 84;
  if (Bit(F, 26)) size += J ? 41 : 23;
  // The job-attribute form costs 19 bytes more per helper line, 17 for the prefix and 2 for the
  // quotes: 18 becomes 37, 28 becomes 47 and 47 becomes 66.
  if (Bit(F, 2)) size += J ? 37 : 18;
  if (Bit(F, 3)) size += J ? 47 : 28;
  if (Bit(F, 21)) size += J ? 66 : 47;
  size += J ? 66 : 47;
  size += 178;
  if (ddd_GetModelClass(model) == 2) {
    const DWORD lines = ddd_GetKeyValue(model, 24, 2, 0), perLine = ddd_GetKeyValue(model, 25, 2, 0);
    if (!lines || !perLine) return PJL_ERR_KEYS;
    size += static_cast<LONG>(lines * perLine) + (J ? 40 : 21);
  }
  size += 55 + 663;
  return size;
}

// UTF-8 needs both a Windows version that could be read and is not the 9x one, and feature 47 of
// the model. Otherwise, and for a null model, the mode is ANSI.
INT pjl_GetTextMode(DddImage* model) {
  WORD code = 0;
  if (sys_GetWindowsVersionCode(&code) != 1 || code == SYS_VER_9X_40) return PJL_MODE_ANSI;
  return model && ddd_HasFeature(model, DDD_FEATURE_BIT(47)) ? PJL_MODE_UTF8 : PJL_MODE_ANSI;
}

// Writes one header and returns its length, or a negative code. The offsets in ctx are set only
// when their lines are written, so clear them beforehand, as pjl_BuildHeaderBlock does; otherwise
// an old offset survives a successful run.
INT pjl_WriteJobHeader(DddImage* model, DddImage* base, PjlJobContext* ctx, BYTE* out, DWORD capacity) {
  if (!out) return PJL_ERR_COPY_NULL;
  if (!model || !ctx) return PJL_ERR_READ;
  Writer w{};
  w.model = model;
  w.base = base;
  w.ctx = ctx;
  w.out = out;
  w.cap = capacity;
  ddd_GetFeatureFlags(model, w.words);
  w.F = w.words[0];
  w.jobAttr = Bit(w.F, 18);
  w.mode = pjl_GetTextMode(model);
  w.restricted = Num(w, 336) == 1;
  if (capacity) out[0] = 0;
  const DWORD side2Before = ctx->side2Offset;
  INT r = Body(w);
  // Comes before the result is tested, so the helper library is released on failure too.
  if (w.helper) FreeLibrary(w.helper);
  if (r < 0) {
    // The offsets of an abandoned header must not be used for patching: one is cleared, the other
    // goes back to its value from before the run.
    ctx->bktpOffset = 0;
    ctx->side2Offset = side2Before;
    return r;
  }
  return static_cast<INT>(w.len);
}

// ---- Text writers -------------------------------------------------------------

INT pjl_GetLineEnd(BYTE* out, INT capacity) { return CopyOut("\n", out, capacity); }

INT pjl_PutUel(BYTE* out, INT capacity) { return CopyOut("\x1b%-12345X", out, capacity); }

INT pjl_PutText(INT mode, LPCWSTR text, BYTE* out, INT capacity) {
  std::string b;
  if (!ToBytes(mode, text, &b)) return PJL_ERR_CONVERT;
  return CopyOut(b, out, capacity);
}

INT pjl_PutAnsi(INT mode, LPCSTR text, BYTE* out, INT capacity) {
  std::string b;
  if (!AnsiToBytes(mode, text, &b)) return PJL_ERR_CONVERT;
  return CopyOut(b, out, capacity);
}

// Joined before conversion so that a single room check covers both parts and a keyword is not left
// without its value. A null part counts as empty.
INT pjl_PutPair(INT mode, LPCWSTR keyword, LPCWSTR value, BYTE* out, INT capacity) {
  u16string t = keyword ? keyword : u"";
  if (value) t += value;
  return pjl_PutText(mode, t.c_str(), out, capacity);
}

// Tells which characters may stand in a line. Control characters include the line feed and the ESC
// that starts an exit sequence, a double quote would end a quoted value, and U+2028 and U+2029 are
// line separators.
BOOL pjl_IsSafeLineChar(WCHAR c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return FALSE;
  return c != u'"' && c != 0x2028 && c != 0x2029;
}

// Accepts 0x40 to 0xFE without 0x7F; in page 932 the range ends at 0xFC.
BOOL pjl_IsTrailByte(UINT codePage, BYTE b) {
  if (b < 0x40 || b == 0x7F || b == 0xFF) return FALSE;
  return codePage != 932 || b <= 0xFC;
}

UINT pjl_ModeCodePage(INT mode) { return mode == PJL_MODE_UTF8 ? CP_UTF8 : GetACP(); }

namespace {
// Length of the well-formed UTF-8 character at s (n bytes) with its value,
// or 0.
INT Utf8Char(const BYTE* s, INT n, char32_t* value) {
  const BYTE b = s[0];
  if (b < 0x80) {
    *value = b;
    return 1;
  }
  INT len = 0;
  BYTE lo = 0x80, hi = 0xBF;
  char32_t v = 0;
  // The limits on the first two bytes shut out overlong forms (C0, C1, E0 80, F0 80), surrogates
  // (ED A0 and up) and values above 0x10FFFF. The bytes E2 80 A8 pass and give 0x2028.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    v = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    v = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (INT i = 1; i < len; ++i) {
    const BYTE d = s[i];
    if (i == 1 ? (d < lo || d > hi) : (d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  *value = v;
  return len;
}
}  // namespace

// Cleans the text in place and returns its new length without writing a terminator. Characters
// refused by pjl_IsSafeLineChar become one blank, while broken sequences are dropped.
INT pjl_FilterLineBytes(UINT codePage, char* text, INT length) {
  if (!text || length <= 0) return 0;
  // CP_ACP is resolved to the real page number, since the tests below compare with UTF-8 and 932.
  const UINT cp = codePage == CP_ACP ? GetACP() : codePage;
  BYTE* s = reinterpret_cast<BYTE*>(text);
  INT o = 0;  // never ahead of i: the copy runs in place
  for (INT i = 0; i < length;) {
    const BYTE b = s[i];
    if (cp == CP_UTF8) {
      char32_t c = 0;
      const INT len = Utf8Char(s + i, length - i, &c);
      if (!len) {
        // Drops just this byte and tries again at the next, so intact characters after a broken
        // one are kept.
        ++i;
        continue;
      }
      if (c < 0x10000 && !pjl_IsSafeLineChar(static_cast<WCHAR>(c))) {
        s[o++] = ' ';
      } else {
        std::memmove(s + o, s + i, static_cast<size_t>(len));
        o += len;
      }
      i += len;
      continue;
    }
    if (IsDBCSLeadByteEx(cp, b)) {
      // A lead byte without a proper trail byte is dropped alone, and the byte after it is judged
      // by itself: 81 22 becomes a blank, so the quote cannot hide behind the lead byte.
      if (i + 1 < length && pjl_IsTrailByte(cp, s[i + 1])) {
        const BYTE t = s[i + 1];
        s[o++] = b;
        s[o++] = t;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    WCHAR c = b;
    // Bytes from 0x80 are judged by the character they stand for: in page 1252, 0x85 is an
    // ellipsis and stays, while 0x81 maps to a control character and becomes a blank. A failed
    // conversion counts as a control character.
    if (b >= 0x80 && MultiByteToWideChar(cp, 0, text + i, 1, &c, 1) != 1) c = 0;
    s[o++] = pjl_IsSafeLineChar(c) ? b : static_cast<BYTE>(' ');
    ++i;
  }
  return o;
}

// ---- Job user name -------------------------------------------------------------

BOOL sys_GetJobOwnerName(LPCWSTR jobOwner, LPWSTR buffer, DWORD* size) {
  if (!buffer || !size || *size == 0) return FALSE;
  WCHAR name[PJL_USER_NAME_CHARS + 1] = {};
  DWORD n = PJL_USER_NAME_CHARS + 1;
  u16string result;
  const bool got = GetUserNameW(name, &n) && name[0];
  const u16string account = got ? u16string(name) : u16string();
  // The system account does not name the person printing, so the job owner is used in its place,
  // and the constant if there is none.
  if (got && account != u"System" && account != u"SYSTEM") result = account;
  else if (jobOwner && *jobOwner) result = jobOwner;
  else result = PJL_UNKNOWN_USER;
  // On failure *size becomes the room needed with the closing zero, on success the length without
  // it: a name of 4 characters needs 5 and reports 4.
  if (result.size() + 1 > *size) {
    *size = static_cast<DWORD>(result.size() + 1);
    return FALSE;
  }
  std::memcpy(buffer, result.c_str(), (result.size() + 1) * sizeof(WCHAR));
  *size = static_cast<DWORD>(result.size());
  return TRUE;
}

// Without a job owner, a run under the system account yields PJL_UNKNOWN_USER.
BOOL sys_GetJobUserName(LPWSTR buffer, DWORD* size) { return sys_GetJobOwnerName(nullptr, buffer, size); }

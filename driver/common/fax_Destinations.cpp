/*
 * Loads and checks the stored list of fax destinations and turns a range of it into printer
 * command lines, one per destination. The writer reads the dialling settings and the job's
 * destination count from the settings, takes the line form from the model's feature flags, then
 * copies out each entry, formats it into a local buffer and passes it to the output routine. Field
 * texts lose their delimiters before they are converted to ANSI, and the field length limits are
 * judged on the plain texts.
 */
#include "driver/common/fax_Destinations.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/prndata_Chunked.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

namespace {

using std::string;
using std::u16string;

// Fields of the line must not carry their own delimiters or end the line.
u16string SafeField(LPCWSTR text, size_t maxChars, bool address) {
  // A refused character becomes a space instead of being dropped, so the field keeps its length.
  // The quote is refused only in an address, which is itself written between quotes.
  u16string r;
  for (size_t i = 0; text && i < maxChars && text[i]; ++i) {
    char16_t c = text[i];
    if (!pjl_IsSafeLineChar(c) || c == u'{' || c == u'}' || (address && c == u'\'')) c = u' ';
    r += c;
  }
  return r;
}

bool Ansi(const u16string& text, string* out) {
  out->clear();
  if (text.empty()) return true;
  LPSTR s = nullptr;
  INT len = 0;
  if (!sys_WideToAnsiAlloc(text.c_str(), &s, &len)) return false;
  out->assign(s, static_cast<size_t>(pjl_FilterLineBytes(CP_ACP, s, len)));
  GlobalFree(s);
  return true;
}

bool Scrambled(const u16string& text, string* out) {
  LPWSTR enc = nullptr;
  if (!enc_EncodeText(1, text.c_str(), &enc)) return false;
  bool ok = Ansi(enc, out);
  GlobalFree(enc);
  return ok;
}

// Type 6 is text and gives the fallback. The casts cut the slot to the stored width: the bits
// 0xFFFF read as -1 for type 2, which is signed, and as 65535 for type 3.
LONG ReadNum(PjlJobContext* ctx, DDMID id, LONG fallback) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, ctx->devmode, ctx->printerData, &type, &size, &v) != DM_ST_OK || type == 6) return fallback;
  switch (type) {
    case 2: return static_cast<SHORT>(v);
    case 3: return static_cast<WORD>(v);
    case 8: return static_cast<BYTE>(v);
    default: return static_cast<LONG>(static_cast<DWORD>(v));
  }
}

// out is an empty string when the setting is missing or not a text. size is in bytes, so a size of
// 6 allows at most three characters.
void ReadPrefix(PjlJobContext* ctx, DDMID id, WCHAR out[6]) {
  out[0] = 0;
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, ctx->devmode, ctx->printerData, &type, &size, &v) != DM_ST_OK || type != 6 || !v) return;
  // Texts inside the records may sit at any address.
  const BYTE* p = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(v));
  INT i = 0;
  for (; i < 5 && i < size / 2; ++i) {
    WCHAR c;
    std::memcpy(&c, p + 2 * i, 2);
    if (!c) break;
    out[i] = c;
  }
  out[i] = 0;
}

}  // namespace

DWORD fax_ListSize(DWORD count) {
  return count > FAX_MAX_DESTINATIONS ? 0 : FAX_LIST_HEADER_SIZE + FAX_ENTRY_SIZE * count;
}

// The header is copied out before it is read because the bytes may sit at any address. A length
// beyond the last entry is accepted; a shorter one is not.
BOOL fax_IsValidList(const void* bytes, DWORD length) {
  if (!bytes || length < FAX_LIST_HEADER_SIZE) return FALSE;
  FaxListHeader h;
  std::memcpy(&h, bytes, sizeof h);
  if (std::memcmp(h.tag, FAX_LIST_TAG, sizeof(FAX_LIST_TAG)) != 0) return FALSE;
  const DWORD need = fax_ListSize(h.count);
  return need != 0 && length >= need;
}

BOOL fax_ReadSendList(HANDLE printer, BYTE** list, DWORD* size) {
  if (!list || !size) return FALSE;
  *list = nullptr;
  *size = 0;
  BYTE* data = nullptr;
  DWORD n = 0;
  if (!pd_ReadChunked(printer, &data, &n, u"FaxSendList", u"FaxSendListSize") || !data || n == 0) {
    if (data) GlobalFree(data);
    return FALSE;
  }
  if (n > FAX_MAX_LIST_BYTES) {
    GlobalFree(data);
    return FALSE;
  }
  *list = data;
  *size = n;
  return TRUE;
}

// With a source, its length bytes are copied; without one the stored list is read and length is
// ignored. Either way the result has passed fax_IsValidList and is a block of its own, released
// with fax_FreeSendList.
FaxListHeader* fax_LoadSendList(HANDLE printer, DWORD length, const void* source, WORD* count) {
  if (count) *count = 0;
  BYTE* buf = nullptr;
  DWORD n = length;
  if (source) {
    if (length == 0 || length > FAX_MAX_LIST_BYTES) return nullptr;
    buf = static_cast<BYTE*>(GlobalAlloc(GPTR, length));
    if (!buf) return nullptr;
    std::memcpy(buf, source, length);
  } else if (!fax_ReadSendList(printer, &buf, &n)) {
    return nullptr;
  }
  if (!fax_IsValidList(buf, n)) {
    GlobalFree(buf);
    return nullptr;
  }
  FaxListHeader* list = reinterpret_cast<FaxListHeader*>(buf);
  if (count) *count = list->count;
  return list;
}

INT fax_FreeSendList(FaxListHeader* list) {
  if (list) GlobalFree(list);
  return 1;
}

BOOL fax_GetListHeader(const FaxListHeader* list, FaxListHeader* header) {
  if (!list || !header) return FALSE;
  std::memcpy(header, list, sizeof *header);
  return TRUE;
}

BOOL fax_GetDestination(const FaxListHeader* list, WORD index, FaxDestination* entry) {
  // The count is checked against the maximum too, since the list need not have come through
  // fax_LoadSendList.
  if (!list || !entry || index >= list->count || list->count > FAX_MAX_DESTINATIONS) return FALSE;
  const BYTE* at = reinterpret_cast<const BYTE*>(list) + FAX_LIST_HEADER_SIZE + FAX_ENTRY_SIZE * index;
  std::memcpy(entry, at, sizeof *entry);
  return TRUE;
}

// Each group of one or two digits is padded to four: "1,23" becomes "00010023". An empty group is
// allowed only at the end, so "1," passes and ",1" fails. The limit of 80 digits is 20 groups,
// which matches the 59 characters the formatter passes in: 40 digits and 19 commas. out needs 81
// bytes and is an empty string after a failure.
BOOL fax_FormatDigitGroups(LPCWSTR groups, LPSTR out) {
  if (!out) return FALSE;
  out[0] = 0;
  string r;
  u16string g;
  const u16string all = groups ? groups : u"";
  size_t start = 0;
  while (true) {
    size_t comma = all.find(u',', start);
    const bool last = comma == u16string::npos;
    g = all.substr(start, last ? u16string::npos : comma - start);
    if (g.empty()) {
      if (!last) return FALSE;
    } else {
      if (g.size() > 2) return FALSE;
      for (char16_t c : g)
        if (c < u'0' || c > u'9') return FALSE;
      r += g.size() == 1 ? "000" : "00";
      for (char16_t c : g) r += static_cast<char>(c);
    }
    if (last) break;
    start = comma + 1;
  }
  if (r.size() > 80) return FALSE;
  std::memcpy(out, r.c_str(), r.size() + 1);
  return TRUE;
}

// info tells the outcomes apart: -2 for unusable input, -1 when the head passes 128 or the tail
// 46, 0 when the line does not fit capacity, otherwise a length. With line null that length leaves
// out the command prefix and line end and counts plain texts, so it must not be used as a buffer
// size.
BOOL fax_FormatDestinationAttr(INT form, const FaxDestination* entry, const FaxDialling* dialling, INT capacity,
                               BOOL jobAttr, LPSTR line, INT* info) {
  if (!info) return FALSE;
  *info = -2;
  if (!entry || !dialling) return FALSE;
  const bool scrambled = form == 2;
  string head;     // number and fields 1-4
  INT headCount = 0;  // counted with plain texts
  string tail;     // fields 5 and 6
  INT tailCount = 0;
  char b[32];
  if (entry->kind == 1) {
    string a;
    if (!Ansi(SafeField(entry->number, 128, true), &a)) return FALSE;
    // The two quotes count towards the limit of 128, so an address of more than 126 bytes is
    // refused. This kind carries none of the numbered fields.
    head = "'" + a + "'";
    headCount = static_cast<INT>(head.size());
  } else {
    const WCHAR* prefix = u"";
    WORD g = dialling->flagNone;
    if (entry->prefixKind == 2) {
      prefix = dialling->prefix1;
      g = dialling->flag1;
    } else if (entry->prefixKind == 1) {
      prefix = dialling->prefix2;
      g = dialling->flag2;
    }
    string p, n;
    if (!Ansi(SafeField(prefix, 5, false), &p) || !Ansi(SafeField(entry->number, 128, false), &n)) return FALSE;
    head = p + n;
    headCount = static_cast<INT>(head.size());
    if (entry->extraKind == 2) {
      char groups[81];
      if (!fax_FormatDigitGroups(SafeField(entry->field1Groups, 59, false).c_str(), groups)) return FALSE;
      // Code 33 with flag 1 and groups "1,23" gives "{10033100010023}": field number 1, four code
      // digits, the flag, then the padded groups. The remainder keeps the code at four digits.
      std::snprintf(b, sizeof b, "{%d%04d%d", 1, entry->field1Code % 10000, entry->field1Flag == 1 ? 1 : 0);
      const string f = string(b) + groups + "}";
      head += f;
      headCount += static_cast<INT>(f.size());
    } else if (entry->extraKind == 1) {
      string plain;
      if (!Ansi(SafeField(entry->field4Text, 8, false), &plain)) return FALSE;
      std::snprintf(b, sizeof b, "{%d%04d", 4, entry->field4Code % 10000);
      string text = plain;
      if (scrambled && !plain.empty() && !Scrambled(SafeField(entry->field4Text, 8, false), &text)) return FALSE;
      head += string(b) + text + "}";
      // The plain text is counted even when the scrambled one is written, so the limit gives the
      // same answer for both forms.
      headCount += static_cast<INT>(std::strlen(b) + plain.size() + 1);
    }
    std::snprintf(b, sizeof b, "{%d%d}", 2, g ? 1 : 0);
    head += b;
    headCount += static_cast<INT>(std::strlen(b));
    static const int kRes[] = {0, 2, 4};
    // The check must come before the table is indexed; values 0, 1 and 2 are written as 0, 2 and
    // 4.
    if (entry->resolution > 2) return FALSE;
    std::snprintf(b, sizeof b, "{%d%d}", 3, kRes[entry->resolution]);
    head += b;
    headCount += static_cast<INT>(std::strlen(b));
    string f5, f6;
    if (!Ansi(SafeField(entry->field5Text, 20, false), &f5)) return FALSE;
    if (!f5.empty()) {
      tail += "{5" + f5 + "}";
      tailCount += static_cast<INT>(f5.size() + 3);
    }
    const u16string w6 = SafeField(entry->field6Text, 20, false);
    if (!Ansi(w6, &f6)) return FALSE;
    if (!f6.empty()) {
      string text = f6;
      if (scrambled && !Scrambled(w6, &text)) return FALSE;
      tail += "{6" + text + "}";
      tailCount += static_cast<INT>(f6.size() + 3);
    }
  }
  if (headCount > 128 || tailCount > 46) {
    *info = -1;
    return FALSE;
  }
  if (!line) {
    *info = headCount + tailCount;
    return TRUE;
  }
  string out;
  if (jobAttr) out += "@PJL SET JOBATTR=\"";
  out += scrambled ? "@FAEN=" : "@FANU=";
  out += head + tail;
  if (jobAttr) out += "\"";
  out += "\r\n";
  if (capacity < 0 || out.size() + 1 > static_cast<size_t>(capacity)) {
    *info = 0;
    return FALSE;
  }
  std::memcpy(line, out.c_str(), out.size() + 1);
  *info = static_cast<INT>(out.size());
  return TRUE;
}

INT pjl_WriteFaxDestinations(PjlJobContext* ctx, DddImage* model, DddImage* base, INT mode, BYTE* out,
                             INT capacity) {
  if (!ctx || !ctx->faxRange || !model) return PJL_ERR_FAX;
  const FaxRange& range = *ctx->faxRange;
  const LONG jobCount = ReadNum(ctx, 380, -1);
  if (range.first > range.last || jobCount < 0 || range.last >= jobCount) return PJL_ERR_FAX;
  FaxDialling d{};
  ReadPrefix(ctx, 5141, d.prefix1);
  d.flag1 = static_cast<WORD>(ReadNum(ctx, 5142, 0));
  ReadPrefix(ctx, 5143, d.prefix2);
  d.flag2 = static_cast<WORD>(ReadNum(ctx, 5144, 0));
  d.flagNone = static_cast<WORD>(ReadNum(ctx, 5145, 0));
  if (!range.list) return PJL_ERR_FAX;
  const DWORD need = fax_ListSize(range.list->count);
  if (!need || (range.listBytes && !fax_IsValidList(range.list, range.listBytes))) return PJL_ERR_FAX;
  // A list whose count differs from the job's writes nothing and is not an error. Past this point
  // range.last is also below the list's count, so each index in the loop exists.
  if (jobCount != range.list->count) return 0;
  DWORD words[2] = {};
  ddd_GetFeatureFlags(model, words);
  const INT form = (words[0] >> 30) & 1 ? 2 : 1;
  const BOOL jobAttr = (words[0] >> 18) & 1;
  INT total = 0;
  for (DWORD i = range.first; i <= range.last; ++i) {
    FaxDestination e;
    if (!fax_GetDestination(range.list, static_cast<WORD>(i), &e)) return PJL_ERR_FAX;
    char line[FAX_LINE_CAPACITY];
    INT info = 0;
    if (!fax_FormatDestinationAttr(form, &e, &d, FAX_LINE_CAPACITY, jobAttr, line, &info)) return PJL_ERR_FAX;
    // With out null the loop still runs and adds up the lengths pjl_PutAnsi returns.
    INT n = pjl_PutAnsi(mode, line, out ? out + total : nullptr, capacity - total);
    if (n < 0) return PJL_ERR_FAX;
    total += n;
  }
  return total;
}

BOOL sys_WideToAnsiAlloc(LPCWSTR text, LPSTR* buffer, INT* length) {
  if (!buffer) return FALSE;
  *buffer = nullptr;
  if (length) *length = 0;
  if (!text) return FALSE;
  LPSTR s = sys_WideToCodePageAlloc(CP_ACP, text);
  if (!s) {
    // A null result is a failure only for a non-empty text; an empty one gets a block holding a
    // single zero byte, so the caller still receives a string to free.
    if (*text) return FALSE;
    s = static_cast<LPSTR>(GlobalAlloc(GPTR, 1));
    if (!s) return FALSE;
  }
  *buffer = s;
  if (length) *length = static_cast<INT>(std::strlen(s));
  return TRUE;
}

BOOL sys_AnsiToWideAlloc(LPCSTR text, LPWSTR* buffer, INT* count) {
  if (!buffer) return FALSE;
  *buffer = nullptr;
  if (count) *count = 0;
  if (!text) return FALSE;
  INT n = 0;
  LPWSTR w = sys_CodePageToWideAlloc(CP_ACP, text, &n);
  // Unlike the opposite direction there is no substitute for an empty text: a null result fails,
  // with the outputs already cleared.
  if (!w) return FALSE;
  *buffer = w;
  if (count) *count = n;
  return TRUE;
}

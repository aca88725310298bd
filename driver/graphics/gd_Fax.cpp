// Fax cover pages and recipients. The cover texts go to the printer as a
// stream of text commands in its own device fonts, written straight into
// the channel after the page start; a job with one cover per recipient
// becomes one spooler job per recipient, each with its header, its cover
// and the stored document.
#include "driver/graphics/gd_Fax.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "driver/graphics/gd_Replay.h"
#include "driver/graphics/gd_Store.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winstring.h"

// Keeps a job's fax state in pdev->fax, meaning the settings and the recipient list it owns, and
// turns them into cover pages. fax_ReadSettings has to run before a cover is made, because the
// cover functions use the flags it derives; fax_LoadList runs it itself. fax_CoverPage swaps in a
// cover page setup, starts the page and places the form, then emitCover gathers the texts into
// line records, sizes them, encodes them and writes them to the channel. Line records hold
// positions in tenths of a millimetre and sizes in tenths of a point until fax_EncodeCover scales
// them to the resolution. fax_ReplayPerRecipient repeats cover and document for each recipient.
INT job_WriteRaw(DrvPDEV* pdev, DWORD length, const void* bytes);
INT job_PageStart(DrvPDEV* pdev, BYTE colourClass, WORD trayCode, DWORD blankWord);

namespace {

LONG S(DrvPDEV* pdev, WORD id) { return pdev_GetSettingLong(pdev, id); }

// ---- Cover templates --------------------------------------------------------------
// What a row shows.
enum Source : SHORT {
  SRC_LABEL,        // a resource string
  SRC_TITLE,        // text 1805
  SRC_FIRST,        // the destination's first text (1806 on one cover)
  SRC_URGENCY,      // 1770 / 1771 by DDMID 1807
  SRC_SECOND,       // the destination's second text
  SRC_REPLY,        // 1772 / 1773 by DDMID 1808
  SRC_NUMBER_LABEL, // the number's label
  SRC_NUMBER,       // the fax number, with its prefix by DDMID 1809
  SRC_SENDER,       // 1820
  SRC_COMMENT,      // 1821
  SRC_PHONE,        // 1822
  SRC_FAX,          // 1823
  SRC_HEADER1,      // the list header's first text
  SRC_HEADER2,      // the list header's second text
  SRC_END,
};

// {kind, resource id (variant 0, variant 1), font, right-aligned, raise,
//  size, x (variant 0, variant 1), y, maxBytes, maxLines, step, source,
//  in variant 1}
struct Row {
  // addLines singles out kind 8 alone: its text shrinks once it reaches 52 bytes. The other kinds
  // get no special treatment.
  SHORT kind;
  WORD id0, id1;
  // With right set, x is the right edge and addLines moves the start left by an estimated text
  // width.
  SHORT font, right, raise;
  WORD size;
  SHORT x0, x1, y;
  // Takes effect only where maxLines is 2 or more; a row of one line takes its text uncut.
  SHORT maxBytes;
  WORD maxLines;
  SHORT step;
  Source source;
  bool inVariant1;
};

// Rows are emitted in this order, and the SRC_END row must stay last because it ends the loop in
// fax_BuildCoverLines. As an example, the SRC_COMMENT row is 9 point text starting 68 mm across
// and 110.1 mm down, in up to five lines of 40 bytes, each 4 mm below the one before.
const Row kTemplates[] = {
    // title
    {1, 1774, 1775, 1, 1, 0, 100, 1750, 1750, 518, 0, 1, 0, SRC_LABEL, true},
    {0, 0, 0, 1, 1, 0, 100, 1397, 1715, 518, 0, 1, 0, SRC_TITLE, true},
    // recipient
    {1, 1776, 1777, 1, 0, 0, 110, 350, 350, 680, 0, 1, 0, SRC_LABEL, true},
    {2, 0, 0, 1, 0, 0, 145, 680, 680, 669, 40, 1, 0, SRC_FIRST, true},
    {3, 0, 0, 1, 0, 0, 120, 1708, 1708, 676, 0, 1, 0, SRC_URGENCY, false},
    {4, 0, 0, 1, 0, 0, 90, 680, 680, 762, 40, 2, 40, SRC_SECOND, true},
    {5, 0, 0, 1, 1, 0, 90, 1750, 1750, 762, 0, 1, 0, SRC_REPLY, false},
    {7, 1778, 1779, 1, 0, 0, 90, 350, 350, 870, 0, 1, 0, SRC_NUMBER_LABEL, true},
    {8, 0, 0, 1, 0, 0, 120, 680, 680, 864, 100, 1, 0, SRC_NUMBER, true},
    // sender
    {1, 1780, 1781, 1, 0, 0, 110, 350, 350, 1021, 0, 1, 0, SRC_LABEL, true},
    {2, 0, 0, 1, 0, 0, 145, 680, 680, 1010, 40, 1, 0, SRC_SENDER, true},
    {4, 0, 0, 1, 0, 0, 90, 680, 680, 1101, 40, 5, 40, SRC_COMMENT, true},
    {1, 1782, 1783, 1, 0, 0, 90, 350, 350, 1335, 0, 1, 0, SRC_LABEL, true},
    {6, 0, 0, 1, 0, 0, 140, 680, 680, 1323, 30, 1, 0, SRC_PHONE, true},
    {1, 1784, 1785, 1, 0, 0, 90, 350, 350, 1418, 0, 1, 0, SRC_LABEL, true},
    {8, 0, 0, 1, 0, 0, 140, 680, 680, 1406, 30, 1, 0, SRC_FAX, true},
    // list header
    {1, 1786, 1787, 1, 0, 0, 100, 350, 350, 1650, 0, 1, 0, SRC_LABEL, true},
    {9, 0, 0, 1, 0, 0, 130, 680, 680, 1640, 40, 1, 0, SRC_HEADER1, true},
    {1, 1788, 1789, 1, 0, 0, 90, 350, 350, 1744, 0, 1, 0, SRC_LABEL, true},
    {10, 0, 0, 1, 0, 0, 110, 680, 680, 1744, 40, 16, 49, SRC_HEADER2, true},
    {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, SRC_END, true},
};

// Writes at most chars - 1 characters plus a terminator, so a source field that fills its whole
// width without a terminator still ends up as a valid string. chars must be at least 1.
void copyText(WCHAR* to, const WCHAR* from, INT chars) {
  INT n = 0;
  while (n < chars - 1 && from[n] != 0) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

// A string that cannot be loaded becomes empty, and addLines then drops its row instead of failing
// the cover.
void resourceText(WORD id, WCHAR out[51]) {
  out[0] = 0;
  if (res_LoadString(id, out, 51) <= 0) out[0] = 0;
}

// The ANSI form (at most 511 bytes), its length, or -1.
INT toAnsi(LPCWSTR text, char* out, INT capacity) {
  // The source length of -1 makes the count include the terminator, hence n - 1 for the text
  // alone. A text that does not fit the buffer makes the conversion fail, so it is rejected as a
  // whole and not cut.
  const INT n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, capacity, nullptr, nullptr);
  if (n <= 0) {
    out[0] = 0;
    return -1;
  }
  out[n - 1] = 0;
  return n - 1;
}

void putBE16(BYTE*& p, WORD v) {
  *p++ = static_cast<BYTE>(v >> 8);
  *p++ = static_cast<BYTE>(v);
}
void putBE32(BYTE*& p, DWORD v) {
  for (int s = 24; s >= 0; s -= 8) *p++ = static_cast<BYTE>(v >> s);
}
// Sends the bit pattern of the float, high byte first: 1.0 becomes 3F 80 00 00.
void putF32(BYTE*& p, FLOAT f) {
  DWORD v;
  std::memcpy(&v, &f, 4);
  putBE32(p, v);
}

// Tests against the system ANSI code page, the same one toAnsi converts to, so the two must change
// together.
bool lead(BYTE b) { return IsDBCSLeadByte(b) != FALSE; }

// The driver's own temporary files: "MQF" and hex digits, ".tmp", directly
// in the temporary-files folder (the settings files of the user interface).
bool ownTempFile(LPCWSTR path) {
  WCHAR dir[261];
  const DWORD n = GetTempPathW(261, dir);
  // The folder that GetTempPathW returns ends in a backslash, so a match over its n characters
  // leaves exactly the file name at path + n.
  if (n == 0 || n > 260 || path == nullptr) return false;
  const INT len = lstrlenW(path);
  if (len <= static_cast<INT>(n)) return false;
  auto up = [](WCHAR c) { return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - 32) : c; };
  for (DWORD i = 0; i < n; ++i)
    if (up(path[i]) != up(dir[i])) return false;
  const WCHAR* name = path + n;
  const INT nameLen = len - static_cast<INT>(n);
  // "MQF" and ".tmp" take 7 characters, which leaves one to four hex digits: MQF1A.tmp has 9 and
  // passes.
  if (nameLen < 8 || nameLen > 11) return false;
  if (up(name[0]) != u'M' || up(name[1]) != u'Q' || up(name[2]) != u'F') return false;
  for (INT i = 3; i < nameLen - 4; ++i) {
    const WCHAR c = up(name[i]);
    // Allowing hex digits alone also shuts out backslashes and dots here, so a path into a
    // subfolder or through ".." fails.
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  const WCHAR* ext = name + nameLen - 4;
  return ext[0] == u'.' && up(ext[1]) == u'T' && up(ext[2]) == u'M' && up(ext[3]) == u'P';
}

// Reads a little-endian word. ok is only ever cleared, so the caller sets it to true first and can
// check it once after several reads.
WORD u16At(const BYTE* d, DWORD length, DWORD pos, bool* ok) {
  if (pos + 2 > length) {
    *ok = false;
    return 0;
  }
  return static_cast<WORD>(d[pos] | d[pos + 1] << 8);
}

}  // namespace

// ---- State and list -----------------------------------------------------------------------

INT fax_ReadSettings(DrvPDEV* pdev) {
  DrvFaxState& f = pdev->fax;
  f.coverOnly = S(pdev, 381) == 1;
  f.coverOn = S(pdev, 376) == 1;
  // From here on 2 means a form called by name (fax_WriteCoverData) and 1 a form copied from a
  // file (fax_CopyCoverFile).
  f.coverKind = S(pdev, 377) != 0 ? 2 : 1;
  f.recipients = static_cast<SHORT>(S(pdev, 380));
  // True only if setting 379 is 0, there are at least two recipients, the cover is on and the job
  // is more than a cover. Three recipients with 379 at 0 get a job each; with 379 at 1 they do
  // not.
  f.perRecipient = !(S(pdev, 379) != 0 || f.recipients < 2 || f.coverOn == 0 || f.coverOnly == 1);
  f.faxFlag1800 = S(pdev, 1800) == 1;
  return 0;
}

void fax_FreeRecipients(DrvPDEV* pdev) {
  if (pdev->fax.list != nullptr) fax_FreeSendList(pdev->fax.list);
  // Clearing the pointer makes a second call harmless and lets fax_LoadList and fax_MoveState call
  // this whatever the state.
  pdev->fax.list = nullptr;
  pdev->fax.listBytes = 0;
}

INT fax_LoadList(DrvPDEV* pdev, DWORD length, const void* data) {
  if (!pdev->faxModel) return -1;
  fax_ReadSettings(pdev);
  // The old list goes before the new one is read, so a failed load leaves no list at all and not a
  // stale one.
  fax_FreeRecipients(pdev);
  WORD count = 0;
  FaxListHeader* list = fax_LoadSendList(pdev->printer, length, data, &count);
  if (list == nullptr) return -1;
  pdev->fax.list = list;
  pdev->fax.listBytes = fax_ListSize(count);
  return 0;
}

INT job_SetFaxList(DrvPDEV* pdev, DWORD length, const void* data) {
  if (pdev == nullptr || data == nullptr) return -1;
  return fax_LoadList(pdev, length, data);
}

void fax_MoveState(DrvPDEV* from, DrvPDEV* to) {
  // The target's own list has to be freed before the assignment overwrites its pointer. Clearing
  // the source afterwards leaves one owner, so the list is not freed twice.
  fax_FreeRecipients(to);
  to->fax = from->fax;
  from->fax.list = nullptr;
  from->fax.listBytes = 0;
}

INT fax_GetRecipient(DrvPDEV* pdev, INT index, FaxRecipient* out) {
  // Zeroed before any check, so the caller gets an empty record on failure too.
  std::memset(out, 0, sizeof *out);
  const FaxListHeader* list = pdev->fax.list;
  // The bound is the count in the list itself, not the recipient count from the settings.
  if (list == nullptr || index < 0 || index >= list->count) return -1;
  if (!fax_GetDestination(list, static_cast<WORD>(index), &out->destination)) return -1;
  WCHAR half[FAX_HEADER_TEXT_CHARS];
  // The sender field holds two fixed-width texts one after the other. Each is copied out and then
  // cut to FAX_HEADER_TEXT_CHARS - 1 characters, so that it is terminated even when the field is
  // full.
  std::memcpy(half, list->sender, sizeof half);
  copyText(out->headerText1, half, FAX_HEADER_TEXT_CHARS);
  std::memcpy(half, list->sender + sizeof half, sizeof half);
  copyText(out->headerText2, half, FAX_HEADER_TEXT_CHARS);
  return 0;
}

void fax_KeepSettings(DrvDevmode* to, DrvDevmode* from) {
  for (const WORD id : {376, 377, 379, 380, 381, 374, 375}) {
    WORD type = 0;
    INT size = 0;
    DmValueSlot v = 0;
    // A setting the source does not yield is skipped, and the target keeps its own value.
    if (dm_GetValue(id, from, nullptr, &type, &size, &v) != DM_ST_OK) continue;
    // A text is handed over by the address of its pointer.
    const void* text = reinterpret_cast<const void*>(static_cast<ULONG_PTR>(v));
    dm_SetValue(id, to, nullptr, type, size, type == 6 ? static_cast<const void*>(&text) : &v);
  }
}

INT fax_DeleteCoverFile(DrvPDEV* pdev) {
  WCHAR path[130];
  if (pdev_GetSettingText(pdev, 375, path, 130) <= 0) return 0;
  // The path comes with the application's DEVMODE: only a file the driver
  // made itself, in its own folder, is removed.
  if (!ownTempFile(path)) {
    drv_Diagnostic("Cover file kept: not a file of the driver");
    return 0;
  }
  if (DeleteFileW(path)) return 0;
  const DWORD e = GetLastError();
  // A file that is already gone counts as deleted, so a repeated call succeeds.
  return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 0 : -1;
}

// ---- Settings of the cover -----------------------------------------------------------------

INT fax_ReadCoverSettings(DrvPDEV* pdev, FaxCoverSettings* c) {
  std::memset(c, 0, sizeof *c);
  c->templateSet = static_cast<SHORT>(S(pdev, 1804));
  INT r = 0;
  // Results are collected with OR, so one failing text does not stop the other fields from being
  // read; the caller still sees -1 at the end.
  r |= pdev_GetSettingText(pdev, 1805, c->title, 6) < 0 ? -1 : 0;
  r |= pdev_GetSettingText(pdev, 1806, c->allRecipients, 29) < 0 ? -1 : 0;
  // Depends on pdev->fax.recipients, so fax_ReadSettings must have run. With fewer than two
  // recipients the setting is ignored and the cover names its one destination.
  c->oneCover = static_cast<SHORT>(pdev->fax.recipients >= 2 ? S(pdev, 379) : 0);
  r |= pdev_GetSettingText(pdev, 1820, c->senderName, 41) < 0 ? -1 : 0;
  r |= pdev_GetSettingText(pdev, 1821, c->comment, 209) < 0 ? -1 : 0;
  r |= pdev_GetSettingText(pdev, 1822, c->senderPhone, 31) < 0 ? -1 : 0;
  r |= pdev_GetSettingText(pdev, 1823, c->senderFax, 31) < 0 ? -1 : 0;
  c->urgency = static_cast<SHORT>(S(pdev, 1807));
  c->reply = static_cast<SHORT>(S(pdev, 1808));
  c->prefixNumber = static_cast<SHORT>(S(pdev, 1809));
  return r;
}

INT fax_ReadSenderInfo(DrvPDEV* pdev, FaxSenderInfo* s) {
  std::memset(s, 0, sizeof *s);
  s->value4111 = static_cast<DWORD>(S(pdev, 4111));
  // fax_BuildCoverLines puts prefix1 before numbers whose prefixKind is 2, and prefix2 before
  // those whose prefixKind is 1.
  INT r = pdev_GetSettingText(pdev, 5141, s->prefix1, 6) < 0 ? -1 : 0;
  s->flag1 = static_cast<SHORT>(S(pdev, 5142));
  r |= pdev_GetSettingText(pdev, 5143, s->prefix2, 6) < 0 ? -1 : 0;
  s->flag2 = static_cast<SHORT>(S(pdev, 5144));
  s->flagNone = static_cast<SHORT>(S(pdev, 5145));
  return r;
}

INT fax_ReadCoverPaper(DrvPDEV* pdev, DrvPaperGeometry* g) {
  std::memset(g, 0, sizeof *g);
  DddRecord* r = nullptr;
  if (ddd_ReadRecordById(DDD_READ_FULL, &pdev->database->model, &pdev->database->base, ddd_fmt::kRecPaper, 9, 0,
                         &r) != DDD_OK)
    return -1;
  // The values are copied out of the record, which is freed before the return. If the record
  // cannot be read, g stays all zero.
  const DddDimPair size = r->u.paper.pairs[0], m1 = r->u.paper.pairs[2], m2 = r->u.paper.pairs[3];
  g->paperCode = 9;
  g->width = static_cast<SHORT>(size.width);
  g->height = static_cast<SHORT>(size.length);
  g->marginLeft = static_cast<SHORT>(m1.width);
  g->marginBottom = static_cast<SHORT>(m1.length);
  g->marginRight = static_cast<SHORT>(m2.width);
  g->marginTop = static_cast<SHORT>(m2.length);
  g->printableWidth = static_cast<SHORT>(g->width - g->marginLeft - g->marginRight);
  g->printableHeight = static_cast<SHORT>(g->height - g->marginTop - g->marginBottom);
  // Half of both margins together, rounded up. A width of 2100 with margins of 40 and 61 leaves
  // 1999 printable, and the offset is (101 + 1) / 2 = 51.
  g->offsetX = static_cast<SHORT>((g->width - g->printableWidth + 1) / 2);
  g->offsetY = static_cast<SHORT>((g->height - g->printableHeight + 1) / 2);
  g->fitsDevice = 1;
  ddd_FreeRecord(&r, -1);
  return 0;
}

// ---- Lines -----------------------------------------------------------------------------------

INT fax_SplitText(LPCSTR text, INT maxBytes, INT maxLines, LPSTR pieces[], INT lengths[]) {
  // Cuts at CR LF and, if maxBytes is above 0, at that many bytes; there is no wrapping at words.
  // With maxBytes 40 a text of 100 bytes gives pieces of 40, 40 and 20, and text beyond maxLines
  // is dropped. The pieces point into text and are not terminated, so text must outlive them and
  // the lengths are needed to read them.
  INT count = 0;
  const char* p = text;
  while (*p != 0 && count < maxLines) {
    const char* start = p;
    INT n = 0;
    while (p[n] != 0 && !(p[n] == '\r' && p[n + 1] == '\n')) {
      // A double-byte character counts as two bytes and is never split. A lead byte at the very
      // end of the text counts as one, so the terminator is not stepped over.
      const INT w = lead(static_cast<BYTE>(p[n])) && p[n + 1] != 0 ? 2 : 1;
      if (maxBytes > 0 && n + w > maxBytes) break;
      n += w;
    }
    pieces[count] = const_cast<LPSTR>(start);
    lengths[count] = n;
    ++count;
    p += n;
    // The line break belongs to the line just ended. A line of exactly maxBytes followed by CR LF
    // therefore adds no empty line, while two breaks in a row do give one of length 0.
    if (p[0] == '\r' && p[1] == '\n') p += 2;
    // If maxBytes is 1 and a double-byte character comes next, p cannot advance; without this stop
    // the loop would fill the remaining lines with empty pieces.
    if (n == 0 && *p != 0 && !(start[0] == '\r')) break;  // a character wider than a line
  }
  return count;
}

namespace {

INT addLines(const Row& row, bool variant1, LPCWSTR text, FaxCoverLine* lines, INT count, INT capacity) {
  // An empty text takes no line record. Callers rely on this to leave out rows whose setting or
  // resource is empty.
  if (text == nullptr || text[0] == 0) return count;
  char ansi[512];
  if (toAnsi(text, ansi, sizeof ansi) < 0) return -1;
  char* pieces[16];
  INT lengths[16];
  // Held to 1 to 16 because pieces and lengths have 16 entries.
  const INT maxLines = row.maxLines < 1 ? 1 : row.maxLines > 16 ? 16 : row.maxLines;
  INT n;
  if (maxLines >= 2) {
    n = fax_SplitText(ansi, row.maxBytes, maxLines, pieces, lengths);
  } else {
    pieces[0] = ansi;
    lengths[0] = static_cast<INT>(std::strlen(ansi));
    n = 1;
  }
  // Size 100 is 10 points, which gives an em of 3.53 mm.
  const double em = row.size / 10.0 * 25.4 / 72;  // millimetres
  for (INT k = 0; k < n; ++k) {
    // Once the array is full the rest is left out without an error.
    if (count >= capacity) return count;
    FaxCoverLine& l = lines[count];
    std::memset(&l, 0, sizeof l);
    const SHORT x = variant1 ? row.x1 : row.x0;
    // The width is estimated at half an em per byte, and the factor 10 turns millimetres into
    // tenths. At size 100, 10 bytes take 3.53 * 5 * 10 = 176 units, so a right edge of 1750 gives
    // x = 1574.
    l.x = row.right ? static_cast<SHORT>(x - static_cast<LONG>(em * (lengths[k] * 0.5) * 10)) : x;
    l.y = static_cast<SHORT>(row.y + k * row.step);
    if (row.raise == 2) l.y = static_cast<SHORT>(l.y + static_cast<LONG>(em * 860 / 1000 * 10));
    const INT whole = static_cast<INT>(std::strlen(ansi));
    // Picks the size at which the text fills about 107 mm at half an em per byte. 60 bytes give
    // 107 / 60 * 2 = 3.57 mm, or size 101; 51 bytes or fewer keep the row's size.
    l.size = row.kind == 8 && whole >= 52 ? static_cast<SHORT>(107.0 / whole * 2 / 0.35277777777777775 * 10)
                                         : static_cast<SHORT>(row.size);
    l.font = row.font;
    // Back to wide text for the line record; the bytes are made again when encoding.
    char piece[512];
    std::memcpy(piece, pieces[k], lengths[k]);
    piece[lengths[k]] = 0;
    if (MultiByteToWideChar(CP_ACP, 0, piece, -1, l.text, 129) <= 0) l.text[0] = 0;
    ++count;
  }
  return count;
}

}  // namespace

INT fax_BuildCoverLines(const FaxRecipient* rec, const FaxCoverSettings* c, const FaxSenderInfo* sender,
                        FaxCoverLine* lines, INT capacity) {
  // Variant 1 uses the second resource ids and x positions and leaves out the urgency and reply
  // rows. With one cover for all, whatever belongs to a single destination is skipped: urgency,
  // second text, reply and number.
  const bool v1 = c->templateSet != 0;
  const bool one = c->oneCover == 1;
  const FaxDestination& d = rec->destination;
  WCHAR first[FAX_DEST_TEXT_CHARS + 1], second[FAX_DEST_TEXT_CHARS + 1];
  {
    WCHAR raw[FAX_DEST_TEXT_CHARS];
    std::memcpy(raw, d.reserved, sizeof raw);
    copyText(first, raw, FAX_DEST_TEXT_CHARS);
    std::memcpy(raw, d.reserved + sizeof raw, sizeof raw);
    copyText(second, raw, FAX_DEST_TEXT_CHARS);
  }
  INT count = 0;
  for (const Row& row : kTemplates) {
    if (row.source == SRC_END) break;
    if (v1 && !row.inVariant1) continue;
    WCHAR buffer[300];
    buffer[0] = 0;
    LPCWSTR text = buffer;
    switch (row.source) {
      case SRC_LABEL: resourceText(v1 ? row.id1 : row.id0, buffer); break;
      case SRC_TITLE: text = c->title; break;
      case SRC_FIRST: text = one ? c->allRecipients : first; break;
      case SRC_URGENCY:
        if (one) continue;
        // Any other value leaves the buffer empty, so the row disappears.
        if (c->urgency == 1 || c->urgency == 2) resourceText(c->urgency == 1 ? 1770 : 1771, buffer);
        break;
      case SRC_SECOND:
        if (one) continue;
        text = second;
        break;
      case SRC_REPLY:
        if (one) continue;
        if (c->reply == 1 || c->reply == 2) resourceText(c->reply == 1 ? 1772 : 1773, buffer);
        break;
      case SRC_NUMBER_LABEL:
        // Has to match the test under SRC_NUMBER, or a label would stand without its number or the
        // reverse.
        if (one || d.kind == 1) continue;
        resourceText(v1 ? row.id1 : row.id0, buffer);
        break;
      case SRC_NUMBER: {
        if (one || d.kind == 1) continue;
        WCHAR number[130];
        copyText(number, d.number, 129);
        if (c->prefixNumber == 1) {
          const WCHAR* prefix = d.prefixKind == 2 ? sender->prefix1 : d.prefixKind == 1 ? sender->prefix2 : u"";
          copyText(buffer, prefix, 6);
        }
        // Without a prefix the buffer is still empty and the number starts at 0. With prefix "9"
        // the number "5551234" is written from position 1 and reads "95551234".
        const INT at = lstrlenW(buffer);
        copyText(buffer + at, number, 300 - at);
        break;
      }
      case SRC_SENDER: text = c->senderName; break;
      case SRC_COMMENT: text = c->comment; break;
      case SRC_PHONE: text = c->senderPhone; break;
      case SRC_FAX: text = c->senderFax; break;
      case SRC_HEADER1: text = rec->headerText1; break;
      case SRC_HEADER2: text = rec->headerText2; break;
      default: continue;
    }
    count = addLines(row, v1, text, lines, count, capacity);
    if (count < 0) return -1;
  }
  return count;
}

// ---- Encoding --------------------------------------------------------------------------------

void fax_FontMatrix(LONG r20, LONG r21, SHORT size, FLOAT m[6]) {
  // Scales a unit glyph to device dots: 600 dpi and size 120 give 600 * 120 / 720 = 100, so the
  // matrix is {100, 0, 0, -100, 0, 0}. The vertical scale is negative, which turns the glyph's y
  // axis round.
  const FLOAT v[6] = {static_cast<FLOAT>(r20 * size / 720.0), 0, 0, static_cast<FLOAT>(-(r21 * size / 720.0)), 0, 0};
  std::memcpy(m, v, sizeof v);
}

LONG fax_GlyphWidth(FaxFont* f, WORD code) {
  if (f == nullptr || !f->ready) return -1;
  DfontWidthReader* r = &f->widths;
  const LONG w = dfont_GetWidth(r, code);
  // Bit 15 marks a character without a glyph, as in the default widths.
  if (w >= 0) return (w & 0x8000) ? 0 : w;
  // A font without width tables gives every character its maximum width.
  if (r->direct == 0 && r->extended == 0) {
    bool ok = true;
    // The width reader was given the font data from byte 6 on, so offset 33 of the whole data is
    // 27 here.
    const WORD max = u16At(r->data, r->length, 33 - 6, &ok);
    return ok ? max : -1;
  }
  return -1;
}

// Gives an upper bound for fax_EncodeCover and must follow each change to its commands. 19 is the
// head, 4 a font change, 26 a size change (two letters and six floats) and 15 the fixed part of a
// text. Each byte counts 5: itself and one advance. A single line of 10 bytes needs 19 + 4 + 26 +
// 15 + 50 = 114; double-byte characters need less, since two bytes share an advance.
DWORD fax_CoverSize(const FaxCoverLine* lines, INT count) {
  DWORD size = 19;
  SHORT font = -1, fontSize = -1;
  for (INT i = 0; i < count; ++i) {
    const FaxCoverLine& l = lines[i];
    char ansi[512];
    const INT n = toAnsi(l.text, ansi, sizeof ansi);
    if (n < 0) continue;
    if (i == 0 || l.font != font) size += 4;
    if (i == 0 || l.size != fontSize) size += 26;
    size += 15 + 5 * static_cast<DWORD>(n);
    font = l.font;
    fontSize = l.size;
  }
  return size;
}

INT fax_EncodeCover(DrvPDEV* pdev, const FaxCoverLine* lines, INT count, BYTE* out, DWORD capacity) {
  if (capacity < 19) return -1;
  BYTE* p = out;
  const BYTE head[19] = {'A', 'R', 'A', 'K', 2, 'A', 'L', 1, 0, 0, 0, 13, 'A', 'M', 2, 4, 0, 0, 0};
  std::memcpy(p, head, sizeof head);
  p += sizeof head;
  // The cover fonts: key 27's two ids, each with its record's widths.
  WORD ids[2] = {0, 0};
  DddImage* model = &pdev->database->model;
  for (WORD k = 0; k < 2; ++k) ids[k] = static_cast<WORD>(ddd_GetKeyValue(model, 27, 2, k));
  DddRecord* records[2] = {nullptr, nullptr};
  FaxFont fonts[2] = {};
  INT result = 0;
  // A font that cannot be read only stays not ready; the cover fails later, and only if a line
  // uses that font. The width readers work on the records' data, so the records are kept until all
  // lines are encoded.
  for (int k = 0; k < 2; ++k) {
    if (ddd_ReadRecordById(DDD_READ_FULL, model, &pdev->database->base, ddd_fmt::kRecFont, ids[k], 0,
                           &records[k]) == DDD_OK &&
        records[k]->u.font.data != nullptr && records[k]->u.font.dataSize > 6) {
      fonts[k].id = ids[k];
      fonts[k].ready = dfont_WidthReader(records[k]->u.font.data + 6, &fonts[k].widths,
                                         records[k]->u.font.dataSize - 6) == 0;
    }
  }
  // Without a positive setting 21 the vertical resolution equals the horizontal one.
  const LONG r20 = pdev_Dpi(pdev), r21 = S(pdev, 21) > 0 ? S(pdev, 21) : r20;
  WORD lastFont = 0;
  SHORT lastSize = -1;
  for (INT i = 0; i < count && result == 0; ++i) {
    const FaxCoverLine& l = lines[i];
    char ansi[512];
    const INT n = toAnsi(l.text, ansi, sizeof ansi);
    FaxFont& font = fonts[l.font == 2 ? 1 : 0];
    if (n < 0 || !font.ready) {
      result = -1;
      break;
    }
    std::vector<FLOAT> advances;
    for (INT k = 0; k < n; ++k) {
      WORD code = static_cast<BYTE>(ansi[k]);
      // A lead byte and its follower form one code and one advance, so the stream carries separate
      // counts for advances and for bytes.
      if (lead(static_cast<BYTE>(ansi[k])) && k + 1 < n) code = static_cast<WORD>(code << 8 | static_cast<BYTE>(ansi[++k]));
      const LONG w = fax_GlyphWidth(&font, code);
      if (w < 0) {
        result = -1;
        break;
      }
      // Widths are in thousandths of an em: 500 at size 120 and 600 dpi advances 0.5 * 120 * 600 /
      // 72 / 10 = 50 dots.
      advances.push_back(static_cast<FLOAT>(w / 1000.0 * l.size * r20 / 72 / 10));
    }
    if (result != 0) break;
    const WORD fontWord = static_cast<WORD>(font.id | 2);
    // Font and size carry over from line to line, so they are sent only when they change; the
    // first line sends both.
    const bool newFont = i == 0 || fontWord != lastFont, newSize = i == 0 || l.size != lastSize;
    const DWORD need = (newFont ? 4 : 0) + (newSize ? 26 : 0) + 15 + 4 * static_cast<DWORD>(advances.size()) +
                       static_cast<DWORD>(n);
    if (static_cast<DWORD>(p - out) + need > capacity) {
      result = -1;
      break;
    }
    if (newFont) {
      *p++ = 'D', *p++ = 'A';
      putBE16(p, fontWord);
    }
    if (newSize) {
      *p++ = 'D', *p++ = 'b';
      FLOAT m[6];
      fax_FontMatrix(r20, r21, l.size, m);
      for (const FLOAT v : m) putF32(p, v);
    }
    *p++ = 'D', *p++ = 'd';
    // Tenths of a millimetre to dots, with 254 to the inch: x = 680 at 600 dpi becomes 1606.3.
    putF32(p, static_cast<FLOAT>(l.x * r20 / 254.0));
    putF32(p, static_cast<FLOAT>(l.y * r21 / 254.0));
    *p++ = 2;
    putBE16(p, static_cast<WORD>(advances.size()));
    for (const FLOAT a : advances) putF32(p, a);
    putBE16(p, static_cast<WORD>(n));
    std::memcpy(p, ansi, n);
    p += n;
    lastFont = fontWord;
    lastSize = l.size;
  }
  // Failures inside the loop break out of it and do not return, so that they pass through here and
  // the records are freed.
  for (DddRecord*& r : records)
    if (r != nullptr) ddd_FreeRecord(&r, -1);
  return result == 0 ? static_cast<INT>(p - out) : -1;
}

// Reduces a path to its file name without folder and last extension: "C:\forms\cover.v2.ps" gives
// "cover.v2". Returns the bytes kept, at most capacity - 1, with 0 for an empty name and -1 if the
// conversion fails.
INT fax_CoverFormName(LPCWSTR path, char* out, INT capacity) {
  out[0] = 0;
  if (path == nullptr || path[0] == 0) return 0;
  const INT len = lstrlenW(path);
  INT start = 0, end = len;
  for (INT i = 0; i < len; ++i)
    if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') start = i + 1;
  for (INT i = len - 1; i >= start; --i)
    if (path[i] == u'.') {
      end = i;
      break;
    }
  WCHAR name[261];
  INT n = 0;
  for (INT i = start; i < end && n < 260; ++i) name[n++] = path[i];
  name[n] = 0;
  char ansi[512];
  const INT bytes = toAnsi(name, ansi, sizeof ansi);
  if (bytes <= 0) return bytes < 0 ? -1 : 0;
  const INT kept = bytes < capacity - 1 ? bytes : capacity - 1;
  std::memcpy(out, ansi, kept);
  out[kept] = 0;
  return kept;
}

INT fax_WriteCoverData(DrvPDEV* pdev) {
  WCHAR path[261];
  // No path is not an error: the cover then carries its texts without a form.
  if (pdev_GetSettingText(pdev, 1830, path, 261) <= 0) return 0;
  char name[257];
  const INT n = fax_CoverFormName(path, name, 257);
  if (n < 0) return -1;
  if (n == 0) return 0;
  // The 29 bytes are two letters, the length word, six floats and the closing zero byte.
  std::vector<BYTE> cmd(29 + static_cast<size_t>(n));
  BYTE* p = cmd.data();
  *p++ = 'E', *p++ = 'g';
  putBE16(p, static_cast<WORD>(n));
  std::memcpy(p, name, n);
  p += n;
  for (const FLOAT v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) putF32(p, v);
  *p++ = 0;
  return job_WriteRaw(pdev, static_cast<DWORD>(cmd.size()), cmd.data());
}

INT fax_CopyCoverFile(DrvPDEV* pdev) {
  WCHAR dir[261];
  if (!sys_GetModuleDirectory(dir, sizeof dir)) return -1;
  LPWSTR name = nullptr;
  if (ddd_ReadKeyString(&pdev->database->model, 28, 0, &name) != DDD_OK || name == nullptr) return -1;
  WCHAR path[520];
  // The folder takes at most 259 characters, the added backslash one and the name 260 with its
  // terminator, which fills the 520 exactly.
  lstrcpynW(path, dir, 260);
  INT at = lstrlenW(path);
  if (at > 0 && path[at - 1] != u'\\') path[at++] = u'\\', path[at] = 0;
  lstrcpynW(path + at, name, 260);
  GlobalFree(name);
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  std::vector<BYTE> piece(16384);
  INT r = 0;
  for (bool more = true; more && r == 0;) {
    DWORD fill = 0;
    // Small reads are gathered into one block per write. A file of 20000 bytes goes out as 16384
    // and 3616; the last, partly filled block is still written because fill is tested after the
    // loop.
    while (fill < piece.size()) {
      DWORD got = 0;
      const DWORD want = piece.size() - fill < 512 ? static_cast<DWORD>(piece.size() - fill) : 512;
      if (!ReadFile(f, piece.data() + fill, want, &got, nullptr) || got == 0) {
        more = false;
        break;
      }
      fill += got;
    }
    if (fill > 0) r = job_WriteRaw(pdev, fill, piece.data());
  }
  CloseHandle(f);
  return r;
}

// ---- The cover page and the recipients ---------------------------------------------------

namespace {

INT emitCover(DrvPDEV* pdev, INT recipient) {
  FaxRecipient rec;
  FaxCoverSettings c;
  FaxSenderInfo sender;
  if (fax_GetRecipient(pdev, recipient, &rec) != 0) return -1;
  if (fax_ReadCoverSettings(pdev, &c) != 0 || fax_ReadSenderInfo(pdev, &sender) != 0) return -1;
  std::vector<FaxCoverLine> lines(FAX_COVER_MAX_LINES);
  const INT n = fax_BuildCoverLines(&rec, &c, &sender, lines.data(), FAX_COVER_MAX_LINES);
  if (n < 0) return -1;
  // The size must come from the same lines that are encoded next, since fax_EncodeCover fails when
  // its buffer is too small.
  const DWORD size = fax_CoverSize(lines.data(), n);
  std::vector<BYTE> bytes(size, 0);
  const INT written = fax_EncodeCover(pdev, lines.data(), n, bytes.data(), size);
  if (written < 0) return -1;
  return job_WriteRaw(pdev, static_cast<DWORD>(written), bytes.data());
}

}  // namespace

INT fax_CoverPage(DrvPDEV* pdev, INT recipient) {
  DrvFaxState& f = pdev->fax;
  // Page functions take their setup from pdev, so the cover's is swapped in and the job's put back
  // on success and on failure alike. Without that the document's pages would inherit the cover's
  // paper and resolution.
  const DrvPageSetup saved = pdev->pageSetup;
  DrvPageSetup cover = saved;
  DrvPaperGeometry a4;
  INT r = fax_ReadCoverPaper(pdev, &a4);
  cover.page = a4;
  cover.landscape = 0;
  cover.duplexEdge = 0;
  cover.bindEdge = 0;
  cover.zoomOn = 0;
  cover.zoomPercent = 100;
  cover.order = 0;
  cover.perSheet = 1;
  cover.columns = cover.rows = 1;
  cover.rotated = 0;
  cover.pageLandscape = cover.sheetLandscape = 0;
  cover.dpiX = cover.dpiY = 600;
  // In the remaining case, a copied form without a job per recipient, the device paper stays that
  // of the job.
  if (f.coverOnly || f.coverKind == 2) cover.device = a4;
  else if (f.perRecipient && f.saved) cover.device = f.savedDevice;
  INT& flags = pdev->sheet.jobFlags;
  if (r == 0) {
    // Set before job_PageStart and cleared after the page ends, so the flag spans the whole cover,
    // including its failures.
    flags |= JOB_SIDE_BEGUN;
    pdev->pageSetup = cover;
    r = job_PageStart(pdev, 1, 0, 2);
    if (r == 0 && pdev->layout.graphicsMode1 != -1 && pdev->layout.graphicsMode2 != -1)
      r = af_SetGraphicsMode(pdev->attrFilter, pdev->layout.graphicsMode1, pdev->layout.graphicsMode2);
    flags |= JOB_PAGE_OPEN;
  }
  FLOAT m[6];
  if (r == 0 && f.coverKind == 2) r = fax_WriteCoverData(pdev);
  if (r == 0) r = imp_CellMatrix(pdev, m) | page_SetAxis(pdev, m);
  if (r == 0 && f.coverKind == 1) r = fax_CopyCoverFile(pdev);
  if (r == 0) {
    // The form is placed at 600 by 600. The texts use the job's own resolution, so it is put back
    // and the matrix set again before emitCover.
    pdev->pageSetup.dpiX = saved.dpiX;
    pdev->pageSetup.dpiY = saved.dpiY;
    r = imp_CellMatrix(pdev, m) | page_SetAxis(pdev, m);
  }
  if (r == 0) r = emitCover(pdev, recipient);
  flags &= ~(JOB_PAGE_OPEN | JOB_REREAD_PAPER);
  if (r == 0) r = page_Show(pdev) | page_EndCmd(pdev);
  pdev->pageSetup = saved;
  flags &= ~JOB_SIDE_BEGUN;
  // The page setup and flags are already restored when the job is aborted.
  if (r != 0) {
    drv_Diagnostic("Fax cover page failed");
    job_Abort(pdev);
    return -1;
  }
  return 0;
}

INT fax_ReplayPerRecipient(DrvPDEV* pdev) {
  DrvChannel* c = pdev->channel;
  const HANDLE own = c->printer;
  // The cache stays off while the jobs change, and the previous state returned here is put back at
  // the end.
  const DWORD saved = af_SetCacheEnabled(pdev->attrFilter, 0);
  INT result = 0;
  for (INT i = 0; i < pdev->fax.recipients && result == 0; ++i) {
    if (i > 0) {
      // The rendering library writes to the printer handle it was opened
      // with: it is opened again on each recipient's own job.
      chn_Flush(c);
      if (dcmp_Close(c) != 0 || chn_OpenOwnJob(c, pdev->layout.printerHandle, pdev->layout.documentName) != 0 ||
          dcmp_Open(pdev) != 0) {
        result = -1;
        break;
      }
    }
    INT r = job_StartWithHeader(pdev, i);
    if (r == 0 && pdev->fax.coverOn) r = fax_CoverPage(pdev, i);
    // Each recipient's job replays the whole stored document, unless the job has been aborted.
    if (r == 0 && (pdev->sheet.jobFlags & JOB_ABORTED) == 0) r = job_ReplayCopies(pdev);
    if (r == 0) r = job_SendEnd(pdev);
    // Runs even if this recipient failed, so the extra job is closed and the channel is back on
    // GDI's printer handle before the loop stops.
    if (i > 0) {
      // The first recipient's job is GDI's own; the others close here, and
      // the library goes back to GDI's job for the document's own end.
      chn_Flush(c);
      if (dcmp_Close(c) != 0) r = -1;
      if (chn_CloseOwnJob(c) != 0) r = -1;
      c->printer = own;
      c->mode = CHN_SPOOLER;
      if (dcmp_Open(pdev) != 0) r = -1;
    }
    result = r;
  }
  af_SetCacheEnabled(pdev->attrFilter, saved);
  return result;
}

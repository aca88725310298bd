/*
 * Gathers the facts of a print job in one heap record and prints them as PJL comment lines.
 * ji_FillJobFields, ji_AddPage and the setters only store raw values and mark them present; text
 * is made when ji_Format walks the field numbers from 1 to 24 and skips the unmarked ones. Pages
 * sit in a linked list of growing chunks, and field 22 repeats for each of them. The formatter
 * keeps its place in the record, so a block can be fetched over several calls. Finish the pages
 * and fields before the first of these, because StartBlock takes its counts and checks there.
 */
#include "driver/common/ji_JobInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using std::string;

// An index outside the table gives null, which the callers turn into an empty text or empty
// brackets. The setters store indexes unchecked, so this is where a bad one is caught.
const char* Pick(const char* const* table, int count, INT index) {
  return index >= 0 && index < count ? table[index] : nullptr;
}
// The entry count comes from sizeof, so t must be a real array, not a pointer.
#define PICK(t, i) Pick(t, static_cast<int>(sizeof(t) / sizeof(t[0])), i)

// In this and the following tables the position is the stored index, so reordering or inserting
// entries changes the output of existing callers. ji_FillJobFields passes 4 here, for KORA.
const char* const kLanguage[] = {"UNKNOWN", "KESTRA", "POSTSCRIPT", "PCLXL", "KORA"};
const char* const kJobType[] = {"PRINT", "FAXBRIDGE", "INTERNETFAX", "FORMREGISTRATION"};
const char* const kStored[] = {"IMMEDIATE", "SECURITY", "PROOF", "DELAY", "QUICKCOPY", "PERSONALBOX"};
const char* const kDuplex[] = {"SIMPLEX", "DUPLEX", "TUMBLE"};
const char* const kBooklet[] = {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"};
const char* const kOutTray[] = {"MAINTRAY", "SIDETRAY", "OUTBIN", "BOOKLETTRAY", "FOLDERTRAY"};
const char* const kOrder[] = {"1TON", "NTO1"};
const char* const kStaple[] = {"NOSTAPLE",    "TOPLEFT",    "TOPDUAL",    "TOPRIGHT", "RIGHTDUAL",
                               "BOTTOMRIGHT", "BOTTOMDUAL", "BOTTOMLEFT", "LEFTDUAL", "SADDLE"};
// From index 2 on, the index equals the number of holes; 0 is no punching and 1 an unknown count.
const char* const kHoles[] = {"NOPUNCH", "UNKNOWN", "TWO", "THREE", "FOUR"};
const char* const kPunchPos[] = {"TOP", "LEFT", "RIGHT", "BOTTOM"};
const char* const kFold[] = {"NOFOLD",         "BIFOLDINSIDE",    "BIFOLDOUTSIDE",  "ZFOLDLEFT",      "ZFOLDRIGHT",
                             "TRIZFOLDINSIDE", "TRIZFOLDOUTSIDE", "TRICFOLDINSIDE", "TRICFOLDOUTSIDE"};
const char* const kSlip[] = {"NOSLIPSHEET", "EMPTY", "COPY"};
const char* const kOnOff[] = {"OFF", "ON"};
const char* const kPageMode[] = {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"};
const char* const kOrientation[] = {"UNKNOWN", "PORTRAIT", "LANDSCAPE", "REVPORTRAIT", "REVLANDSCAPE"};

string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
string Fmt(const char* format, ...) {
  // Longer results are cut to 159 characters and stay terminated, so a line from FieldText takes
  // at most 23 + 159 + 1 = 183 bytes with prefix and newline.
  char b[160];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(b, sizeof b, format, ap);
  va_end(ap);
  return b;
}

string Named(const char* format, const char* name) { return name ? Fmt(format, name) : string(); }

JiPage* CurrentPage(DrvJobInfo* info) {
  // Only the first chunk can be empty, before the first page; later chunks are linked in by
  // ji_AddPage just before it fills their first entry.
  if (!info || !info->last || info->last->count == 0) return nullptr;
  return &info->last->pages[info->last->count - 1];
}

// Gives the text after the prefix. Empty means the stored value cannot be expressed, such as an
// index outside its table or a copy count of 0; ji_Format still writes a line for it, holding the
// prefix alone. Field 22 has no case because PageText makes its lines.
string FieldText(const DrvJobInfo* r, INT f) {
  switch (f) {
    case 1: return "VERSION=1.0.0";
    case 2: return "BEGIN";
    case 3: {
      const char* lang = PICK(kLanguage, r->pdl);
      return lang ? Fmt("PDLTYPE=PDL[%s]:VERSION[%s]", lang, r->pdlVersion) : string();
    }
    case 4: return Named("JOBTYPE=%s", PICK(kJobType, r->jobType));
    case 5: return Named("STOREDJOBTYPE=%s", PICK(kStored, r->storedJobType));
    case 6: return r->jobCopies > 0 ? Fmt("JOBCOPIES=%d", r->jobCopies) : string();
    case 7: return r->pageCopies > 0 ? Fmt("PAGECOPIES=%d", r->pageCopies) : string();
    case 8: return Named("DUPLEXTYPE=%s", PICK(kDuplex, r->duplex));
    case 9: return r->nup > 0 ? Fmt("NUP=%d", r->nup) : string();
    case 10: return r->poster > 0 ? Fmt("POSTER=%d", r->poster) : string();
    case 11: {
      const char* name = PICK(kBooklet, r->booklet);
      if (!name) return {};
      // The two dividing kinds, 2 and 3, need a sheet threshold above 0; without one the whole
      // field is left empty.
      if (r->booklet >= 2)
        return r->bookletThreshold > 0 ? Fmt("BOOKLETTYPE=TYPE[%s]:THRESHOLD[%d]", name, r->bookletThreshold)
                                       : string();
      return Fmt("BOOKLETTYPE=TYPE[%s]", name);
    }
    case 12: {
      const char* name = PICK(kOutTray, r->outTray);
      if (!name) return {};
      // Only OUTBIN carries a number: tray 2 with number 3 gives "OUTTRAY=OUTBIN3".
      if (r->outTray == 2) return r->outTrayNumber > 0 ? Fmt("OUTTRAY=%s%d", name, r->outTrayNumber) : string();
      return Fmt("OUTTRAY=%s", name);
    }
    case 13: return Named("PAGEORDER=%s", PICK(kOrder, r->pageOrder));
    case 14: return Named("STAPLE=%s", PICK(kStaple, r->staple));
    case 15: {
      const char* holes = PICK(kHoles, r->punchHoles);
      if (!holes) return {};
      // Without holes the position is ignored; with holes an invalid position empties the whole
      // field.
      if (r->punchHoles == 0) return Fmt("PUNCH=HOLES[%s]", holes);
      const char* pos = PICK(kPunchPos, r->punchPosition);
      return pos ? Fmt("PUNCH=HOLES[%s]:POSITION[%s]", holes, pos) : string();
    }
    case 16: return Named("FOLD=%s", PICK(kFold, r->fold));
    case 17: return Named("SLIPSHEET=%s", PICK(kSlip, r->slipSheet));
    case 18: return Named("TONERSAVE=%s", PICK(kOnOff, r->tonerSave));
    case 19: return Fmt("PHYSICALPAGES=%lu", static_cast<unsigned long>(r->physicalPages));
    case 20: return Fmt("LOGICALPAGES=%lu", static_cast<unsigned long>(r->logicalPages));
    case 21: return "PAGEINFOBEGIN";
    case 23: return "PAGEINFOEND";
    case 24: return "END";
    default: return {};
  }
}

// Joins the sub-fields with colons, as in
// "PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[3]:INTRAY[1]". The has flags are job-wide: once
// one page has set a value, the sub-field appears for other pages too, with their zeroed defaults.
// Size is the exception: it is dropped for a page whose text is empty, and hadSize reports that to
// ji_Format.
string PageText(const DrvJobInfo* r, const JiPage& p, bool* hadSize) {
  string s = "PAGEINFO=";
  bool any = false;
  auto add = [&](const string& part) {
    if (any) s += ":";
    s += part;
    any = true;
  };
  *hadSize = false;
  if (r->hasSize && p.size[0]) {
    add(Fmt("SIZE[%s]", p.size));
    *hadSize = true;
  }
  if (r->hasMode) {
    const char* m = PICK(kPageMode, p.mode);
    add(Fmt("MODE[%s]", m ? m : ""));
    // Colours are printed for COLOR pages only; a negative count suppresses them, while 0 is
    // printed.
    if (r->hasColors && p.mode == 1 && p.colors >= 0) add(Fmt("COLORS[%d]", p.colors));
  }
  if (r->hasInTray) add(Fmt("INTRAY[%u]", static_cast<unsigned>(p.inTray)));
  if (r->hasOrientation) {
    const char* o = PICK(kOrientation, p.orientation);
    add(Fmt("ORIENTATION[%s]", o ? o : ""));
  }
  // The cast to DWORD makes a negative position print as unsigned, -1 as 4294967295.
  if (r->hasPosition) add(Fmt("POS[%lu]", static_cast<unsigned long>(static_cast<DWORD>(p.position))));
  return s;
}

// Prepares a new block: resets the status, derives the page counts and rewinds the page cursor.
// Language, job type, a page and a page size are required, and print jobs need both copy counts as
// well. A missing one only sets the status bit; the block is still produced.
void StartBlock(DrvJobInfo* r) {
  r->status = 0;
  DWORD empty = 0;
  for (JiChunk* c = r->first; c; c = c->next)
    for (DWORD i = 0; i < c->count; ++i)
      if (c->pages[i].mode == 3) ++empty;
  const bool pages = r->pageCount > 0;
  // An absent job type counts as a print job, so the copy counts are required then too.
  const bool print = !r->present[4] || r->jobType == 0;
  bool ok = r->present[3] && r->present[4] && pages && r->hasSize;
  if (print) ok = ok && r->present[6] && r->present[7];
  if (!ok) r->status |= JI_STATUS_MISSING;
  // EMPTY pages keep their page line but are not counted as physical: 5 pages with 2 empty ones
  // give 3.
  r->physicalPages = r->pageCount - empty;
  // The page totals and the PAGEINFO bracket exist only when there are pages; recomputing them
  // here overrides earlier values.
  r->present[19] = r->present[21] = r->present[23] = pages;
  r->present[22] = pages;
  r->nextField = 1;
  r->pageChunk = r->first;
  r->pageIndex = 0;
}

}  // namespace

DrvJobInfo* ji_CreateRecord() {
  // The zeroed memory matters: nextField 0 makes the first ji_Format call start a block, and all
  // fields begin absent.
  DrvJobInfo* r = static_cast<DrvJobInfo*>(std::calloc(1, sizeof(DrvJobInfo)));
  if (!r) return nullptr;
  r->first = static_cast<JiChunk*>(std::calloc(1, sizeof(JiChunk)));
  if (r->first) r->first->pages = static_cast<JiPage*>(std::calloc(JI_GROWTH, sizeof(JiPage)));
  if (!r->first || !r->first->pages) {
    std::free(r->first);
    std::free(r);
    return nullptr;
  }
  r->first->capacity = JI_GROWTH;
  r->last = r->first;
  r->present[1] = r->present[2] = r->present[24] = TRUE;
  return r;
}

void ji_DestroyRecord(DrvJobInfo* info) {
  if (!info) return;
  for (JiChunk* c = info->first; c;) {
    JiChunk* next = c->next;
    std::free(c->pages);
    std::free(c);
    c = next;
  }
  std::free(info);
}

INT ji_BufferSize() { return JI_BUFFER_SIZE; }

INT ji_AddPage(DrvJobInfo* info, const JiPageFacts* f) {
  if (!info || !f || !info->last) return -1;
  // Later pages of a form registration are dropped but reported as success. No entry is added, so
  // the page setters go on acting on the first page.
  if (f->formRegistration && info->pageCount > 0) return 0;
  JiChunk* c = info->last;
  if (c->count == c->capacity) {
    // A chunk holds at most 1,777 entries, but growing in tens stops at 1,770, since 1,780 would
    // exceed the limit; the next page opens a new chunk.
    if (c->capacity + JI_GROWTH <= JI_CHUNK_ENTRIES) {
      JiPage* grown = static_cast<JiPage*>(std::realloc(c->pages, (c->capacity + JI_GROWTH) * sizeof(JiPage)));
      // On failure the old array is still valid and owned by the chunk, so the record stays
      // usable.
      if (!grown) return -1;
      c->pages = grown;
      c->capacity += JI_GROWTH;
    } else {
      JiChunk* n = static_cast<JiChunk*>(std::calloc(1, sizeof(JiChunk)));
      if (n) n->pages = static_cast<JiPage*>(std::calloc(JI_GROWTH, sizeof(JiPage)));
      if (!n || !n->pages) {
        std::free(n);
        return -1;
      }
      n->capacity = JI_GROWTH;
      c->next = n;
      info->last = c = n;
    }
  }
  JiPage& p = c->pages[c->count++];
  // realloc leaves the added entries uninitialised, so each one is cleared when it is taken.
  std::memset(&p, 0, sizeof p);
  ++info->pageCount;

  // The shorter side comes first whatever the orientation: 2970 by 2100 tenths gives
  // "210.0X297.0". Even the largest WORD sizes with the star take 14 characters, within the 15
  // available.
  const WORD a = f->paperWidth < f->paperLength ? f->paperWidth : f->paperLength;
  const WORD b = f->paperWidth < f->paperLength ? f->paperLength : f->paperWidth;
  const bool custom = (f->paperCode >= 262 && f->paperCode <= 266) || (f->paperCode >= 287 && f->paperCode <= 301);
  std::snprintf(p.size, sizeof p.size, "%s%d.%dX%d.%d", custom ? "*" : "", a / 10, a % 10, b / 10, b % 10);
  info->hasSize = TRUE;

  INT mode;
  // The order decides: a blank page is EMPTY even in a colour job, and a forced colour mode beats
  // the page's own colour. Only in automatic mode do a blank back side and the page colour count.
  if (f->blankSheet == 0) mode = 3;
  else if (f->colourMode == 2) mode = 1;
  else if (f->colourMode == 1) mode = 2;
  else if (f->colourMode != 0) mode = 0;
  else if (f->blankSheet == 1) mode = 2;
  else mode = f->pageColour == 2 ? 1 : 2;
  p.mode = mode;
  p.colors = f->detectColour && mode == 1 ? f->detectedColours : 0;
  info->hasMode = info->hasColors = TRUE;

  static const WORD kTrays[][2] = {{1, 1},   {272, 1}, {3, 2},   {271, 2},   {2, 3},   {261, 3},
                                   {257, 4}, {262, 4}, {4, 5},   {260, 5},   {265, 201}, {266, 202},
                                   {267, 203}, {7, 0}};
  // Source codes not in the table keep 32768, the unknown tray; source 7 maps to 0.
  p.inTray = 32768;
  for (const auto& t : kTrays)
    if (t[0] == f->source) p.inTray = t[1];
  info->hasInTray = TRUE;
  return 0;
}

// Translates the job facts into table indexes and stores them through the setters. Output tray,
// staple, punch and fold are not touched and keep what their own setters stored.
void ji_FillJobFields(DrvJobInfo* info, const JiJobFacts* j) {
  if (!info || !j) return;
  char v[32];
  // Version 0x00010203 becomes "1.2.3"; the top byte is ignored.
  std::snprintf(v, sizeof v, "%d.%d.%d", static_cast<int>((j->version >> 16) & 0xFF),
                static_cast<int>((j->version >> 8) & 0xFF), static_cast<int>(j->version & 0xFF));
  ji_SetPdl(info, 4, v);
  // Form registration goes before fax, and a fax job that is only a cover page counts as a print
  // job.
  ji_SetJobType(info, j->formRegistration ? 3 : (j->faxJob && !j->faxCoverOnly) ? 1 : 0);
  INT stored = 0;
  // A delayed fax overrides the stored job type. Type 3 maps to index 5, so the numbers are not
  // table indexes.
  if (j->faxJob && j->faxDelayed) stored = 3;
  else if (j->storedJobType == 1) stored = 1;
  else if (j->storedJobType == 2) stored = 2;
  else if (j->storedJobType == 3) stored = 5;
  ji_SetStoredJobType(info, stored);
  // For 3 copies, job and page copies become 1 and 1 with driver collation, 3 and 1 when collated
  // or for stored type 2, and 1 and 3 otherwise.
  if (j->driverCollate) {
    ji_SetJobCopies(info, 1);
    ji_SetPageCopies(info, 1);
  } else if (j->collate || j->storedJobType == 2) {
    ji_SetJobCopies(info, j->copies);
    ji_SetPageCopies(info, 1);
  } else {
    ji_SetJobCopies(info, 1);
    ji_SetPageCopies(info, j->copies);
  }
  // The duplex numbering is swapped here: 1 becomes TUMBLE and 2 DUPLEX. A booklet is always
  // TUMBLE.
  ji_SetDuplex(info, j->booklet || j->duplex == 1 ? 2 : j->duplex == 2 ? 1 : 0);
  ji_SetNup(info, j->pagesPerSheet);
  ji_SetPoster(info, j->poster ? j->posterColumns * j->posterRows : 1);
  if (!j->booklet) ji_SetBooklet(info, 0, 1);
  else if (j->subsetMode == 0) ji_SetBooklet(info, 1, 0);
  else if (j->subsetMode == 1) ji_SetBooklet(info, 2, j->subsetSheets);
  else if (j->subsetMode == 2) ji_SetBooklet(info, 3, j->subsetSheets);
  else ji_SetBooklet(info, 0, 0);
  ji_SetPageOrder(info, j->reverseOrder ? 1 : 0);
  ji_SetSlipSheet(info, j->slipSheets == 1 ? 1 : j->slipSheets == 2 ? 2 : 0);
  ji_SetTonerSave(info, j->tonerSave ? 1 : 0);
  ji_SetLogicalPages(info, j->logicalPages);
}

// Fills the buffer with whole lines and no terminating null. The cursor moves only after a line
// has been copied, so a line that did not fit is made again by the next call. The status gathers
// missing page sizes along the way and is complete only once *more is 0.
INT ji_Format(DrvJobInfo* info, BYTE* buffer, INT capacity, INT* more, DWORD* status) {
  if (!info || !buffer || !more || capacity < 0) return -1;
  if (info->nextField == 0) StartBlock(info);
  INT written = 0;
  *more = 0;
  while (info->nextField <= JI_FIELD_COUNT) {
    const INT f = info->nextField;
    if (!info->present[f]) {
      ++info->nextField;
      continue;
    }
    string text;
    if (f == 22) {
      // Steps over used-up chunks; field 22 stays current until the last chunk is exhausted.
      while (info->pageChunk && info->pageIndex >= info->pageChunk->count) {
        info->pageChunk = info->pageChunk->next;
        info->pageIndex = 0;
      }
      if (!info->pageChunk) {
        ++info->nextField;
        continue;
      }
      bool hadSize = false;
      text = PageText(info, info->pageChunk->pages[info->pageIndex], &hadSize);
      if (!hadSize) info->status |= JI_STATUS_MISSING;
    } else {
      text = FieldText(info, f);
    }
    const string line = string(JI_PREFIX) + text + "\n";
    if (written + static_cast<INT>(line.size()) > capacity) {
      // With nothing written yet, the same line would fail on every retry, so this is an error
      // rather than a request for another call.
      if (written == 0) return -1;
      *more = 1;
      break;
    }
    std::memcpy(buffer + written, line.data(), line.size());
    written += static_cast<INT>(line.size());
    if (f == 22) ++info->pageIndex;
    else ++info->nextField;
  }
  if (status) *status = info->status;
  // Returning to 0 lets the next call produce the whole block again, which jt_BuildJobTrailer
  // relies on.
  if (!*more) info->nextField = 0;
  return written;
}

INT ji_Write(DrvJobInfo* info, BYTE* buffer, INT* more) { return ji_Format(info, buffer, JI_BUFFER_SIZE, more, nullptr); }

// Values are stored without a range check; a bad one shows up as an empty text in FieldText.
#define SETTER(name, field, no)                     \
  void name(DrvJobInfo* info, INT value) {          \
    if (!info) return;                              \
    info->field = value;                            \
    info->present[no] = TRUE;                       \
  }
SETTER(ji_SetJobType, jobType, 4)
SETTER(ji_SetStoredJobType, storedJobType, 5)
SETTER(ji_SetJobCopies, jobCopies, 6)
SETTER(ji_SetPageCopies, pageCopies, 7)
SETTER(ji_SetDuplex, duplex, 8)
SETTER(ji_SetNup, nup, 9)
SETTER(ji_SetPoster, poster, 10)
SETTER(ji_SetPageOrder, pageOrder, 13)
SETTER(ji_SetStaple, staple, 14)
SETTER(ji_SetFold, fold, 16)
SETTER(ji_SetSlipSheet, slipSheet, 17)
SETTER(ji_SetTonerSave, tonerSave, 18)
#undef SETTER

void ji_SetPdl(DrvJobInfo* info, INT index, LPCSTR version) {
  if (!info) return;
  info->pdl = index;
  // Null becomes an empty version, and texts beyond 64 characters are cut.
  std::snprintf(info->pdlVersion, sizeof info->pdlVersion, "%s", version ? version : "");
  info->present[3] = TRUE;
}

void ji_SetBooklet(DrvJobInfo* info, INT index, INT threshold) {
  if (!info) return;
  info->booklet = index;
  info->bookletThreshold = threshold;
  info->present[11] = TRUE;
}

void ji_SetOutTray(DrvJobInfo* info, INT index, INT number) {
  if (!info) return;
  info->outTray = index;
  info->outTrayNumber = number;
  info->present[12] = TRUE;
}

void ji_SetPunch(DrvJobInfo* info, INT holes, INT position) {
  if (!info) return;
  info->punchHoles = holes;
  info->punchPosition = position;
  info->present[15] = TRUE;
}

void ji_SetLogicalPages(DrvJobInfo* info, DWORD pages) {
  if (!info) return;
  info->logicalPages = pages;
  info->present[20] = TRUE;
}

void ji_SetPageSize(DrvJobInfo* info, LPCSTR text) {
  JiPage* p = CurrentPage(info);
  if (!p) return;
  // An empty size still sets the job-wide flag, but the page then prints no SIZE and ji_Format
  // reports a missing field.
  std::snprintf(p->size, sizeof p->size, "%s", text ? text : "");
  info->hasSize = TRUE;
}

void ji_SetPageMode(DrvJobInfo* info, INT mode) {
  JiPage* p = CurrentPage(info);
  if (!p) return;
  // Mode 3 also takes the page out of the physical count at the next StartBlock.
  p->mode = mode;
  info->hasMode = TRUE;
}

void ji_SetPageColors(DrvJobInfo* info, INT colors) {
  JiPage* p = CurrentPage(info);
  if (!p) return;
  p->colors = colors;
  info->hasColors = TRUE;
}

void ji_SetPageInTray(DrvJobInfo* info, INT tray) {
  JiPage* p = CurrentPage(info);
  if (!p) return;
  p->inTray = tray;
  info->hasInTray = TRUE;
}

void ji_SetPageOrientation(DrvJobInfo* info, INT index) {
  JiPage* p = CurrentPage(info);
  if (!p) return;
  p->orientation = index;
  info->hasOrientation = TRUE;
}

void ji_SetPagePosition(DrvJobInfo* info, INT position) {
  JiPage* p = CurrentPage(info);
  if (!p) return;
  p->position = position;
  info->hasPosition = TRUE;
}

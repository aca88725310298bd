// Job information block: the record that collects what describes a
// finished job (language, job type, copies, duplex, N-up, poster, booklet,
// finishing, page counts, one entry per page) and the formatter that turns
// it into "@PJL COMMENT MQJOBINFO " lines, in pieces of whole lines.
//
// The graphics driver owns one record per PDEV (created at the start of the
// document, destroyed with the job) and feeds it the facts of its job
// layout; the record knows nothing of the PDEV. One thread at a time.
#pragma once

#include "platform/wintypes.h"

#define JI_BUFFER_SIZE 513
#define JI_PREFIX "@PJL COMMENT MQJOBINFO "
#define JI_STATUS_MISSING 0x1  // a required field is missing
#define JI_FIELD_COUNT 24
#define JI_SIZE_CHARS 15

// One page of the list.
struct JiPage {
  INT mode;                     // 0 UNKNOWN, 1 COLOR, 2 MONOCHROME, 3 EMPTY
  INT colors;                   // counted colours, printed when >= 0 and COLOR
  INT inTray;                   // tray number (32768 unknown)
  INT orientation;              // 0-4
  INT position;                 // POS value
  char size[JI_SIZE_CHARS + 1];  // "210.0X297.0", "*..." for custom papers
};
static_assert(sizeof(JiPage) == 36);

#define JI_CHUNK_BYTES 64000
#define JI_CHUNK_ENTRIES (JI_CHUNK_BYTES / sizeof(JiPage))  // 1,777
#define JI_GROWTH 10

struct JiChunk {
  JiChunk* next;
  DWORD count;     // entries used
  DWORD capacity;  // entries allocated, grows by JI_GROWTH up to JI_CHUNK_ENTRIES
  JiPage* pages;
};

struct DrvJobInfo {
  BOOL present[JI_FIELD_COUNT + 1];  // by field number 1-24
  INT pdl;                           // language index 0-4
  char pdlVersion[65];               // stream version text
  INT jobType, storedJobType, jobCopies, pageCopies, duplex, nup, poster;
  INT booklet, bookletThreshold, outTray, outTrayNumber, pageOrder, staple;
  INT punchHoles, punchPosition, fold, slipSheet, tonerSave;
  DWORD physicalPages, logicalPages;
  // Job-wide presence of the page sub-fields.
  BOOL hasSize, hasMode, hasColors, hasInTray, hasOrientation, hasPosition;
  JiChunk* first;
  JiChunk* last;
  DWORD pageCount;
  // Formatter state.
  INT nextField;        // 0: a new block starts
  JiChunk* pageChunk;   // page cursor
  DWORD pageIndex;
  DWORD status;         // JI_STATUS_* of the current block
};

// Facts of one started page (from the page's paper geometry and colour state).
struct JiPageFacts {
  BOOL formRegistration;   // only the first page is recorded
  WORD paperWidth;         // tenths of a millimetre
  WORD paperLength;
  WORD paperCode;          // 262-266 and 287-301 are custom sizes
  WORD blankSheet;         // 0 blank page, 1 blank back side
  INT colourMode;          // layout colourMode: 0 auto, 1 mono, 2 colour
  WORD pageColour;         // page colour word: 2 coloured
  BOOL detectColour;
  INT detectedColours;
  WORD source;             // paper source code
};

// Facts of the finished job (job layout, page setup, fax state).
struct JiJobFacts {
  DWORD version;           // stream version: bytes 2, 1, 0 print as %d.%d.%d
  BOOL formRegistration;
  BOOL faxJob;
  BOOL faxCoverOnly;
  BOOL faxDelayed;         // fax flag of DDMID 1800
  INT storedJobType;
  BOOL driverCollate;
  BOOL collate;
  INT copies;
  BOOL booklet;
  INT duplex;              // page setup's duplex value
  INT pagesPerSheet;
  BOOL poster;
  INT posterColumns, posterRows;
  INT subsetMode, subsetSheets;
  BOOL reverseOrder;
  INT slipSheets;
  BOOL tonerSave;
  DWORD logicalPages;
};

// New record (fields 1, 2 and 24 present, room for 10 pages), or null.
DrvJobInfo* ji_CreateRecord();
void ji_DestroyRecord(DrvJobInfo* info);
INT ji_BufferSize();

// Sets fields 3-18 and 20 from the job.
void ji_FillJobFields(DrvJobInfo* info, const JiJobFacts* job);
// Appends the page: 0, or -1 when no entry could be added.
INT ji_AddPage(DrvJobInfo* info, const JiPageFacts* page);

// Whole lines into buffer (capacity bytes): the byte count, *more = 1 while
// lines remain; after the last line the next call starts a new block.
// *status: JI_STATUS_* of the block. -1 for a null argument or a line that
// does not fit an empty buffer.
INT ji_Format(DrvJobInfo* info, BYTE* buffer, INT capacity, INT* more, DWORD* status);
// ji_Format into JI_BUFFER_SIZE bytes.
INT ji_Write(DrvJobInfo* info, BYTE* buffer, INT* more);

// Setters: each also marks its field present.
void ji_SetPdl(DrvJobInfo* info, INT index, LPCSTR version);
void ji_SetJobType(DrvJobInfo* info, INT index);
void ji_SetStoredJobType(DrvJobInfo* info, INT index);
void ji_SetJobCopies(DrvJobInfo* info, INT copies);
void ji_SetPageCopies(DrvJobInfo* info, INT copies);
void ji_SetDuplex(DrvJobInfo* info, INT index);
void ji_SetNup(DrvJobInfo* info, INT pages);
void ji_SetPoster(DrvJobInfo* info, INT parts);
void ji_SetBooklet(DrvJobInfo* info, INT index, INT threshold);
void ji_SetOutTray(DrvJobInfo* info, INT index, INT number);
void ji_SetPageOrder(DrvJobInfo* info, INT index);
void ji_SetStaple(DrvJobInfo* info, INT index);
void ji_SetPunch(DrvJobInfo* info, INT holes, INT position);
void ji_SetFold(DrvJobInfo* info, INT index);
void ji_SetSlipSheet(DrvJobInfo* info, INT index);
void ji_SetTonerSave(DrvJobInfo* info, INT index);
void ji_SetLogicalPages(DrvJobInfo* info, DWORD pages);
// Current (last added) page; nothing without a page.
void ji_SetPageSize(DrvJobInfo* info, LPCSTR text);
void ji_SetPageMode(DrvJobInfo* info, INT mode);
void ji_SetPageColors(DrvJobInfo* info, INT colors);
void ji_SetPageInTray(DrvJobInfo* info, INT tray);
void ji_SetPageOrientation(DrvJobInfo* info, INT index);
void ji_SetPagePosition(DrvJobInfo* info, INT position);

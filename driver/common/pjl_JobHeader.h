// PJL job header: the universal exit language, the fixed comment lines and
// the job attributes the database's job-attribute records (type 15) select
// and format, plus the small text writers the job trailer reuses and the
// job user-name lookup of the user interface.
//
// Every text that comes from settings, names, fax destinations or the
// job-attribute helper library passes pjl_FilterLineBytes, in the code page
// its bytes are in, before it enters a line: no control character, DEL, C1
// control, line separator or double quote survives, and no byte of a broken
// character is left for the printer to read as one, so no value can end its
// line or its quoted value and add a PJL command.
//
// Results are byte counts (>= 0) or one of the PJL_ERR_* codes. No state
// outlives a call; headers may be written on several threads at once.
#pragma once

#include "driver/common/ddd_Reader.h"
#include "driver/common/drv_Devmode.h"
#include "platform/wintypes.h"

struct FaxRange;  // fax_Destinations.h

enum : INT {
  PJL_ERR_RECORD = -110,        // reading or releasing a job-attribute record failed
  PJL_ERR_NO_KEYWORD = -120,
  PJL_ERR_NO_VALUE = -130,      // neither option nor value text
  PJL_ERR_KEYS = -140,          // key 2 (or key 24 / 25 of model class 2) unusable
  PJL_ERR_OPERATOR = -160,
  PJL_ERR_TYPE = -170,          // value type that cannot be compared or printed
  PJL_ERR_BOOL_OPERATOR = -175,
  PJL_ERR_READ = -210,          // a setting cannot be read (status 16) or unknown type
  PJL_ERR_NO_TEXT_FORM = -220,
  PJL_ERR_SIZE = -230,
  PJL_ERR_COPY_NULL = -310,     // no output buffer
  PJL_ERR_COPY = -320,          // the text does not fit the output capacity
  PJL_ERR_CONVERT = -340,
  PJL_ERR_UNKNOWN_ID = -410,    // a setting read failed with status 1
  PJL_ERR_TYPE_MISMATCH = -420,
  PJL_ERR_ATTR_KEY = -440,      // JOBATTR value text without "="
  PJL_ERR_HELPER = -510,
  PJL_ERR_FAX = -610,           // also: paper text, user form, no JOB MODE record
  PJL_ERR_DOCNAME_MODE = -620,
};

// Text mode of a job's PJL bytes.
enum : INT { PJL_MODE_ANSI = 0, PJL_MODE_UTF8 = 1 };

#define PJL_UEL_LENGTH 9
#define PJL_ATTR_KEY_CHARS 128   // selection-state texts hold at most 127 characters
#define PJL_USER_NAME_CHARS 512
#define PJL_UNKNOWN_USER u"UnknownUser"

// What the caller hands the writer. Not persisted.
struct PjlJobContext {
  DrvDevmode* devmode;          // settings the header is written from; DDMID 329 is cleared when written
  DrvPrinterData* printerData;  // printer-data settings read with devmode
  LPCWSTR documentName;         // may be null
  FaxRange* faxRange;           // null writes no fax lines
  HANDLE printer;               // for GetFormW of user-defined papers; may be null
  WORD bktpValue;               // 0: write a blank @BKTP placeholder
  DWORD bktpOffset;             // out: placeholder offset, 0 = none
  WORD side2Value;              // IWASIDE2START value
  DWORD side2Offset;            // out: first byte of the IWASIDE2START line (unchanged without it)
  WORD customPaper;             // paper code of the feed-edge texts (412, 438)
  // The spool job's owner as the caller knows it (null when unknown). Used
  // only when the calling account is the system account, whose own name is
  // not the job's owner.
  LPCWSTR jobOwner;
};

// ---- JobHeaderBlock (escape 20517), little-endian ------------------------------------
#define PJL_BLOCK_FIRST_SLOT 20
struct JobHeaderBlockHead {
  DWORD headerCount;    // 0: N >= 1
  DWORD slotSize;       // 4: S, the header-size estimate
  DWORD firstSlot;      // 8: always 20
  DWORD bktpOffsets;    // 12: 20 + N*S
  DWORD side2Offsets;   // 16: 20 + N*S + 4*N
};
static_assert(sizeof(JobHeaderBlockHead) == 20);
// Total block size 20 + N*(S + 8), or 0 when it does not fit 32 bits.
DWORD pjl_BlockSize(DWORD headerCount, DWORD slotSize);
// Builds the block of the user interface into a new GlobalAlloc buffer:
// faxMode 0 one header; otherwise, with ctx->faxRange's list, one header
// for all destinations when DDMID 379 is non-zero, else one per
// destination (DDMID 380 headers). Every header has bktpValue and
// side2Value 0 and is written within S - 4 bytes. 0, or the first header's
// error code (no block).
INT pjl_BuildHeaderBlock(DddImage* model, DddImage* base, PjlJobContext* ctx, INT faxMode, BYTE** block,
                         DWORD* size);
// Header k of a received block (outside input): TRUE with its bytes (into
// the block), length and the two patch offsets, after checking the whole
// layout, the slot's length (at most S - 4) and that each non-zero offset
// leaves room for its patch inside the header. FALSE otherwise.
BOOL pjl_GetBlockHeader(const BYTE* block, DWORD size, DWORD k, const BYTE** header, DWORD* length,
                        DWORD* bktpOffset, DWORD* side2Offset);

// ---- Header -------------------------------------------------------------------------
// Upper bound of the header bytes for the fixed parts plus key 2 as an
// allowance for the variable texts; PJL_ERR_KEYS when key 2 is not above 0
// or model class 2 has key 24 or 25 at 0.
INT pjl_EstimateHeaderSize(DddImage* model, DddImage* base);
// Writes the header into out (capacity bytes; normally the estimate). A
// header that would not fit fails with PJL_ERR_COPY, nothing is written
// past capacity. Returns the byte count, or an error code (the bytes are
// then meaningless). ctx->bktpOffset / side2Offset are set on success.
INT pjl_WriteJobHeader(DddImage* model, DddImage* base, PjlJobContext* ctx, BYTE* out, DWORD capacity);
// The job's text mode: UTF-8 when the system is not Windows 95 and the
// model has feature bit 47, else ANSI.
INT pjl_GetTextMode(DddImage* model);

// ---- Text writers -------------------------------------------------------------------
// Each appends at out (capacity bytes) in `mode` and returns the byte count,
// without the NUL written after it when there is room; PJL_ERR_COPY_NULL for
// a null out, PJL_ERR_COPY when it does not fit, PJL_ERR_CONVERT when the
// text cannot be converted. Texts are copied as given: outside input goes
// through pjl_FilterLineBytes first.
INT pjl_GetLineEnd(BYTE* out, INT capacity);
INT pjl_PutUel(BYTE* out, INT capacity);
INT pjl_PutText(INT mode, LPCWSTR text, BYTE* out, INT capacity);
INT pjl_PutAnsi(INT mode, LPCSTR text, BYTE* out, INT capacity);
INT pjl_PutPair(INT mode, LPCWSTR keyword, LPCWSTR value, BYTE* out, INT capacity);

// ---- Line safety ----------------------------------------------------------------------
// FALSE for U+0000-U+001F, U+007F-U+009F, the double quote and U+2028/U+2029.
BOOL pjl_IsSafeLineChar(WCHAR c);
// The one filter of texts bound for a PJL line, in place over length bytes
// of codePage (an ANSI code page, CP_ACP or CP_UTF8), character by
// character: a character pjl_IsSafeLineChar refuses becomes a space; a lead
// byte without a trail byte of its code page (a trail byte is never a
// control byte) and a malformed UTF-8 sequence are dropped. Returns the new
// length (at most length; no terminator is written).
INT pjl_FilterLineBytes(UINT codePage, char* text, INT length);
// A trail byte of the double-byte codePage: 0x40-0xFE without DEL (932:
// up to 0xFC); never a control byte.
BOOL pjl_IsTrailByte(UINT codePage, BYTE b);
// The code page of a job's PJL bytes in `mode`: CP_UTF8 or the ANSI page.
UINT pjl_ModeCodePage(INT mode);

// ---- Job user name --------------------------------------------------------------------
// The account that owns the job: GetUserNameW, unless that fails or names
// the system account ("System"/"SYSTEM"): then jobOwner when given, else
// "UnknownUser". The name a machine-wide logon value names is never used:
// it is another user's. buffer: *size characters in, characters without the
// NUL out. FALSE when the buffer is too small (*size = characters needed
// with the NUL) or null.
BOOL sys_GetJobOwnerName(LPCWSTR jobOwner, LPWSTR buffer, DWORD* size);
// The user interface's job-record name: sys_GetJobOwnerName without a job
// owner. No character filter.
BOOL sys_GetJobUserName(LPWSTR buffer, DWORD* size);

// ---- The outside job-attribute helper library (driver string 3) ----------------------
// Each returns TRUE with ANSI text of at most *size bytes (with the NUL)
// and may set *size to the text length; *extra is never read.
using DH_NupFn = BOOL (*)(INT code, LPSTR text, DWORD* size, DWORD* extra);
using DH_HostAddressFn = BOOL (*)(LPSTR text, DWORD* size, DWORD* extra);
using DH_OwnerFromInputFn = BOOL (*)(INT kind, LPCSTR user, INT pages, INT source, LPSTR text, DWORD* size,
                                     DWORD* extra);
using DH_OwnerFromUserHostFn = BOOL (*)(INT kind, INT pages, INT source, LPSTR text, DWORD* size, DWORD* extra);
using DH_HostNameExFn = BOOL (*)(INT form, LPSTR text, DWORD* size, INT reserved, DWORD* extra);
#define DH_NUP "DHGetQJCLStringOfNup"
#define DH_HOST_ADDRESS "DHGetQJCLStringOfHostAddress"
#define DH_OWNER_FROM_INPUT "DHGetQJCLStringOfJobOwnerFromInputA"
#define DH_OWNER_FROM_USER_HOST "DHGetQJCLStringOfJobOwnerStringFromUserHostName"
#define DH_HOST_NAME_EX "DHGetQJCLStringOfHostNameEx"

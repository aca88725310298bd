// The graphics driver's records: the per-PDEV record and what hangs on it
// (job layout, page setup, sheet state, output channel, journal store,
// rendering job, attribute filter). One PDEV is driven by one thread at a
// time; nothing here is shared between PDEVs.
#pragma once

#include <cstddef>

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/graphics/gd_ColourMath.h"
#include "platform/winddi.h"
#include "platform/wintypes.h"
#include "render/imager/ZB_Exports.h"

struct DrvJobInfo;

// ---- Paper geometry (1/18432 inch inside the PDEV) ---------------------------
struct PdevPaperInfo {
  WCHAR formName[32];
  LONG left, top, right, bottom;  // imageable area from the paper's top-left corner
  LONG width, height;
  DWORD landscape;
  DWORD derived;       // 1: built from a size, 0: from a database paper record
  DddRecord* record;   // database paper record (type 10), owned
};

// Tenths of a millimetre.
struct DrvPaperGeometry {
  SHORT paperCode;
  SHORT width;
  SHORT height;
  SHORT printableWidth;
  SHORT printableHeight;
  SHORT offsetX;
  SHORT offsetY;
  SHORT reserved14;
  SHORT reserved16;
  SHORT marginLeft;
  SHORT marginRight;
  SHORT marginTop;
  SHORT marginBottom;
  BYTE reserved26[2];
  INT fitsDevice;
};
static_assert(sizeof(DrvPaperGeometry) == 32);

// ---- Job layout, page setup, sheet state ----------------------------------------
struct DrvJobLayout {
  DWORD version;
  INT colourMode;     // 0 automatic, 1 black and white, 2 colour
  DWORD autoColour;
  INT detectColour;
  SHORT detectLevel;
  INT detectMode;
  SHORT sides;        // 1 or 2
  WORD pagesPerSheet;
  INT skipBlankPages;
  INT poster;
  SHORT posterColumns, posterRows;
  INT booklet;
  INT subsetMode;          // booklet subsets: 0 none, 1 device's sheet count, 2 user's
  SHORT subsetSheets;
  INT bookletOuterFirst;   // set when the booklet batch begins
  INT coverSimplex;        // the cover tray cannot feed a second side
  INT deviceSubsets;       // the header tells the device the booklet's side count
  INT customPaper;
  INT samePaperAllPages;
  INT graphicsMode1, graphicsMode2;
  INT formRegistration;
  DWORD filterResetPerSheet;
  DWORD coverMode;    // 0 none, 1 front cover from a tray, 2 blank cover sheet
  DWORD noMargins;
  DWORD appMargins;
  SHORT copies;
  DWORD storePerCopy;
  INT driverCollate;
  INT reverseOrder;
  INT manualDuplex;
  DWORD storeByEscape;
  SHORT coverTray;
  SHORT firstSource;
  DWORD jobAttrHeader;
  DWORD collate;
  DWORD tonerSave;
  INT storedJobType;
  INT slipSheets;
  WCHAR documentName[260];
  WCHAR secondName[260];
  HANDLE printerHandle;
  ULONGLONG jobId;
  DWORD separatorSheets;
  DWORD insertSheets;
  SHORT separatorTray;
  SHORT insertTray;
  WORD insertBefore[20];   // 1-based sheet numbers; each fires once

  INT posterMarks;
  INT stampEveryPage, stampFirstPage;
  DWORD stampArg1, stampArg2;
  INT coverFieldsSet;
  SHORT coverField[6];  // DDMIDs 351-356 of the fields switched on, else -1
  // Owned by the escapes; the refill at the first page keeps them.
  BYTE escapeFlags[8];
  DWORD keepFile;
  ULONGLONG escapeValue;
};
// Fifth escape-flag byte: settings escapes are blocked.
#define ESC_FLAG_BLOCKED 0x10

struct DrvPageSetup {
  DrvPaperGeometry page;
  DWORD landscape;
  DrvPaperGeometry device;
  BYTE rotate180;
  DWORD duplexEdge;   // 0 simplex, 1 short edge, 2 long edge
  DWORD bindEdge;     // 0 none, 1 left, 2 right, 3 bottom, 4 top
  SHORT bindFront, bindBack;
  DWORD zoomOn;
  WORD zoomPercent;
  DWORD fitToPaper;
  SHORT source;
  DWORD order;
  WORD perSheet;
  DWORD rotated;
  SHORT columns, rows;
  DWORD pageLandscape;
  DWORD sheetLandscape;
  WORD dpiX, dpiY;
  DWORD cellAlign;
  DWORD shift;
  SHORT shiftX, shiftY;
  // Set by the page-information escape; kept when the setup is read again.
  SHORT appMargins[4];  // left, top, right, bottom
  SHORT appPaperCode;
};

// jobFlags.
enum : INT {
  JOB_BEGUN = 0x1,
  JOB_FIRST_PAGE = 0x2,
  JOB_SIDE_BEGUN = 0x4,
  JOB_PAGE_OPEN = 0x8,
  JOB_REREAD_PAPER = 0x40,
  JOB_ABORTED = 0x8000,
};

struct DrvSheetState {
  INT jobFlags;
  INT storeState;
  INT colourWord;
  WORD sheets;
  WORD sides;
  WORD logicalPages;
  WORD cells;
  SHORT side;
  SHORT pageDrawn;
  SHORT firstStored;
  WORD storedCount;
  INT customKind;     // the logical page's paper is of the user-defined kind
  SHORT trayLooked;
  DWORD blankWord;    // 0 blank sheet, 1 blank back side, else a drawn page
  DWORD stampPage;
  SHORT firstPassSheets;
  INT passFlags;
  // The page's colour detection: its distinct colours, the verdict of the
  // object classified last, the count the page was replayed with.
  DrvColorUsage detection;
  INT objectVerdict;
  WORD detectedCount;

  DWORD stampMode;  // escape stamp mode (M)
  DWORD stampWord;  // second escape stamp word (W)
};

// ---- Journal store ---------------------------------------------------------------
#define JST_REGISTRY_BASE_CHARS 128
struct JnlStore {
  HMODULE resourceModule;
  HANDLE file;
  WCHAR fileName[260];
  DWORD size;
  DWORD position;
  INT open;
  // The PDEV's own copy of the database's registry base, so concurrent
  // PDEVs never share it.
  WCHAR registryBase[JST_REGISTRY_BASE_CHARS];
};

struct JnlIndexEntry {
  DWORD start;
  DWORD end;
  DWORD firstRecord;  // 0xFFFFFFFF: none
};
static_assert(sizeof(JnlIndexEntry) == 12);

struct JnlRecordHeader {
  SHORT kind;
  WORD length;
  INT distance;
};
static_assert(sizeof(JnlRecordHeader) == 8);

struct JnlCursor {
  SHORT state;  // 0 idle, 1 reading, 2 writing
  DWORD firstRecord;
  DWORD lastHeader;
  INT nextStop;
  DWORD end;
  DWORD position;
};

struct DrvRecordArray {
  WORD slots;
  WORD elementSize;
  WORD growth;
  BYTE* elements;
};

// ---- Rendering job -------------------------------------------------------------------
#define DCMP_PROC_COUNT 59
struct DcmpProcTable {
  HMODULE module;
  union {
    FARPROC slot[DCMP_PROC_COUNT];
    struct {
#define DCMP_MEMBER(type, member, name) type member;
      ZB_BOUND_EXPORTS(DCMP_MEMBER)
#undef DCMP_MEMBER
    } fn;
  };
};
static_assert(sizeof(DcmpProcTable) == 8 + 8 * DCMP_PROC_COUNT);

// The names in slot order.
extern const char* const kDcmpProcNames[DCMP_PROC_COUNT];

// The header of an image (DI(R)); mask and image are "present" at 2.
struct DrvImageHeader {
  FLOAT x, y, a, b, c, d, tx, ty;
  WORD width, height;
  BYTE mask;
  BYTE polarity;
  DWORD maskSize;
  BYTE image;
  BYTE colorSpace;
  BYTE colorDepth;
  WORD paletteEntries;
  WORD paletteByteSize;
  const BYTE* palette;
  BYTE order;
  BYTE imageDataDepth;
  BYTE compression;
  DWORD imageSize;
};

// The header of an image mask (DM(R)).
struct DrvMaskHeader {
  FLOAT x, y;
  WORD width, height;
  BYTE polarity;
  FLOAT a, b, c, d, tx, ty;
  DWORD maskSize;
};

struct DcmpJobBlock {
  ZB_SinkSpecBlock* sinkSpec;
  ZB_OutputDescriptor* output;
  ZB_ColorBlock* colour;
  ZB_InitBlock* init;
  ZB_JobData* jobHeader;
  ZB_JobData* jobTrailer;
  ZB_PageParams pageParams;
  ZB_PageRecord pageRecord;
  SHORT printableOffset[2];  // tenths of a millimetre
  BYTE* debugFile;           // 268 bytes
  ZB_Handle* handle;
  BYTE backgroundValue;
  BYTE backgroundSpace;
  BYTE backgroundTransparency;
  DWORD backgroundColour;
  // An image whose data arrive in pieces: kind 0 none, 1 mask, 2 image.
  INT pendingKind;
  DrvImageHeader pendingImage;
  DrvMaskHeader pendingMask;
  BYTE* pendingPalette;
  BYTE* pendingData;
  DWORD pendingExpected;
  DWORD pendingReceived;
  DcmpProcTable* procs;
  // The file that reserves the temporary-file prefix's name until the job
  // ends (a deleted name could be taken by another process meanwhile).
  WCHAR prefixFile[260];
  // The count of the last replayed TC(I) command.
  WORD textCount;
};

// ---- Output channel ---------------------------------------------------------------------
enum : SHORT { CHN_CLOSED = 0, CHN_SPOOLER = 1, CHN_JOURNAL = 2, CHN_FILE = 3, CHN_SPOOLER_AND_FILE = 4 };
#define CHN_BUFFER_SIZE 2048

struct DrvChannel {
  SHORT mode;
  HANDLE printer;
  WORD firstPage;
  WORD pageCount;
  DrvRecordArray pageRecords;
  DWORD fill;
  BYTE buffer[CHN_BUFFER_SIZE];
  JnlStore store;
  HMODULE resourceModule;
  HANDLE file;
  DWORD messageId;
  DrvRecordArray pageIndex;
  JnlCursor cursor;
  DcmpJobBlock* job;
  INT liveBlocks;
};

// ---- Attribute filter -------------------------------------------------------------------
struct DrvAttrCache {
  DWORD compareEnabled;
  FLOAT axis[6];
  FLOAT lineWidth;
  INT lineJoin;
  INT lineCap;
  FLOAT miterLimit;
  INT adjustStroke;
  SHORT fillMode;
  SHORT drawMode;
  SHORT ropMode;
  DWORD rop;
  BYTE solidMethod, solidSpace;
  DWORD solidColour;
  BYTE lineType;
  // The raster pattern last sent, with a copy of its bytes.
  LONG rpX, rpY;
  BYTE rpMethod, rpSpace, rpDepth, rpOrder;
  SHORT rpWidth, rpHeight;
  LONG rpSize;
  BYTE* rpData;
  BYTE bgValue, bgSpace, bgFlag;
  DWORD bgColour;
  INT graphicsLine, graphicsFill;
  SHORT patternResolution[2];
};

struct DrvAttrFilter {
  INT layoutActive;
  DrvAttrCache* cache;
  DrvChannel* channel;
};

// ---- Drawing -----------------------------------------------------------------------------
// The library's clip as last sent: 0 none, 1 one rectangle (rect), 2 a clip
// path, 3 not known (every page start).
struct DrvPathCopy;
struct DrvClipState {
  INT state;
  RECTL rect;
  DrvPathCopy* path;  // state 2: the clip path last sent
};

// A brush in the driver's realised form; rows (padded to 4 bytes) and the
// palette (32-bit entries) follow the header.
struct DrvRealBrush {
  DWORD width;
  DWORD height;
  DWORD format;  // 1, 2, 3 as BMF_1BPP..BMF_8BPP; 5: 3-byte pixels
  DWORD flags;
  DWORD paletteCount;
  DWORD paletteOffset;
  DWORD hatch;  // HS_* 0-5, 6 and above a pattern
};
static_assert(sizeof(DrvRealBrush) == 28);

// ---- Application escapes -------------------------------------------------------------------
struct AppEscapeState {
  DWORD mode;
  DWORD version;
  DWORD deviceWord;
  DWORD deviceClass;
  WORD transferCounter;
  WORD transferId;
  DWORD transferTotal;
  DWORD transferReceived;
  SHORT overrides[5];  // DDMIDs 295, 264, 294, 321, 296; -1 none
  SHORT duplexOverride;
  SHORT originOrientation;
  DWORD originMode;
  DWORD applied;
  SHORT saved[7];      // DDMIDs 295, 264, 294, 321, 296, 16, 270
};

// ---- Fax -----------------------------------------------------------------------------------
struct FaxListHeader;
struct DrvFaxState {
  INT coverOnly;
  INT coverOn;
  INT coverKind;       // 1 prepared cover file, 2 form stored in the printer
  SHORT recipients;
  INT perRecipient;
  INT faxFlag1800;
  FaxListHeader* list;
  DWORD listBytes;
  // The first page's device paper, kept for the per-recipient covers.
  DrvPaperGeometry savedDevice;
  INT saved;
};

// ---- The PDEV --------------------------------------------------------------------------------
#define DRV_PDEV_SIZE 15512
#define DRV_PDEV_SIGNATURE 0x444E564Bu  // the letters "KVND" as they lie in memory

// DDI state flags.
enum : DWORD {
  DDI_STARTDOC = 0x4,
  DDI_DOC_FAILED = 0x8,
  DDI_FINISH_AT_ENDDOC = 0x4000,
  DDI_PAGE_STARTED = 0x8000,
  DDI_RESET_IN_DOC = 0x100000,
};

struct DrvPdevFields {
  DWORD signature;
  DrvDevmode settings;
  DrvPrinterData* deviceSettings;
  HANDLE heap;
  HANDLE printer;
  DWORD logicalResolution;
  DWORD copyCount;
  HDEV engineDevice;
  HSURF surface;
  HPALETTE palette;
  DWORD ddiFlags;
  PdevPaperInfo documentPaper;
  PdevPaperInfo outputPaper;
  DddDatabase* database;
  void* deviceFonts;          // device-font tables (DfontTables)
  DWORD deviceFontCount;
  LPWSTR fontSubstitution;
  DrvChannel* channel;
  DrvJobLayout layout;
  DrvPageSetup pageSetup;
  DrvSheetState sheet;
  void* coverRecord;          // parts of escape 20487's record (EscCoverRecord)
  DrvFaxState fax;
  DWORD faxModel;
  DWORD settingsArrived;
  AppEscapeState appEscape;
  DrvJobInfo* jobInfo;
  DrvAttrFilter* attrFilter;
  void* imageQueue;
  void* colourContext;
  void* jobWord;
  void* imageConversion;
  DWORD jobId;
  DWORD jobIdHigh;
  ULONGLONG jobWords[2];
  void* jobHeaders;           // job-header array of escape 20517
  DrvDevmode settingsAtPageStart;
  BYTE escapeBlock20524[2112];
  DWORD blobLength;
  void* blob1;
  void* blob2;
  // The blt conversion keeps no state between calls; the clip's is here.
  DrvClipState clip;
  // The margin record an application may append to its DEVMODE, and the
  // registry base of the journal's temporary-file records.
  SHORT marginTrailer[5];
  DWORD hasMarginTrailer;
  WCHAR* registryBase;  // JST_REGISTRY_BASE_CHARS characters on the PDEV heap
  void* glyphCache;     // outline records already built (GlyphRecordCache)
};

struct DrvPDEV : DrvPdevFields {
  BYTE spare[DRV_PDEV_SIZE - sizeof(DrvPdevFields) - 8];
  DWORD signatureEnd;  // the last dword but one
  DWORD tail;
};
static_assert(sizeof(DrvPDEV) == DRV_PDEV_SIZE);

// The private escapes between the user interface and the graphics driver:
// their codes and the records that travel with them, one description for
// the sender (tavoiu's document events) and the receiver (tavoim's
// DrvEscape). Records are plain little-endian structures without a header;
// the receiver checks sizes exactly where a size is fixed.
//
// Answers: 1 success, -1 refused or failed, 0 for a code the driver does
// not know or a context that is not its own. The sender counts 0 and less
// as failure.
#pragma once

#include <cstddef>

#include "driver/common/drv_Devmode.h"
#include "driver/common/pjl_JobHeader.h"
#include "platform/wintypes.h"

// Escape codes: only their low 16 bits are compared.
enum : WORD {
  DRVESC_GETSTAMPPLAN = 0x5001,      // in u32 0 page end / 1 document end, out StampPlanRecord
  DRVESC_GETDEVMODE = 0x5002,        // out DrvDevmode (5456)
  DRVESC_STAMPMODE = 0x5003,         // in u32 1 / 0, out u32 stamp drawing active
  DRVESC_SETSTAMPORIGIN = 0x5004,    // in StampOriginRecord
  DRVESC_SETDEVMODE = 0x5005,        // in DrvDevmode (5456)
  DRVESC_GETFAXCOVER = 0x5006,       // out FaxCoverRecord
  DRVESC_SETFAXCOVER = 0x5007,       // in FaxCoverRecord
  DRVESC_COVERMODE = 0x5008,         // in u32 1 / 0, out u32 cover mode
  DRVESC_GETFAXMODE = 0x5009,        // out u32: fax model
  DRVESC_GETSHEETNUMBER = 0x500A,    // out u32 sheet counter
  DRVESC_SETSETTINGSBLOCK = 0x500B,  // in DrvPrinterData (5312)
  DRVESC_SETPAGEINFO = 0x5010,       // in PageMarginRecord
  DRVESC_SETDOCEVENTMODE = 0x5020,   // in u32 1 (not read)
  DRVESC_SETSTAMPSTATE = 0x5021,     // in u16 0 opens the transfer (may lock), 1 closes it
  DRVESC_SETDOCNAME = 0x5023,        // in 261 UTF-16 units
  DRVESC_SETFAXLIST = 0x5024,        // in the fax destination list
  DRVESC_SETJOBHEADERS = 0x5025,     // in JobHeaderBlock
  DRVESC_GETNUPFRAME = 0x5028,       // out AppEscapeRecord
  DRVESC_SETNUPFRAME = 0x5029,       // in AppEscapeRecord
  DRVESC_GETJOBSTATE = 0x502A,       // out u32
  DRVESC_SETJOBOPTION = 0x502B,      // in u32: the shared-printer warning was confirmed
  DRVESC_SETEXTBLOCK = 0x502C,       // in 2112 bytes; no sender in the package
  DRVESC_PUTBLOB = 0x502D,           // no sender
  DRVESC_GETBLOB = 0x502E,           // no sender
  DRVESC_PUTBLOB2 = 0x502F,          // no sender
  DRVESC_SETJOBVALUE = 0x5030,       // in 8 bytes; no sender
  DRVESC_SETMEASURESYSTEM = 0x5100,  // in u16: 1 inch system, 2 metric
};

#define ESC_DEFAULT_MARGIN 46    // tenths of a millimetre, every side
#define ESC_UNRESOLVED_PAPER 256
#define ESC_FIELD_HIDDEN 0xFFFF  // a cover field's position when it is not shown
#define ESC_DOCNAME_CHARS 261    // 260 characters and the terminator

#pragma pack(push, 1)

// DRVESC_SETPAGEINFO, and appended to the DC's DEVMODE when option 387 is on.
struct PageMarginRecord {
  WORD paper;   // 0: database paper code; ESC_UNRESOLVED_PAPER when none
  WORD left;    // 2: tenths of a millimetre
  WORD right;   // 4
  WORD top;     // 6
  WORD bottom;  // 8
};
static_assert(sizeof(PageMarginRecord) == 10);
// The DC's DEVMODE with the margins behind its short form.
#define ESC_DEVMODE_WITH_MARGINS (DRV_DEVMODE_SHORT_SIZE + sizeof(PageMarginRecord))
static_assert(ESC_DEVMODE_WITH_MARGINS == 1578);

// DRVESC_GETSTAMPPLAN's answer; every field 0 before the job and the page
// are begun. Coordinates are device pixels.
struct StampPlanRecord {
  DWORD ownPage;     // 0: stamp on an added page (document end) or the current one (page end)
  DWORD thisPage;    // 4: stamp on the page that is ending
  DWORD coverPage;   // 8: a fax cover page is drawn (on an added page at document end)
  FLOAT area[4];     // 12: left, top, right, bottom of the aligned stamp's area
  FLOAT page[4];     // 28: x0, y0, x1, y1 of the page for tiles and cover texts (x, y exchanged when rotated)
};
static_assert(sizeof(StampPlanRecord) == 44);
static_assert(offsetof(StampPlanRecord, area) == 12 && offsetof(StampPlanRecord, page) == 28);

// DRVESC_SETSTAMPORIGIN: the drawing axis origin of the following calls.
struct StampOriginRecord {
  LONG x;  // 0: device pixels
  LONG y;  // 4
};
static_assert(sizeof(StampOriginRecord) == 8);

// Cover fields in the order of FaxCoverRecord::position.
enum : INT { ESC_COVER_USER, ESC_COVER_SENDER, ESC_COVER_DOCUMENT, ESC_COVER_PAGES, ESC_COVER_DATE, ESC_COVER_TIME };

// DRVESC_SETFAXCOVER / DRVESC_GETFAXCOVER: the fax cover page's texts.
struct FaxCoverRecord {
  DWORD present;                     // 0: sender: any field enabled; answer: the job's cover setting
  WORD position[6];                  // 4: alignment codes of the fields, ESC_FIELD_HIDDEN = not shown (answers only)
  WCHAR user[64];                    // 16: user name
  WCHAR sender[32];                  // 144: sender text
  WCHAR document[ESC_DOCNAME_CHARS]; // 208: document name
  WORD pageCount;                    // 730: answers: the sheet counter plus 1
  WCHAR date[11];                    // 732
  WCHAR time[6];                     // 754: at most 5 characters
  WORD zero;                         // 766
};
static_assert(sizeof(FaxCoverRecord) == 768);
static_assert(offsetof(FaxCoverRecord, user) == 16 && offsetof(FaxCoverRecord, sender) == 144);
static_assert(offsetof(FaxCoverRecord, document) == 208 && offsetof(FaxCoverRecord, pageCount) == 730);
static_assert(offsetof(FaxCoverRecord, date) == 732 && offsetof(FaxCoverRecord, time) == 754);

// DRVESC_GETNUPFRAME / DRVESC_SETNUPFRAME: what an application set on the DC
// through the driver's application escapes.
struct AppEscapeRecord {
  DWORD mode;         // 0: application escape mode, 1 on
  DWORD firstSwitch;  // 4: 1 after mode code 4609, 0 after 4610
  WORD secondSwitch;  // 8: 1 after 4611, 2 after 4612, 0 after 4613
  WORD zero;          // 10
};
static_assert(sizeof(AppEscapeRecord) == 12);

#pragma pack(pop)

// DRVESC_SETJOBHEADERS: JobHeaderBlockHead (pjl_JobHeader.h), then count
// slots of S bytes (u32 length L <= S - 4, then the header's bytes), then
// count u32 @BKTP offsets and count u32 IWASIDE2START offsets.
constexpr DWORD esc_JobHeaderBlockSize(DWORD count, DWORD slot) { return 20 + count * (slot + 8); }
constexpr DWORD esc_BktpOffsets(DWORD count, DWORD slot) { return 20 + count * slot; }
constexpr DWORD esc_Side2Offsets(DWORD count, DWORD slot) { return 20 + count * slot + 4 * count; }
static_assert(sizeof(JobHeaderBlockHead) == 20 && offsetof(JobHeaderBlockHead, side2Offsets) == 16);
static_assert(esc_JobHeaderBlockSize(3, 600) == 1844);
static_assert(esc_BktpOffsets(3, 600) == 1820 && esc_Side2Offsets(3, 600) == 1832);

static_assert(sizeof(DrvDevmode) == 5456 && sizeof(DrvPrinterData) == 5312);

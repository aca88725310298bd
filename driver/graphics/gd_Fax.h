// Fax cover pages and recipients: the fax state of a job, the recipient
// list of escape 20516, the cover page (a prepared cover file or a form
// stored in the printer, and the cover texts drawn by the printer with its
// own fonts), one spooler job per recipient, and the cover settings file
// that ends with the job.
#pragma once

#include "driver/common/fax_Destinations.h"
#include "driver/graphics/gd_DeviceFont.h"
#include "driver/graphics/gd_Types.h"

// One recipient as the cover sees it: its destination and the two texts of
// the list header (the halves of its sender block).
#define FAX_HEADER_TEXT_CHARS 356
struct FaxRecipient {
  FaxDestination destination;
  WCHAR headerText1[FAX_HEADER_TEXT_CHARS];
  WCHAR headerText2[FAX_HEADER_TEXT_CHARS];
};
static_assert(sizeof(FaxRecipient) == 2166);

// The destination's first and second texts: the two halves of the block
// that the header writer does not read (at 262).
#define FAX_DEST_TEXT_CHARS 62

#define FAX_COVER_MAX_LINES 40
struct FaxCoverLine {
  SHORT x, y;     // tenths of a millimetre
  SHORT size;     // tenths of a point
  SHORT font;     // font selector
  WCHAR text[129];
};
static_assert(sizeof(FaxCoverLine) == 266);

struct FaxCoverSettings {
  SHORT templateSet;      // 1804
  WCHAR title[6];         // 1805
  WCHAR allRecipients[29];  // 1806
  SHORT oneCover;         // 379 with two recipients or more
  WCHAR senderName[41];   // 1820
  WCHAR comment[209];     // 1821
  WCHAR senderPhone[31];  // 1822
  WCHAR senderFax[31];    // 1823
  SHORT urgency, reply, prefixNumber;  // 1807, 1808, 1809
};

struct FaxSenderInfo {
  DWORD value4111;
  WCHAR prefix1[6];  // 5141
  SHORT flag1;       // 5142
  WCHAR prefix2[6];  // 5143
  SHORT flag2;       // 5144
  SHORT flagNone;    // 5145
};

// A device font's widths for the cover texts: the device-font width reader
// over the record's font data from byte 6.
struct FaxFont {
  WORD id;
  BOOL ready;
  DfontWidthReader widths;
};

INT fax_ReadSettings(DrvPDEV* pdev);
INT job_SetFaxList(DrvPDEV* pdev, DWORD length, const void* data);
INT fax_LoadList(DrvPDEV* pdev, DWORD length, const void* data);
void fax_FreeRecipients(DrvPDEV* pdev);
// The list moves with the job into the new PDEV (DrvResetPDEV).
void fax_MoveState(DrvPDEV* from, DrvPDEV* to);
INT fax_GetRecipient(DrvPDEV* pdev, INT index, FaxRecipient* out);
INT fax_CoverPage(DrvPDEV* pdev, INT recipient);
INT fax_ReplayPerRecipient(DrvPDEV* pdev);
// Deletes the cover settings file that DDMID 375 names, only when the
// driver made it: a file of the driver's own name form in its own
// temporary folder. 0, or -1 when such a file cannot be deleted.
INT fax_DeleteCoverFile(DrvPDEV* pdev);
void fax_KeepSettings(DrvDevmode* newSettings, DrvDevmode* oldSettings);

// ---- Cover encoding ----------------------------------------------------------------------
INT fax_ReadCoverSettings(DrvPDEV* pdev, FaxCoverSettings* out);
INT fax_ReadSenderInfo(DrvPDEV* pdev, FaxSenderInfo* out);
INT fax_ReadCoverPaper(DrvPDEV* pdev, DrvPaperGeometry* out);
// The lines of the four templates; count or -1.
INT fax_BuildCoverLines(const FaxRecipient* recipient, const FaxCoverSettings* settings,
                        const FaxSenderInfo* sender, FaxCoverLine* lines, INT capacity);
// ANSI text cut at CR LF and before maxBytes would be exceeded (double-byte
// characters kept whole), at most maxLines pieces: their count.
INT fax_SplitText(LPCSTR text, INT maxBytes, INT maxLines, LPSTR pieces[], INT lengths[]);
void fax_FontMatrix(LONG r20, LONG r21, SHORT size, FLOAT m[6]);
// A character's width in a cover font, or -1 when the font has none for it.
LONG fax_GlyphWidth(FaxFont* font, WORD code);
DWORD fax_CoverSize(const FaxCoverLine* lines, INT count);
// Encodes into out (capacity bytes): the bytes written, or -1 (a missing
// font or width).
INT fax_EncodeCover(DrvPDEV* pdev, const FaxCoverLine* lines, INT count, BYTE* out, DWORD capacity);
// The file name without folder and extension, in ANSI (at most 256 bytes).
INT fax_CoverFormName(LPCWSTR path, char* out, INT capacity);
INT fax_WriteCoverData(DrvPDEV* pdev);
INT fax_CopyCoverFile(DrvPDEV* pdev);

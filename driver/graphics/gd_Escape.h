// DrvEscape's dispatcher, the private escapes of the driver's own user
// interface and the application escapes.
#pragma once

#include "driver/common/esc_Records.h"
#include "driver/graphics/gd_Types.h"

enum : ULONG {
  ESC_QUERYESCSUPPORT = 8,
  ESC_SETCOPYCOUNT = 17,
  ESC_GETTECHNOLOGY = 20,
  ESC_APPCONTROL = 4209,
  ESC_APPBITMAP = 4210,
  ESC_APPMODE = 4211,
  ESC_APPQUERY = 4212,
  ESC_APPDATA = 4216,
  ESC_GETSTAMPPLAN = DRVESC_GETSTAMPPLAN,
  ESC_GETDEVMODE = DRVESC_GETDEVMODE,
  ESC_STAMPMODE = DRVESC_STAMPMODE,
  ESC_SETSTAMPORIGIN = DRVESC_SETSTAMPORIGIN,
  ESC_SETDEVMODE = DRVESC_SETDEVMODE,
  ESC_GETFAXCOVER = DRVESC_GETFAXCOVER,
  ESC_SETFAXCOVER = DRVESC_SETFAXCOVER,
  ESC_COVERMODE = DRVESC_COVERMODE,
  ESC_GETFAXMODE = DRVESC_GETFAXMODE,
  ESC_GETSHEETNUMBER = DRVESC_GETSHEETNUMBER,
  ESC_SETSETTINGSBLOCK = DRVESC_SETSETTINGSBLOCK,
  ESC_SETPAGEINFO = DRVESC_SETPAGEINFO,
  ESC_SETDOCEVENTMODE = DRVESC_SETDOCEVENTMODE,
  ESC_SETSTAMPSTATE = DRVESC_SETSTAMPSTATE,
  ESC_SETDOCNAME = DRVESC_SETDOCNAME,
  ESC_SETFAXLIST = DRVESC_SETFAXLIST,
  ESC_SETJOBHEADERS = DRVESC_SETJOBHEADERS,
  ESC_GETAPPSTATE = DRVESC_GETNUPFRAME,
  ESC_SETAPPSTATE = DRVESC_SETNUPFRAME,
  ESC_GETJOBSTATE = DRVESC_GETJOBSTATE,
  ESC_SETJOBOPTION = DRVESC_SETJOBOPTION,
  ESC_SETEXTBLOCK = DRVESC_SETEXTBLOCK,
  ESC_PUTBLOB = DRVESC_PUTBLOB,
  ESC_GETBLOB = DRVESC_GETBLOB,
  ESC_PUTBLOB2 = DRVESC_PUTBLOB2,
  ESC_SETJOBVALUE = DRVESC_SETJOBVALUE,
  ESC_SETMEASURESYSTEM = DRVESC_SETMEASURESYSTEM,
};

#define ESC_COVER_RECORD_SIZE sizeof(FaxCoverRecord)

// The job-header array of escape 20517 as kept: every slot and offset was
// checked against the block when it came.
struct EscJobHeaders {
  DWORD count;
  DWORD slotSize;
  BYTE* slots;
  DWORD* bktpOffsets;
  DWORD* side2Offsets;
};
static_assert(sizeof(EscJobHeaders) == TAVO_PTR_LAYOUT(32, 20));

// The parts of the cover record (DRVESC_SETFAXCOVER) that were kept (null: not given).
struct EscCoverRecord {
  BYTE* part128;  // at 16
  BYTE* part64;   // at 144
  BYTE* part522;  // at 208
  DWORD zero;
  BYTE* part22;   // at 732
  BYTE* part12;   // at 754
};

// pdev may be anything: it is checked before any escape but the support query.
INT ddi_Escape(void* pdev, ULONG code, ULONG inSize, const void* in, ULONG outSize, void* out);
// A checked block of escape 20517 (0), or -1 with nothing kept.
INT esc_CheckJobHeaders(const BYTE* block, ULONG size);
// Frees the job-header array and the cover record (job end, PDEV end).
void esc_FreeJobRecords(DrvPDEV* pdev);
// The records move into the new PDEV's heap (DrvResetPDEV).
void esc_MoveJobRecords(DrvPDEV* from, DrvPDEV* to);
// The job stamp state: escape stamp mode and second word.
INT job_SetStampMode(DrvPDEV* pdev, DWORD mode, DWORD word);
BOOL job_StampActive(DrvPDEV* pdev);
// Non-zero while the escapes draw a stamp or cover texts with the page's
// clip switched off.
DWORD job_StampLayer(DrvPDEV* pdev);
// The stamp's light-form switch while the stamp is drawn, else 0.
DWORD job_StampArg(DrvPDEV* pdev);

// ---- Application escapes ---------------------------------------------------------------
void appesc_Init(AppEscapeState* s, DWORD version, DWORD deviceWord, DWORD deviceClass);
// Called when a job reads its setup: earlier overrides are taken back, the
// user's values saved and every override written into the settings.
void appesc_Apply(DrvPDEV* pdev);
void appesc_Restore(DrvPDEV* pdev);
INT appesc_Control(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out);
INT appesc_Image(DrvPDEV* pdev, ULONG inSize, const void* in);
INT appesc_Origin(DrvPDEV* pdev, ULONG inSize, const void* in);
INT appesc_Override(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out);
// The support answer of an application escape: the escape mode.
INT appesc_Supported(DrvPDEV* pdev, ULONG code);
// Pointer to `size` bytes at offset inside a record of recordSize bytes,
// or null when the offset is 0 or the bytes do not lie inside it.
const BYTE* appesc_Item(const BYTE* record, DWORD recordSize, DWORD offset, DWORD size);

// One entry of the capability table of the application escapes.
struct AppEscapeEntry {
  WORD subCode;
  WORD escape;
  DWORD minimumVersion;
  WORD flags;
  DWORD words[3];
};
INT app_EscapeCapability(DrvPDEV* pdev, WORD subCode, AppEscapeEntry* entry);

// Escape 4210's image record, little-endian, every part inside the record:
//   0 u32 record size, 4 u16 transfer id, 6 u16 reserved, 8 u32 part offset,
//   12 u32 part length, 16 u32 total length, 20 u32 image header offset,
//   24 u32 destination rectangle offset (0 none), 28 i32 rotation,
//   32 u32 no-draw, 36 u32 data length, 40 u32 value word.
// Image header (44 bytes): i32 x, y; u32 source width, height; u32 two
//   reserved; u32 destination width, height; u32 pixel data offset; u32
//   bitmap header offset; u32 raster operation.
// Bitmap header (16 bytes): u32 kind (4 or 5), width, height; u16 bits per
//   pixel, colours; then for 8 bits `colours` (256 when 0 or above 255)
//   RGBQUAD entries follow it.
#define APP_IMAGE_RECORD_SIZE 44
#define APP_IMAGE_HEADER_SIZE 44
#define APP_BITMAP_HEADER_SIZE 16
struct AppImage {
  LONG x, y;
  DWORD sourceWidth, sourceHeight;
  DWORD reserved[2];
  DWORD width, height;
  DWORD rop;
  const BYTE* destRect;  // 4 LONGs (unaligned) or null
  LONG rotation;
  DWORD noDraw;
  DWORD dataLength;
  DWORD value;
  DWORD kind, bmWidth, bmHeight;
  WORD bitsPerPixel;
  DWORD colours;
  const BYTE* palette;   // colours x 4 bytes (B, G, R, 0), 8 bits only
  const BYTE* data;      // dataLength bytes when at most 65280, else null
};
// 0 with the record's parts checked against inSize, else -1.
INT app_ParseImage(const BYTE* record, DWORD inSize, AppImage* image);
// 0, 251 (not done) or -1.
INT app_DrawImage(DrvPDEV* pdev, const AppImage* image);

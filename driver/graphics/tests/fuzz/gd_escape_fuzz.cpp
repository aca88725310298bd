// libFuzzer target over the escape entry point: any bytes become one or
// more escape calls on a PDEV of its own, with their input record and an
// output buffer of the size the bytes ask for. The sanitizers catch any
// read or write outside the buffers.
//   per call: u16 code pick, u16 output size, u16 input length, input.
// The rest of the driver is stood in for below; the stand-in of the image
// drawing reads every byte the escape's record check let through.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/common/TextEncoder.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Deco.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Fax.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winmem.h"

namespace {

DrvPDEV* gPdev = nullptr;

// The first nineteen in the order the seeds were written for.
const ULONG kCodes[] = {
    ESC_QUERYESCSUPPORT, ESC_SETCOPYCOUNT,   ESC_GETTECHNOLOGY,   ESC_APPDATA,          ESC_GETDEVMODE,
    ESC_SETDEVMODE,      ESC_GETFAXMODE,     ESC_GETSHEETNUMBER,  ESC_SETDOCEVENTMODE,  ESC_SETDOCNAME,
    ESC_SETJOBHEADERS,   ESC_GETJOBSTATE,    ESC_SETEXTBLOCK,     ESC_PUTBLOB,          ESC_GETBLOB,
    ESC_PUTBLOB2,        ESC_APPCONTROL,     ESC_GETSTAMPPLAN,    ESC_SETMEASURESYSTEM, ESC_APPBITMAP,
    ESC_APPMODE,         ESC_APPQUERY,       ESC_STAMPMODE,       ESC_SETSTAMPORIGIN,   ESC_GETFAXCOVER,
    ESC_SETFAXCOVER,     ESC_COVERMODE,      ESC_SETSETTINGSBLOCK, ESC_SETPAGEINFO,     ESC_SETSTAMPSTATE,
    ESC_SETFAXLIST,      ESC_GETAPPSTATE,    ESC_SETAPPSTATE,     ESC_SETJOBOPTION,     ESC_SETJOBVALUE,
    4213,                20480};
unsigned gSink = 0;

WORD word(const uint8_t*& p, size_t& n) {
  if (n < 2) {
    n = 0;
    return 0;
  }
  const WORD v = static_cast<WORD>(p[0] | p[1] << 8);
  p += 2;
  n -= 2;
  return v;
}

}  // namespace

// The rest of the driver is not linked in: the PDEV is this target's own.
BOOL pdev_IsValid(const void* p) { return p != nullptr && p == gPdev; }
DWORD ddd_GetMaxCopies(DddDatabase*) { return 999; }
BOOL ddd_HasFeature(DddImage*, DWORD selector) { return (selector & 1) != 0; }
LONG pdev_GetSettingLong(DrvPDEV*, WORD id) { return id == 295 ? 4 : id == 1333 ? 0 : id % 3; }
SHORT pdev_GetSetting(DrvPDEV* p, WORD id) { return static_cast<SHORT>(pdev_GetSettingLong(p, id)); }
INT pdev_GetSettingText(DrvPDEV*, WORD id, WCHAR* out, INT capacity) {
  INT n = 0;
  for (; n < capacity - 1 && n < id % 40; ++n) out[n] = static_cast<WCHAR>(u'a' + n % 26);
  out[n] = 0;
  return n;
}
LONG pdev_Dpi(DrvPDEV*) { return 600; }
LONG units_ToDots(LONG value, LONG dpi) { return static_cast<LONG>(LONGLONG{value} * dpi / 18432); }
BOOL pdev_OutputPaperFromDefault(DrvPDEV*) { return TRUE; }
INT sys_GetPaperRegion(BOOL) { return 2; }
void sys_SetMeasureOverride(INT) {}
INT dm_SetTypedValue(DrvDevmode*, DrvPrinterData*, DDMID, UINT, ...) { return 0; }
WORD dm_GetValue(DDMID, DrvDevmode*, DrvPrinterData*, WORD* type, INT* size, DmValueSlot* value) {
  *type = 2, *size = 2, *value = 0;
  return 0;
}
INT page_Open(DrvPDEV*) { return 0; }
INT page_Ensure(DrvPDEV*) { return 0; }
INT iq_Flush(DrvPDEV*, BOOL) { return 0; }
BOOL page_ColourDecided(const DrvPDEV*) { return FALSE; }
INT page_MarkColour(DrvPDEV*) { return 0; }
void cu_Stop(DrvColorUsage*) {}
INT af_SetAxis(DrvAttrFilter*, const FLOAT*) { return 0; }
INT af_InitClip(DrvAttrFilter*) { return 0; }
void clip_Reset(DrvPDEV*) {}
INT deco_OriginOrientation(DrvPDEV*) { return 1; }
INT deco_OriginMatrix(DrvPDEV*, FLOAT m[6], LONG, LONG, INT) {
  for (int i = 0; i < 6; ++i) m[i] = 0;
  return 0;
}
INT job_SetFaxList(DrvPDEV*, DWORD length, const void* data) {
  // Reads what it is given, as the list loader does.
  const BYTE* b = static_cast<const BYTE*>(data);
  for (DWORD i = 0; i < length; ++i) gSink += b[i];
  return length > 2 ? 0 : -1;
}
INT app_DrawImage(DrvPDEV*, const AppImage* im) {
  if (im->destRect != nullptr)
    for (int i = 0; i < 16; ++i) gSink += im->destRect[i];
  if (im->palette != nullptr)
    for (DWORD i = 0; i < im->colours * 4; ++i) gSink += im->palette[i];
  if (im->data != nullptr)
    for (DWORD i = 0; i < im->dataLength; ++i) gSink += im->data[i];
  return im->rotation == 45 ? 251 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pdev = std::make_unique<DrvPDEV>();
  pdev->heap = HeapCreate(0, 0, 0);
  if (pdev->heap == nullptr) return 0;
  auto database = std::make_unique<DddDatabase>();
  auto deviceSettings = std::make_unique<DrvPrinterData>();
  pdev->database = database.get();
  pdev->deviceSettings = deviceSettings.get();
  pdev->layout.pagesPerSheet = 4;
  appesc_Init(&pdev->appEscape, 0x3010000, 1, 1);
  // Odd-sized inputs run with a sheet side begun (stamp plan, stamp modes).
  if (size % 2 != 0) pdev->sheet.jobFlags = JOB_BEGUN | JOB_FIRST_PAGE | JOB_SIDE_BEGUN;
  gPdev = pdev.get();
  const uint8_t* p = data;
  size_t n = size;
  for (int calls = 0; calls < 8 && n >= 6; ++calls) {
    const ULONG code = kCodes[word(p, n) % (sizeof kCodes / sizeof kCodes[0])];
    const WORD outSize = word(p, n);
    WORD inSize = word(p, n);
    if (inSize > n) inSize = static_cast<WORD>(n);
    // Exact-size copies, so a read past the record is caught.
    std::vector<uint8_t> in(p, p + inSize);
    std::vector<uint8_t> out(outSize);
    p += inSize;
    n -= inSize;
    ddi_Escape(pdev.get(), code, inSize, inSize ? in.data() : nullptr, outSize, outSize ? out.data() : nullptr);
  }
  esc_FreeJobRecords(pdev.get());
  HeapDestroy(pdev->heap);
  gPdev = nullptr;
  return 0;
}

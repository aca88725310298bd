// The rendering job: the library bound by name, the blocks of ZB_Initialize
// built from the job's settings and the database, the page blocks.
#include <cstring>
#include <mutex>
#include <string>

#include "driver/common/ddd_Access.h"
#include "driver/common/ddd_Reader.h"
#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Pdev.h"
#include "driver/graphics/gd_Render.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winstring.h"

// Each entry of ZB_BOUND_EXPORTS contributes its third field, so the names stand in list order.
// dcmp_BindLibrary stores the address of name i in slot i, and the calls through fn rely on that
// same order.
#define DCMP_NAME(type, member, name) name,
const char* const kDcmpProcNames[DCMP_PROC_COUNT] = {ZB_BOUND_EXPORTS(DCMP_NAME)};
#undef DCMP_NAME

namespace {

// Kept per thread: dcmp_LastDiagnostic sees only texts set on the calling thread.
thread_local char gLastDiagnostic[64];

// UTF-16 path into an 8-bit field of 260 bytes; false when it does not fit.
bool toAnsiField(LPCWSTR text, char* field) {
  // With a length of -1 the count includes the terminating NUL, so at most 259 bytes of text fit.
  // Measuring first leaves the field untouched when the path is too long.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0 || n > 260) return false;
  return WideCharToMultiByte(CP_ACP, 0, text, -1, field, 260, nullptr, nullptr) == n;
}

// The offset is in bytes. Copying bytes avoids any alignment demand, but nothing checks the range:
// the caller keeps at + 4 inside the block.
void putU32(void* base, size_t at, DWORD v) { std::memcpy(static_cast<BYTE*>(base) + at, &v, 4); }
void putU16(void* base, size_t at, WORD v) { std::memcpy(static_cast<BYTE*>(base) + at, &v, 2); }

}  // namespace

// lstrcpynA cuts the text to 63 characters and terminates it.
void drv_Diagnostic(LPCSTR text) { lstrcpynA(gLastDiagnostic, text, sizeof gLastDiagnostic); }
LPCSTR dcmp_LastDiagnostic() { return gLastDiagnostic; }

// Computes n * m / d in 64 bits and rounds by the first decimal digit of the remainder: 7 * 1 / 2
// gives 3, the digit is 5, so the result is 4. A negative quotient gets no increment and is
// truncated toward zero. A zero divisor gives 0.
LONG rc_RoundDiv(LONG n, LONG m, LONG d) {
  if (d == 0) return 0;
  const LONGLONG p = LONGLONG{n} * m;
  LONG q = static_cast<LONG>(p / d);
  if (((p % d) * 10) / d > 4) ++q;
  return q;
}

// The zero fill matters: dcmp_Close reads a null pointer in the job block as "not built". The
// count in liveBlocks lets dcmp_Close notice a block that was not returned through dcmp_Free.
void* dcmp_Alloc(DrvChannel* c, SIZE_T bytes) {
  if (c == nullptr || bytes == 0) return nullptr;
  void* b = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
  if (b != nullptr) ++c->liveBlocks;
  return b;
}

// Null is accepted, so dcmp_Close can pass every pointer of a half-built job.
void dcmp_Free(DrvChannel* c, void* block) {
  if (c == nullptr || block == nullptr) return;
  GlobalFree(block);
  --c->liveBlocks;
}

// Edits the name in place without changing its length. Only the last question mark in the searched
// part counts, and only when S or s follows it: "AB?S.dll" becomes "ABzd.dll". Otherwise the name
// stays as it is, and a mark at index 0 is not looked at.
void dcmp_LibraryName(WCHAR* name) {
  const int n = lstrlenW(name);
  // Starts four characters from the end, at the dot of a three-letter extension. Shorter names are
  // searched from their last character, which is why i + 1 is checked below.
  int i = n >= 4 ? n - 4 : n - 1;
  for (; i >= 1; --i) {
    if (name[i] != u'?') continue;
    if (i + 1 < n && (name[i + 1] == u'S' || name[i + 1] == u's')) {
      name[i] = u'z';
      name[i + 1] = u'd';
    }
    return;
  }
}

// Takes the last question mark after index 0, whatever follows it: "AB?S.dll" becomes "ABIS.dll".
// It works on its own copy of name 12, since dcmp_LibraryName changes the same pattern
// differently.
void dcmp_OutputLibraryName(WCHAR* name) {
  for (int i = lstrlenW(name) - 1; i >= 1; --i) {
    if (name[i] == u'?') {
      name[i] = u'I';
      return;
    }
  }
}

// Loads the library and resolves its exports. job->procs is set only after full success; each
// failure releases what was taken here, so dcmp_Close cannot free it a second time.
INT dcmp_BindLibrary(DrvPDEV* pdev, DcmpJobBlock* job) {
  DrvChannel* c = pdev->channel;
  LPWSTR name = ddd_GetDLLName(pdev->printer, 12);
  if (name == nullptr) {
    drv_Diagnostic("ddd_GetDLLName Error");
    return -1;
  }
  dcmp_LibraryName(name);
  auto* procs = static_cast<DcmpProcTable*>(dcmp_Alloc(c, sizeof(DcmpProcTable)));
  if (procs == nullptr) {
    GlobalFree(name);
    drv_Diagnostic("CD_MALLOC Error");
    return -1;
  }
  procs->module = LoadLibraryW(name);
  GlobalFree(name);
  if (procs->module == nullptr) {
    dcmp_Free(c, procs);
    drv_Diagnostic("LoadLibrary Error");
    return -1;
  }
  // One missing export fails the whole binding, so later calls need no test of a single entry.
  for (int i = 0; i < DCMP_PROC_COUNT; ++i) {
    procs->slot[i] = GetProcAddress(procs->module, kDcmpProcNames[i]);
    if (procs->slot[i] == nullptr) {
      FreeLibrary(procs->module);
      dcmp_Free(c, procs);
      drv_Diagnostic("GetProcAddress Error");
      return -1;
    }
  }
  job->procs = procs;
  return 0;
}

// The block is 59 words, 236 bytes, assembled in a local array and copied over. It is hung on the
// job first, so dcmp_Close finds it whatever happens later.
INT dcmp_BuildSinkSpecBlock(DrvPDEV* pdev, DcmpJobBlock* job) {
  auto* s = static_cast<ZB_SinkSpecBlock*>(dcmp_Alloc(pdev->channel, sizeof(ZB_SinkSpecBlock)));
  if (s == nullptr) return -1;
  job->sinkSpec = s;
  // Fills words 0 to 23. The first one, 236, is the byte size of the whole block and has to follow
  // any change of its length.
  static constexpr DWORD kHead[24] = {236, 0, 0, 1, 1, 1, 3, 4, 1, 1, 8, 0, 1, 1, 0, 0, 8, 0x1000008, 3, 3, 0, 1, 9, 0};
  DWORD words[59] = {};
  std::memcpy(words, kHead, sizeof kHead);
  const bool trapping = pdev_GetSettingLong(pdev, 1325) != 0;
  words[24] = trapping ? 9 : 0;       // first filter: trapping
  words[40] = trapping ? 5 : 0;       // its parameter
  words[56] = 2;                      // SQ21 encoder
  words[57] = dcmp_LookupCodecWord(pdev);
  words[58] = 0;
  static_assert(sizeof words == sizeof(ZB_SinkSpecBlock));
  std::memcpy(s, words, sizeof words);
  return 0;
}

// Entries are read as pairs of result and key: with items 5, 2, 7, 3 and a key of 3 the result is
// 7. The search does not stop at a hit, so the last match over the records wins. No match, or a
// matched 0, gives 64.
DWORD dcmp_LookupCodecWord(DrvPDEV* pdev) {
  const DWORD key = static_cast<DWORD>(pdev_GetSettingLong(pdev, 4355));
  DWORD found = 0;
  DddImage* model = &pdev->database->model;
  const WORD count = ddd_GetRecordCount(model, ddd_fmt::kRecDevConfig);
  auto number = [](const DddTypedValue& v) -> DWORD {
    DWORD x = 0;
    if (v.value == nullptr) return 0;
    // Values shorter than four bytes leave the upper bytes zero; longer ones are cut to four.
    std::memcpy(&x, v.value, v.length < 4 ? v.length : 4);
    return x;
  };
  // Record numbers start at 1. A record that cannot be read is passed over and the search goes on.
  for (WORD n = 1; n <= count; ++n) {
    DddRecord* r = nullptr;
    if (ddd_ReadRecordAt(DDD_READ_FULL, model, &pdev->database->base, ddd_fmt::kRecDevConfig, n, &r) != DDD_OK)
      continue;
    const DddValueList& e = r->u.devConfig.entries;
    // A list of odd length does not divide into pairs and is ignored whole.
    if (e.count % 2 == 0) {
      for (WORD i = 0; i + 1 < e.count; i += 2)
        if (number(e.items[i + 1]) == key) found = number(e.items[i]);
    }
    ddd_FreeRecord(&r, -1);
  }
  return found == 0 ? 64 : found;
}

// The block belongs to the job before the name is fetched, so a failure below leaves it to
// dcmp_Close.
INT dcmp_BuildOutputDescriptor(DrvPDEV* pdev, DcmpJobBlock* job) {
  auto* o = static_cast<ZB_OutputDescriptor*>(dcmp_Alloc(pdev->channel, sizeof(ZB_OutputDescriptor)));
  if (o == nullptr) return -1;
  job->output = o;
  o->size = sizeof(ZB_OutputDescriptor);
  // Widened to 64 bits, so the field does not depend on the pointer size.
  o->handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(pdev->channel->printer));
  LPWSTR name = ddd_GetDLLName(pdev->printer, 12);
  if (name == nullptr) return -1;
  dcmp_OutputLibraryName(name);
  const bool ok = toAnsiField(name, o->libraryPath);
  GlobalFree(name);
  return ok ? 0 : -1;
}

// Looks at a single set bit. In hex digits 0, 2 and 4 the bits 1, 2, 4 give 253, 254, 255; in
// digits 1, 3 and 5 they give 1, 2, 3. So 0x2000 gives 2, while a combination such as 0x3 gives 0.
BYTE dcmp_ClassCode(DWORD v) {
  switch (v) {
    case 0x1: case 0x100: case 0x10000: return 253;
    case 0x2: case 0x200: case 0x20000: return 254;
    case 0x4: case 0x400: case 0x40000: return 255;
    case 0x10: case 0x1000: case 0x100000: return 1;
    case 0x20: case 0x2000: case 0x200000: return 2;
    case 0x40: case 0x4000: case 0x400000: return 3;
    default: return 0;
  }
}

// Gathers flags, screens and class codes in locals and writes them at fixed byte offsets: flags at
// 4, two words at 52 and 54, screens at 56, adjustments at 68, the class table from 80 to 127.
INT dcmp_BuildColorBlock(DrvPDEV* pdev, DcmpJobBlock* job) {
  auto* b = static_cast<ZB_ColorBlock*>(dcmp_Alloc(pdev->channel, sizeof(ZB_ColorBlock)));
  if (b == nullptr) return -1;
  job->colour = b;
  auto S = [pdev](WORD id) { return pdev_GetSettingLong(pdev, id); };
  DWORD flags[3] = {};
  const LONG mask = S(273);
  // With setting 1314 on, the mask bits select the three entries one by one; otherwise any of them
  // turns on all three. A mask of 5 gives entries 0 and 2 in the first case, and 0, 1 and 2 in the
  // second.
  if (S(1314) == 1) {
    if (mask & 1) flags[0] |= 1 | (S(1309) == 1 ? 2 : 0);
    if (mask & 2) flags[1] |= 1 | (S(1306) == 1 ? 2 : 0);
    if (mask & 4) flags[2] |= 1;
  } else {
    if (mask & 7) flags[0] = flags[1] = flags[2] = 1;
    if (S(1309) == 1) flags[0] |= 3;
    if (S(1306) == 1) flags[1] |= 3;
  }
  static constexpr DWORD kWhitePoints[3] = {5000, 6500, 9300};
  static constexpr DWORD kGammas[5] = {10, 14, 18, 22, 26};
  if (S(286) == 1) {
    const LONG i = S(287), j = S(288);
    // An index outside the tables fails the block, and with it dcmp_Open.
    if (i < 0 || i > 2 || j < 0 || j > 4) return -1;
    for (int k = 0; k < 3; ++k) {
      flags[k] |= 1 | 8 | 16;
      b->tone[k].whitePoint = kWhitePoints[i];
      b->tone[k].gamma = kGammas[j];
    }
  }
  const bool mono = S(270) == 1;
  DWORD screens[3];
  // The first two entries share one screen word and the third has its own. In each pair chosen by
  // a setting the third is 0x0101 higher; only the fallback 0x1F1F is the same for all three.
  if (mono) {
    screens[0] = screens[1] = 0x2121;
    screens[2] = 0x2222;
  } else {
    const LONG h = S(293);
    WORD a = 0x1F1F, c = 0x1F1F;
    if (h == 1) {
      a = 0x1717, c = 0x1818;
    } else if (h == 2) {
      switch (S(390)) {
        case 2: a = 0x0D0D, c = 0x0E0E; break;
        case 4: a = 0x0F0F, c = 0x1010; break;
        case 6: a = 0x1111, c = 0x1212; break;
        case 9: a = 0x1313, c = 0x1414; break;
        default: a = 0x0B0B, c = 0x0C0C;
      }
    } else if (h == 3) {
      switch (S(23)) {
        case 2: a = 0x1919, c = 0x1A1A; break;
        case 3: a = 0x1B1B, c = 0x1C1C; break;
        default: a = 0x1D1D, c = 0x1E1E;
      }
    } else {
      // Any other value of setting 293 keeps the 0x1F1F default and marks the three entries with
      // 0x1000.
      for (auto& f : flags) f |= 0x1000;
    }
    screens[0] = screens[1] = a;
    screens[2] = c;
  }
  for (auto& f : flags) f = (f & ~(8u | 16u | 32u | 64u | 0x380u)) | 0x400u | 0x800u;
  for (int k = 0; k < 3; ++k) putU32(b, 4 + 4 * k, flags[k]);
  putU16(b, 52, 1);
  // The value for the job; dcmp_BuildPageBlocks rewrites this word for each page.
  putU16(b, 54, mono ? 4 : 3);
  for (int k = 0; k < 3; ++k) putU32(b, 56 + 4 * k, screens[k]);
  BYTE adjust[12] = {};
  if (S(1320) == 1) std::memset(adjust, 0x80, sizeof adjust);
  // Has to follow the fill above, which would otherwise overwrite these three bytes.
  if (S(1318) == 1) adjust[0] = adjust[4] = adjust[8] = 0x4D;
  std::memcpy(reinterpret_cast<BYTE*>(b) + 68, adjust, sizeof adjust);
  // Class table: DDMIDs 401-403, 398-400, 395-397, 392-394, entry by entry.
  static constexpr WORD kFirst[4] = {401, 398, 395, 392};
  // Three groups of 16 bytes with the same contents, since the setting number does not depend on
  // g. Entry 1, k = 2 reads setting 400 into byte 6 of each group. The fourth byte of each entry
  // stays 0.
  BYTE table[48] = {};
  for (int g = 0; g < 3; ++g)
    for (int e = 0; e < 4; ++e)
      for (int k = 0; k < 3; ++k)
        table[g * 16 + e * 4 + k] = dcmp_ClassCode(static_cast<DWORD>(S(static_cast<WORD>(kFirst[e] + k))));
  std::memcpy(reinterpret_cast<BYTE*>(b) + 80, table, sizeof table);
  return 0;
}

INT dcmp_BuildInitBlock(DrvPDEV* pdev, DcmpJobBlock* job) {
  auto* b = static_cast<ZB_InitBlock*>(dcmp_Alloc(pdev->channel, sizeof(ZB_InitBlock)));
  if (b == nullptr) return -1;
  job->init = b;
  b->size = sizeof(ZB_InitBlock);
  b->outputResolutionX = b->outputResolutionY = 600;
  const LONG dpiY = pdev_GetSettingLong(pdev, 21);
  b->inputResolutionX = static_cast<uint16_t>(pdev_Dpi(pdev));
  // A missing vertical resolution takes the horizontal one.
  b->inputResolutionY = static_cast<uint16_t>(dpiY > 0 ? dpiY : pdev_Dpi(pdev));
  b->imageResolutionX = b->imageResolutionY = pdev_GetSettingLong(pdev, 1302) == 1 ? 200 : 600;
  // Limits in tenths of a millimetre turned into dots: 3048 gives 7200, and 9000 gives 21259.84,
  // rounded to 21260. Both fit 16 bits.
  b->maxPageWidth = static_cast<uint16_t>(rc_RoundDiv(3048, 600, 254));
  b->maxPageHeight = static_cast<uint16_t>(rc_RoundDiv(9000, 600, 254));
  // The name stays reserved by its file until the job ends; the library
  // appends its own names to it, on the host's side of the path mapping.
  if (fio_MakeTempName(job->prefixFile) != 0) return -1;
  const std::string host = tavo::MapPath(job->prefixFile);
  // The field takes 259 bytes and the NUL, which the copy below includes. The file is already
  // named in the job, so dcmp_Close deletes it even when this fails.
  if (host.empty() || host.size() > 259) return -1;
  std::memcpy(b->tempPrefix, host.c_str(), host.size() + 1);
  const LONG duplex = pdev_GetSettingLong(pdev, 16);
  const LONG layout = pdev_GetSettingLong(pdev, 321);
  // Duplex 3, or duplex 2 together with layout 2, gives 3; duplex 2 alone gives 2; anything else
  // gives 1.
  b->orientationRule = (duplex == 2 && layout == 2) || duplex == 3 ? 3 : duplex == 2 ? 2 : 1;
  return 0;
}

// 268 bytes: the size word, a path field of 260 bytes and four bytes left zero.
INT dcmp_BuildDebugFileBlock(DrvPDEV* pdev, DcmpJobBlock* job) {
  auto* b = static_cast<BYTE*>(dcmp_Alloc(pdev->channel, 268));
  if (b == nullptr) return -1;
  job->debugFile = b;
  putU32(b, 0, 268);
  return toAnsiField(u"C:\\Windows\\System32\\Spool\\Drivers\\x64\\3\\MQDBG.tmp", reinterpret_cast<char*>(b + 4))
             ? 0
             : -1;
}

namespace {

INT dcmpInitialize(DrvPDEV* pdev, DcmpJobBlock* job) {
  // Lives on the stack for this call only, unlike the other blocks, which the job holds until
  // dcmp_Close.
  ZB_ResourceLibrary resource{};
  resource.size = sizeof resource;
  LPWSTR name = ddd_GetDLLName(pdev->printer, 13);
  if (name == nullptr) return -1;
  const bool ok = toAnsiField(name, resource.path);
  GlobalFree(name);
  if (!ok) return -1;
  job->handle = job->procs->fn.initialize(job->init, job->output, job->sinkSpec, job->colour, job->debugFile,
                                          &resource);
  return job->handle != nullptr ? 0 : -1;
}

}  // namespace

// Builds the blocks, binds the library and starts it. A failure does not clean up here: the
// partial job stays in c->job for dcmp_Close.
INT dcmp_Open(DrvPDEV* pdev) {
  DrvChannel* c = pdev->channel;
  if (c == nullptr || c->printer == nullptr) return -1;
  // Reset before the first allocation, so the job block itself is counted.
  c->liveBlocks = 0;
  auto* job = static_cast<DcmpJobBlock*>(dcmp_Alloc(c, sizeof(DcmpJobBlock)));
  if (job == nullptr) return -1;
  // Attached before anything is built, or dcmp_Close could not reach the blocks of a failed open.
  c->job = job;
  if (dcmp_BuildSinkSpecBlock(pdev, job) != 0 || dcmp_BuildOutputDescriptor(pdev, job) != 0 ||
      dcmp_BindLibrary(pdev, job) != 0 || dcmp_BuildColorBlock(pdev, job) != 0 ||
      dcmp_BuildInitBlock(pdev, job) != 0 || dcmp_BuildDebugFileBlock(pdev, job) != 0)
    return -1;
  return dcmpInitialize(pdev, job);
}

// Undoes dcmp_Open in any state it reached. A second call finds no job and returns 0.
INT dcmp_Close(DrvChannel* c) {
  if (c == nullptr || c->job == nullptr) return 0;
  DcmpJobBlock* job = c->job;
  // Comes first, while the blocks and the library still exist. A job that was never initialized
  // has no handle and skips it.
  if (job->procs != nullptr && job->handle != nullptr) job->procs->fn.finalize(job->handle);
  job->handle = nullptr;
  dcmp_Free(c, job->colour);
  dcmp_Free(c, job->sinkSpec);
  dcmp_Free(c, job->output);
  dcmp_Free(c, job->init);
  dcmp_Free(c, job->jobHeader);
  dcmp_Free(c, job->jobTrailer);
  dcmp_Free(c, job->debugFile);
  dcmp_Free(c, job->pendingData);
  dcmp_Free(c, job->pendingPalette);
  if (job->prefixFile[0] != 0) DeleteFileW(job->prefixFile);
  if (job->procs != nullptr) {
    // The module handle is stored in the table, so the library is released before the table.
    FreeLibrary(job->procs->module);
    dcmp_Free(c, job->procs);
  }
  dcmp_Free(c, job);
  c->job = nullptr;
  if (c->liveBlocks > 0) drv_Diagnostic("Memory Error");
  return 0;
}

// Refills the job's two page records; the job must already have its init block. Lengths are in
// tenths of a millimetre, so dots are dpi * length / 254.
INT dcmp_BuildPageBlocks(DrvPDEV* pdev, BYTE colourClass, WORD trayCode, BYTE paperKind, const FLOAT sizeMm[2],
                         DWORD blankWord) {
  DcmpJobBlock* job = pdev->channel ? pdev->channel->job : nullptr;
  if (job == nullptr || job->init == nullptr) return -1;
  ZB_PageParams& pp = job->pageParams;
  ZB_PageRecord& pr = job->pageRecord;
  // Clears what the previous page left, such as a custom size that this page may not set.
  pp = {};
  pr = {};
  pp.size = sizeof pp;
  pr.size = sizeof pr;
  const DrvPageSetup& ps = pdev->pageSetup;
  const DrvPaperGeometry& g = ps.device.paperCode == 267 ? ps.page : ps.device;
  const LONG dpiX = job->init->outputResolutionX, dpiY = job->init->outputResolutionY;
  pp.rotate = static_cast<uint16_t>(imp_FeedRotation(pdev, pdev->sheet.trayLooked, g.paperCode));
  pp.paperCode = paperKind;
  if (paperKind == 255) {
    pp.customUnit = 2;
    // Millimetres to tenths, rounded: 215.9 becomes 2159.
    pp.customWidth = static_cast<int32_t>(sizeMm[0] * 10 + 0.5f);
    pp.customHeight = static_cast<int32_t>(sizeMm[1] * 10 + 0.5f);
  }
  pp.leftMargin = static_cast<float>(dpiX) * g.offsetX / 254.0f;
  pp.topMargin = static_cast<float>(dpiY) * g.offsetY / 254.0f;
  pp.extraPageCode = static_cast<uint8_t>(trayCode);
  pp.pageSetting = static_cast<uint16_t>(pdev_GetSettingLong(pdev, 266));
  pp.pageFlag = blankWord == 0 ? 1 : 0;
  // 0 for a one-sided page, otherwise 1 for the front and 2 for the back.
  pp.duplexSide = (ps.duplexEdge == 1 || ps.duplexEdge == 2 || pdev->layout.booklet)
                      ? static_cast<uint16_t>(pdev->sheet.side == 0 ? 1 : 2)
                      : 0;
  pp.printableWidth = static_cast<float>(dpiX) * g.printableWidth / 254.0f;
  pp.printableHeight = static_cast<float>(dpiY) * g.printableHeight / 254.0f;
  const bool monoPage = pdev_GetSettingLong(pdev, 270) == 1 || colourClass == 1;
  pr.colourPage = monoPage ? 1 : 2;
  // Both ways: a colour page after a black and white one is colour again.
  if (job->colour != nullptr) putU16(job->colour, 54, monoPage ? 4 : 3);
  // Both forms are kept: a width of 2100 at 600 dpi is 4961 dots here and about 4960.63 in
  // widthExact.
  pr.width = static_cast<uint16_t>(rc_RoundDiv(g.width, dpiX, 254));
  pr.height = static_cast<uint16_t>(rc_RoundDiv(g.height, dpiY, 254));
  pr.widthExact = static_cast<float>(g.width) * dpiX / 254.0f;
  pr.heightExact = static_cast<float>(g.height) * dpiY / 254.0f;
  pr.orientation = 1;
  job->printableOffset[0] = g.offsetX;
  job->printableOffset[1] = g.offsetY;
  return 0;
}

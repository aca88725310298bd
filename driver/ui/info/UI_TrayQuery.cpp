// Attributes of the printer: from the language monitor's printer data on
// a local bidirectional port, from the device-configuration library's
// session elsewhere.
#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace {

struct MediaName {
  DWORD code;
  const char16_t* name;
};
// Codes 0 to 30 each appear once, so row order does not matter to the first-match search in
// UI_LmMediaName. Every "(reverse)" name has the code of its plain name plus 16, as 1 and 17 do,
// but 18, 19, 21, 25 and 29 are names of their own, so that step cannot replace the table.
constexpr MediaName kMediaNames[] = {
    {0, u"Anything"},        {1, u"stationery"},          {17, u"stationery(reverse)"},
    {8, u"fineQuality"},     {24, u"fineQuality(reverse)"}, {6, u"recycled"},
    {22, u"recycled(reverse)"}, {4, u"heavyWeight"},      {20, u"heavyWeight(reverse)"},
    {10, u"heavyWeight2"},   {26, u"heavyWeight2(reverse)"}, {7, u"coated"},
    {23, u"coated(reverse)"}, {11, u"coated2"},           {27, u"coated2(reverse)"},
    {12, u"coated3"},        {28, u"coated3(reverse)"},   {2, u"dummy"},
    {3, u"labels"},          {15, u"envelope"},           {14, u"postCard"},
    {30, u"postCard(reverse)"}, {5, u"stationery(letterhead)"}, {25, u"stationery(color)"},
    {29, u"special"},        {9, u"pre-punched"},         {13, u"customPaper1"},
    {18, u"customPaper2"},   {19, u"customPaper3"},       {16, u"customPaper4"},
    {21, u"customPaper5"},
};

bool Is(const std::u16string& a, const char16_t* b) { return a == b; }

// Printer data of exactly `size` bytes. The monitor answers its values with
// a result word of its own, so the size answered is what counts.
bool ReadExact(HANDLE printer, const std::u16string& name, void* out, DWORD size) {
  DWORD type = 0, needed = 0;
  std::vector<BYTE> b(size ? size : 1);
  GetPrinterDataW(printer, name.c_str(), &type, b.data(), size, &needed);
  // A value of another length fails and leaves `out` untouched: a 4-byte value asked for as a
  // 2-byte Boolean ends here.
  if (needed != size) return false;
  std::memcpy(out, b.data(), size);
  return true;
}

// `out` needs room for 256 characters, since up to 255 are copied and a zero is added. Longer text
// is cut without an error.
void CopyText(LPCWSTR text, void* out) {
  auto* o = static_cast<LPWSTR>(out);
  size_t n = 0;
  while (text[n] && n < 255) {
    o[n] = text[n];
    ++n;
  }
  o[n] = 0;
}

BOOL MonitorQuery(INT kind, HANDLE printer, const std::u16string& name, WORD element, void* out) {
  // These names are answered from the one tray record, and the name alone decides what is written:
  // `kind` is not consulted. InputTrayMediaType writes text of up to 256 characters, the other
  // eight a LONG, so `out` must fit the name.
  bool trayValue = Is(name, u"InputTrayMaxCapacityLevel") || Is(name, u"InTrayEx1") || Is(name, u"InTrayEx2") ||
                   Is(name, u"NumberOfInputTray") || Is(name, u"InputTrayIndex") ||
                   Is(name, u"InputTrayMediaDirection") || Is(name, u"InputTrayMediaDimFeedDirChosen") ||
                   Is(name, u"InputTrayMediaDimXFeedDirChosen") || Is(name, u"InputTrayMediaType");
  if (trayValue) {
    LONG count = 0;
    UI_LmTrayRecord r[5];
    // The record is read again for each query. Listing three trays through UI_ReadReportedTrays
    // therefore reads it 16 times: once for the count and five times per tray.
    if (!UI_ReadLmInputTray(printer, &count, r)) return FALSE;
    auto put = [&](LONG v) {
      std::memcpy(out, &v, sizeof v);
      return TRUE;
    };
    if (Is(name, u"InputTrayMaxCapacityLevel")) {
      LONG level = 0;
      for (LONG i = 0; i < count; ++i)
        if (r[i].index == DWORD{element} + 1u) {
          // Class 3 gives level 4 with variant 1 and level 3 otherwise, class 4 gives 5, and the
          // rest give 0. An element without a record also yields 0 with success, while the
          // per-tray values below fail past the count.
          level = r[i].capacityClass == 3 ? (r[i].capacityVariant == 1 ? 4 : 3) : r[i].capacityClass == 4 ? 5 : 0;
          break;
        }
      return put(level);
    }
    // The two flags together tell the counts apart: 3 gives 1 and 0, 4 gives 0 and 1, 5 gives 1
    // and 1, fewer than 3 gives 0 and 0.
    if (Is(name, u"InTrayEx1")) return put(count == 3 || count == 5);
    if (Is(name, u"InTrayEx2")) return put(count > 3);
    if (Is(name, u"NumberOfInputTray")) return put(count);
    if (element >= count) return FALSE;
    const UI_LmTrayRecord& t = r[element];
    if (Is(name, u"InputTrayMediaType")) {
      CopyText(UI_LmMediaName(t.mediaType), out);
      return TRUE;
    }
    if (Is(name, u"InputTrayIndex")) return put(static_cast<LONG>(t.index));
    if (Is(name, u"InputTrayMediaDirection")) return put(static_cast<LONG>(t.direction));
    // The monitor counts in 0.1 mm (all ones: unknown), the attributes in
    // micrometres.
    auto micrometres = [](DWORD tenths) {
      LONG v = static_cast<LONG>(tenths);
      // 2970 becomes 297000. The limit is 21474836, the largest value whose hundredfold still fits
      // a LONG; anything above it, or negative as all ones is, becomes -1.
      return v < 0 || v > 0x7FFFFFFF / 100 ? -1 : v * 100;
    };
    if (Is(name, u"InputTrayMediaDimFeedDirChosen")) return put(micrometres(t.feed));
    // Only InputTrayMediaDimXFeedDirChosen is left here. A name added to `trayValue` without a
    // branch of its own would be answered with this size too.
    return put(micrometres(t.crossFeed));
  }
  // DuplexModule is read as LM_DuplexModule. `element` plays no part in these values.
  std::u16string value = u"LM_" + name;
  switch (kind) {
    case UI_QUERY_BOOLEAN: return ReadExact(printer, value, out, 2);
    case UI_QUERY_INTEGER:
    case UI_QUERY_UINTEGER: return ReadExact(printer, value, out, 4);
    case UI_QUERY_STRING: {
      // The monitor keeps no texts of this kind: an answer of the full
      // buffer counts as present, and no text is passed on.
      BYTE b[512];
      if (!ReadExact(printer, value, b, sizeof b)) return FALSE;
      static_cast<LPWSTR>(out)[0] = 0;
      return TRUE;
    }
  }
  return FALSE;
}

BOOL DeviceQuery(INT kind, void* device, LPCSTR name, WORD element, void* out) {
  auto number = [&](LPCSTR attribute, WORD index, LONG* v) { return UI_AdcGetInteger(device, attribute, index, v) == 0; };
  // The levels and the two InTrayEx flags are worked out from other attributes, so that both paths
  // give the same numbers for the same names. A result of 0 from a UI_Adc call means success.
  if (!std::strcmp(name, "InputTrayMaxCapacityLevel")) {
    LONG sheets = 0;
    char model[512] = {};
    if (!number("InputTrayMaxCapacityInSheets", element, &sheets)) return FALSE;
    if (UI_AdcGetString(device, "InputTrayModelName", element, model) != 0) return FALSE;
    model[255] = 0;
    // 250 sheets give 4 if the model name contains "(L)" and 3 if not, 500 sheets give 5, any
    // other capacity 0.
    LONG level = sheets == 250 ? (std::strstr(model, "(L)") ? 4 : 3) : sheets == 500 ? 5 : 0;
    std::memcpy(out, &level, sizeof level);
    return TRUE;
  }
  if (!std::strcmp(name, "InTrayEx1") || !std::strcmp(name, "InTrayEx2")) {
    LONG count = 0;
    if (!number("NumberOfInputTray", 0, &count)) return FALSE;
    LONG v = !std::strcmp(name, "InTrayEx1") ? (count == 3 || count == 5) : count > 3;
    std::memcpy(out, &v, sizeof v);
    return TRUE;
  }
  switch (kind) {
    case UI_QUERY_BOOLEAN: return UI_AdcGetBoolean(device, name, element, out) == 0;
    case UI_QUERY_INTEGER: return UI_AdcGetInteger(device, name, element, out) == 0;
    case UI_QUERY_UINTEGER: return UI_AdcGetUInteger(device, name, element, out) == 0;
    case UI_QUERY_STRING: {
      char text[512] = {};
      if (UI_AdcGetString(device, name, element, text) != 0) return FALSE;
      text[255] = 0;
      WCHAR wide[256] = {};
      // The length -1 makes the terminator part of the conversion, so an empty text returns 1 and
      // still succeeds; 0 means failure.
      if (!MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 256)) return FALSE;
      wide[255] = 0;
      CopyText(wide, out);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

LPCWSTR UI_LmMediaName(DWORD code) {
  for (const MediaName& m : kMediaNames)
    if (m.code == code) return m.name;
  return u"Anything";
}

BOOL UI_ReadLmInputTray(HANDLE printer, LONG* count, UI_LmTrayRecord records[5]) {
  if (!printer || !count || !records) return FALSE;
  DWORD type = 0, needed = 0;
  GetPrinterDataW(printer, u"LM_InputTray", &type, nullptr, 0, &needed);
  // The record has one valid size, 164 bytes: a 4-byte count and five slots of 32 bytes.
  if (needed != UI_LM_INPUT_TRAY_BYTES) return FALSE;
  BYTE b[UI_LM_INPUT_TRAY_BYTES];
  DWORD got = 0;
  GetPrinterDataW(printer, u"LM_InputTray", &type, b, needed, &got);
  // The value can change between the two calls, so the second length is checked as well.
  if (got != needed) return FALSE;
  LONG n = 0;
  std::memcpy(&n, b, 4);
  // Callers index five-slot arrays up to this count, so a count outside 0 to 5 must not get
  // through.
  if (n < 0 || n > 5) return FALSE;
  std::memcpy(records, b + 4, 5 * sizeof(UI_LmTrayRecord));
  *count = n;
  return TRUE;
}

BOOL UI_AdcQueryTray(INT kind, HANDLE printer, void* device, LPCWSTR attribute, WORD element, void* out) {
  if (!attribute || !out) return FALSE;
  char ansi[256];
  // A name that cannot be converted fails on both paths, although only the device path uses the
  // bytes.
  if (sys_WideToCodePageBytes(CP_ACP, attribute, ansi, sizeof ansi) <= 0) return FALSE;
  // A printer handle takes precedence when a device is given too.
  if (printer) return MonitorQuery(kind, printer, std::u16string(attribute), element, out);
  if (!device) return FALSE;
  return DeviceQuery(kind, device, ansi, element, out);
}

BOOL UI_ReadReportedTrays(HANDLE printer, void* device, UI_ReportedTray** trays, DWORD* count) {
  if (!trays || !count) return FALSE;
  *trays = nullptr;
  *count = 0;
  LONG n = 0;
  if (!UI_AdcQueryTray(UI_QUERY_INTEGER, printer, device, u"NumberOfInputTray", 0, &n) || n < 0 || n > 99)
    return FALSE;
  // No trays is a success with a null array, so callers must go by the count.
  if (!n) return TRUE;
  // GPTR zeroes the memory. On success the array passes to the caller, who releases it with
  // GlobalFree.
  auto* t = static_cast<UI_ReportedTray*>(GlobalAlloc(GPTR, sizeof(UI_ReportedTray) * static_cast<DWORD>(n)));
  if (!t) return FALSE;
  for (LONG i = 0; i < n; ++i) {
    WORD e = static_cast<WORD>(i);
    LONG index = 0, direction = 0;
    // The chain stops at the first query that fails, and one failure discards the whole list:
    // callers get all trays or none.
    bool ok = UI_AdcQueryTray(UI_QUERY_INTEGER, printer, device, u"InputTrayIndex", e, &index) &&
              UI_AdcQueryTray(UI_QUERY_INTEGER, printer, device, u"InputTrayMediaDirection", e, &direction) &&
              UI_AdcQueryTray(UI_QUERY_INTEGER, printer, device, u"InputTrayMediaDimFeedDirChosen", e, &t[i].feed) &&
              UI_AdcQueryTray(UI_QUERY_INTEGER, printer, device, u"InputTrayMediaDimXFeedDirChosen", e,
                              &t[i].crossFeed) &&
              UI_AdcQueryTray(UI_QUERY_STRING, printer, device, u"InputTrayMediaType", e, t[i].media);
    if (!ok) {
      GlobalFree(t);
      return FALSE;
    }
    t[i].index = static_cast<DWORD>(index);
    t[i].direction = static_cast<DWORD>(direction);
  }
  *trays = t;
  *count = static_cast<DWORD>(n);
  return TRUE;
}

BOOL UI_IsLocalBidiUsbPort(HANDLE printer) {
  if (!printer) return FALSE;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (!needed) return FALSE;
  std::vector<BYTE> b(needed);
  if (!GetPrinterW(printer, 2, b.data(), needed, &needed)) return FALSE;
  // The strings of this structure lie inside `b`, which must outlive every use of them.
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(b.data());
  if (!info->pPortName || !(info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI)) return FALSE;
  std::u16string_view port(info->pPortName);
  // The comparison is with case and at the start only, which is why MQUSB and DVNUSB need entries
  // beside USB.
  for (std::u16string_view prefix : {u"USB", u"MQUSB", u"DVNUSB"})
    if (port.substr(0, prefix.size()) == prefix) return TRUE;
  return FALSE;
}

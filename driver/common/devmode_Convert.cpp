/*
 * Brings stored DEVMODE records and printer-data blocks of earlier driver versions into the
 * current layout. devmode_Convert opens the printer and its database and calls devmode_Upgrade,
 * which reads the record's identity and then copies it, converts it, or falls back to defaults.
 * Records older than 0x5003 are first rebuilt from offset tables as a 0x5003 record, which then
 * goes through the same conversion as a newer one. prndata_Upgrade makes the same kind of choice
 * for the printer-data block. Both build their result in a work record and write the caller's
 * buffer once it is complete, so a failed step cannot leave it half converted.
 */
#include "driver/common/devmode_Convert.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/dset_DeviceSettings.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/policy_File.h"
#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winspool.h"

namespace {

// From this private version on a record is copied as raw bytes; lower versions must go through the
// offset tables.
constexpr WORD kFirstCurrentLayout = 0x5003;

// ---- Field lists of the earlier DEVMODE layouts -----------------------------------------
// One entry covers items first..last; item first + k sits at offset + step * k
// of the old record (from its first byte). Types as in the field table; old
// byte items are read as WORDs (type 3), old two-state items are 32-bit
// fields of their own (type 1).
struct OldField {
  DDMID first, last;
  WORD type;
  WORD offset, step;
  WORD capacity;  // texts and fonts: bytes
};
// "a-b at x-y": evenly spaced from x to y.
constexpr OldField S(DDMID a, DDMID b, WORD type, WORD x, WORD y) {
  // The step comes from the end points: S(2, 5, 3, 64, 70) gives (70 - 64) / (5 - 2) = 2, so the
  // items lie at 64, 66, 68 and 70. A single item gets step 0, which avoids a division by zero.
  return {a, b, type, x, WORD(a == b ? 0 : (y - x) / (b - a)), 0};
}
// "a-b at x + sk"; single items and texts.
constexpr OldField K(DDMID a, DDMID b, WORD type, WORD x, WORD step, WORD capacity = 0) {
  // The step is given outright: K(20, 21, 2, 90, 6) reads 90 and 96. With step 0 the whole range
  // reads one place, as items 392 to 394 do at 392.
  return {a, b, type, x, step, capacity};
}
constexpr OldField A(DDMID id, WORD type, WORD x, WORD capacity = 0) { return {id, id, type, x, 0, capacity}; }

// Family 0x0100-0x4007.
constexpr OldField kF1v0100[] = {
    A(1, 6, 0, 64), S(2, 5, 3, 64, 70), A(6, 5, 72), S(7, 13, 2, 76, 88), A(14, 5, 90), S(15, 16, 2, 92, 94),
    S(17, 18, 2, 98, 100), A(19, 6, 102, 64), K(20, 21, 2, 90, 6), S(22, 25, 5, 188, 200), S(257, 258, 3, 220, 222),
    A(259, 6, 224, 64), A(1323, 1, 288), A(262, 3, 292), A(1281, 1, 296), A(263, 3, 300), A(1282, 1, 304),
    S(264, 266, 3, 308, 312), A(388, 3, 320), S(267, 269, 3, 322, 326), A(1283, 1, 328), A(1313, 1, 336),
    A(389, 3, 340), S(270, 271, 3, 342, 344), A(390, 3, 346), A(1314, 1, 348), A(272, 3, 352), A(273, 5, 356),
    S(274, 285, 2, 360, 382), A(1315, 1, 384), A(391, 3, 388), K(392, 394, 5, 392, 0), K(395, 397, 5, 396, 0),
    K(398, 400, 5, 400, 0), K(401, 403, 5, 404, 0), S(286, 288, 3, 408, 412), A(1832, 6, 414, 258),
    A(1303, 1, 672), A(1833, 6, 676, 258), S(1304, 1311, 1, 936, 964), A(291, 3, 968), S(1316, 1320, 1, 972, 988),
    A(1324, 1, 992), S(292, 294, 3, 996, 1000), A(1321, 1, 1004)};
// Each list adds to the earlier ones of its family and does not replace them: a 0x3000 record is
// read with the 0x0100, 0x2000 and 0x3000 lists.
constexpr OldField kF1v2000[] = {
    A(1284, 5, 1008), S(295, 296, 3, 1012, 1014), A(1285, 1, 1016), A(297, 6, 1020, 66), A(298, 6, 1020, 66),
    A(1286, 1, 1088), A(299, 6, 1092, 130), A(300, 3, 1222), A(301, 5, 1224), A(1287, 1, 1228),
    S(302, 303, 3, 1232, 1234), A(304, 9, 1236, 92), S(1288, 1289, 1, 1328, 1332)};
constexpr OldField kF1v3000[] = {
    S(320, 322, 3, 1340, 1344), A(1290, 1, 1348), A(323, 3, 1352), S(1291, 1292, 1, 1356, 1360),
    S(324, 328, 3, 1364, 1372), A(329, 6, 1374, 49), A(330, 3, 1424), S(1293, 1294, 1, 1428, 1432),
    A(4129, 1, 1436)};
constexpr OldField kF1v3002[] = {
    A(1322, 3, 1444), S(331, 335, 3, 1446, 1454), A(336, 3, 1482), A(1829, 6, 1484, 256), A(338, 6, 1740, 18),
    A(339, 3, 1758), A(340, 6, 1760, 18), S(341, 345, 3, 1784, 1792)};
constexpr OldField kF1v4000[] = {A(346, 8, 1800), A(1831, 6, 1802, 50), A(348, 3, 1852)};
constexpr OldField kF1v4001[] = {A(349, 3, 1860)};
constexpr OldField kF1v4002[] = {A(1302, 8, 1868), A(350, 3, 1870)};
constexpr OldField kF1v4003[] = {S(404, 414, 3, 1992, 2012), S(1834, 1853, 3, 2014, 2052)};
// A later list may fill places in front of an earlier one: this one starts at 1876, before the
// 1992 of the 0x4003 list. The length a version needs is therefore the largest end of its lists,
// not the end of the last.
constexpr OldField kF1v4004[] = {
    S(1296, 1301, 8, 1876, 1881), S(351, 356, 3, 1882, 1892), A(357, 9, 1896, 92), A(373, 5, 1988),
    A(1794, 3, 2060), A(1795, 6, 2062, 258), A(1796, 3, 2320), A(1797, 6, 2322, 82), A(1798, 6, 2404, 166),
    A(1799, 6, 2570, 522), S(1800, 1803, 3, 3092, 3098), S(376, 377, 3, 3100, 3102), A(1830, 6, 3104, 258),
    A(1804, 3, 3362), A(1805, 6, 3364, 10), A(379, 3, 3374), A(1806, 6, 3376, 58), S(1807, 1812, 3, 3434, 3444),
    A(1813, 6, 3446, 10), S(1814, 1815, 3, 3456, 3458), A(1816, 6, 3460, 120), K(1817, 1818, 6, 3580, 42, 42),
    K(1819, 1820, 6, 3664, 82, 82), A(1821, 6, 3828, 418), K(1822, 1823, 6, 4246, 62, 62),
    K(374, 375, 6, 4370, 258, 258), S(380, 383, 3, 4886, 4892), A(1824, 3, 4894), S(1825, 1828, 4, 4896, 4908),
    S(384, 387, 3, 4912, 4918)};
constexpr OldField kF1v4005[] = {K(435, 436, 6, 4924, 10, 10)};

// Family 0x5000-0x5002.
constexpr OldField kF2v5000[] = {
    A(1, 6, 0, 64), S(2, 5, 3, 64, 70), A(6, 5, 72), S(7, 13, 2, 76, 88), A(14, 5, 90), S(15, 16, 2, 92, 94),
    S(17, 18, 2, 98, 100), A(19, 6, 102, 64), K(20, 21, 2, 90, 6), S(22, 25, 5, 188, 200), S(257, 258, 3, 220, 222),
    A(259, 6, 224, 64), S(260, 261, 5, 288, 292), S(262, 266, 3, 296, 304), S(267, 269, 3, 308, 312),
    S(270, 271, 3, 316, 318), A(272, 3, 321), A(273, 5, 324), S(274, 285, 2, 328, 350), K(286, 288, 3, 372, 1),
    K(1832, 1833, 6, 376, 258, 258), K(291, 295, 3, 892, 1), A(296, 3, 898), A(297, 6, 900, 66),
    A(298, 6, 900, 66), A(299, 6, 966, 130), A(300, 3, 1096), A(301, 5, 1100), S(302, 303, 3, 1104, 1106),
    A(304, 9, 1108, 92), K(320, 324, 3, 1200, 1), S(325, 328, 3, 1206, 1212), A(329, 6, 1213, 49),
    K(330, 332, 3, 1262, 1), S(333, 334, 3, 1266, 1268), K(335, 336, 3, 1269, 1), A(1829, 6, 1272, 256),
    A(338, 6, 1528, 18), A(339, 3, 1546), A(340, 6, 1548, 18), K(341, 343, 3, 1566, 1), S(344, 345, 3, 1570, 1572),
    A(346, 8, 1573), A(1831, 6, 1574, 50), S(348, 356, 3, 1624, 1640), A(357, 9, 1644, 92), A(373, 5, 1736),
    K(374, 375, 6, 1798, 258, 258), K(376, 377, 3, 2314, 1), A(1830, 6, 2316, 258), S(379, 381, 3, 2574, 2578),
    K(382, 383, 3, 2579, 1), S(384, 386, 3, 2582, 2586), A(387, 3, 2587), K(388, 389, 3, 306, 8),
    K(390, 391, 3, 320, 32), K(392, 394, 5, 356, 0), K(395, 397, 5, 360, 0), K(398, 400, 5, 364, 0),
    K(401, 403, 5, 368, 0), K(404, 406, 3, 1740, 1), S(407, 410, 3, 1744, 1750), A(411, 3, 1754),
    K(412, 413, 3, 1752, 1), A(414, 3, 1756), S(1834, 1853, 3, 1758, 1796), K(435, 436, 6, 2588, 10, 10),
    S(437, 443, 8, 2608, 2614)};
constexpr OldField kF2v5002[] = {S(444, 450, 8, 2620, 2626)};

// The lists of a family must stand in ascending order of from, because the loops over them stop at
// the first one newer than the record.
struct OldList {
  WORD from;  // first private version that has the list
  const OldField* fields;
  size_t count;
};
#define OLD_LIST(v, a) {v, a, sizeof(a) / sizeof(a[0])}
constexpr OldList kFamily1[] = {
    OLD_LIST(0x0100, kF1v0100), OLD_LIST(0x2000, kF1v2000), OLD_LIST(0x3000, kF1v3000),
    OLD_LIST(0x3002, kF1v3002), OLD_LIST(0x4000, kF1v4000), OLD_LIST(0x4001, kF1v4001),
    OLD_LIST(0x4002, kF1v4002), OLD_LIST(0x4003, kF1v4003), OLD_LIST(0x4004, kF1v4004),
    OLD_LIST(0x4005, kF1v4005)};
constexpr OldList kFamily2[] = {OLD_LIST(0x5000, kF2v5000), OLD_LIST(0x5002, kF2v5002)};
#undef OLD_LIST

// Bytes one item takes in the old record. Types without a case of their own are read as 32-bit
// values.
constexpr WORD OldTypeSize(const OldField& f) {
  switch (f.type) {
    case DM_TYPE_SHORT: case DM_TYPE_WORD: return 2;
    case DM_TYPE_BYTE: return 1;
    case DM_TYPE_TEXT: case DM_TYPE_LOGFONT: return f.capacity;
    default: return 4;
  }
}
// Ends of the last item of each list (checked against the lists' own text).
constexpr DWORD ListEnd(const OldList& l) {
  DWORD end = 0;
  for (size_t i = 0; i < l.count; ++i) {
    const OldField& f = l.fields[i];
    // The end of the last item of the range: S(444, 450, 8, 2620, 2626) gives 2620 + 1 * 6 + 1 =
    // 2627.
    DWORD e = f.offset + DWORD(f.step) * (f.last - f.first) + OldTypeSize(f);
    if (e > end) end = e;
  }
  return end;
}
// An edit that moves the end of one of these four lists stops the build. A wrong offset inside a
// list does not show here.
static_assert(ListEnd(kFamily1[0]) == 1008 && ListEnd(kFamily1[9]) == 4944);
static_assert(ListEnd(kFamily2[0]) == 2615 && ListEnd(kFamily2[1]) == 2627);

// Puts the value together from bytes, low byte first, so it also works at odd offsets such as
// 1203.
WORD ReadWord(const BYTE* p) { return WORD(p[0] | p[1] << 8); }

// Reads a default that must be a number. A text or font default is freed and refused, because its
// slot value is not a number the caller could use.
bool DefaultNumber(DddDatabase* db, DDMID id, DWORD* out) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  INT r = item_GetDefault(db, id, &type, &size, &v);
  if (r == ITEM_DEFAULT_NONE) {
    *out = 0;  // no record: the defaults leave the item zero
    return true;
  }
  if (r != ITEM_DEFAULT_FOUND) return false;
  if (type == DM_TYPE_TEXT || type == DM_TYPE_LOGFONT) {
    item_FreeDefault(id, v, type);
    return false;
  }
  *out = DWORD(v);
  return true;
}

// Compares at most 32 characters, ignoring the case of a to z. Names that differ only after the
// 32nd count as the same model.
bool SameModel(LPCWSTR a, LPCWSTR b) {
  for (int i = 0; i < 32; ++i) {
    WCHAR x = a[i] >= u'a' && a[i] <= u'z' ? WCHAR(a[i] - 32) : a[i];
    WCHAR y = b[i] >= u'a' && b[i] <= u'z' ? WCHAR(b[i] - 32) : b[i];
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

bool SetWord(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, DWORD value);

// An item without a default record is zero in the defaults, so it becomes
// zero here too (item_ResetToDefault would leave it).
bool Reset(DddDatabase* db, DrvDevmode* dm, DDMID id, DrvPrinterData* pd) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  // The lookup is made just to learn whether a default record exists; its value is released at
  // once, and item_ResetToDefault does the actual write.
  INT r = item_GetDefault(db, id, &type, &size, &v);
  if (r == ITEM_DEFAULT_FOUND) item_FreeDefault(id, v, type);
  if (r == ITEM_DEFAULT_NONE) return SetWord(dm, pd, id, 0);
  return r == ITEM_DEFAULT_FOUND && item_ResetToDefault(db, dm, id, pd) != FALSE;
}

// Answers -1 when the item cannot be read, so a stored -1 looks like a failure to callers.
LONG Value(DrvDevmode* dm, DrvPrinterData* pd, DDMID id) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return -1;
  return dm_ValueToInt(type, &v);
}

// Reads the item first to learn its type and size, so the number is written back in the item's own
// form. An item that cannot be read cannot be set either.
bool SetWord(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, DWORD value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot v = 0;
  if (dm_GetValue(id, dm, pd, &type, &size, &v) != DM_ST_OK) return false;
  DmValueSlot nv = value;
  return dm_SetValue(id, dm, pd, type, size, &nv) == DM_ST_OK;
}

// Defaults for the printer into the full record.
bool Defaults(DddDatabase* db, DrvDevmode* full, LPCWSTR printerName) {
  return item_SetAllDefaults(db, full, nullptr, printerName) != FALSE;
}

// Item-wise conversion of a 0x5003-or-newer record; false on any failure.
bool ConvertItemwise(DddDatabase* db, const DEVMODEW* src, const DevmodeIdentity& id, DrvDevmode* full,
                     LPCWSTR printerName) {
  // Defaults go in first: the raw copy below covers only what the source has, and fields behind
  // the end of a shorter record keep their default.
  if (!Defaults(db, full, printerName)) return false;
  const BYTE* s = reinterpret_cast<const BYTE*>(src);
  WORD pub = id.dmSize < DRV_DEVMODE_PUBLIC_SIZE ? id.dmSize : WORD(DRV_DEVMODE_PUBLIC_SIZE);
  WORD extra = id.dmDriverExtra < DRV_DRIVER_EXTRA ? id.dmDriverExtra : WORD(DRV_DRIVER_EXTRA);
  auto* d = reinterpret_cast<BYTE*>(full);
  // The two parts are copied separately because the private part starts at the source's own dmSize
  // but at a fixed place in the target.
  std::memcpy(d, s, pub);
  std::memcpy(d + DRV_DEVMODE_PUBLIC_SIZE, s + id.dmSize, extra);
  // The copy has just brought in the old sizes and versions; they are set again so that the record
  // describes its new layout.
  full->pub.dmSize = DRV_DEVMODE_PUBLIC_SIZE;
  full->pub.dmDriverExtra = DRV_DRIVER_EXTRA;
  full->priv.i257 = DRV_PRIVATE_VERSION;
  full->priv.i258 = DRV_DRIVER_VERSION;
  // A source larger than the current layout has been cut, and such a record skips the item fix-ups
  // below.
  bool whole = pub == id.dmSize && extra == id.dmDriverExtra;
  if (!whole) return true;
  DWORD d5137 = 0;
  // The low four bits are ignored: a default of 0x25 takes this branch, 0x30 does not.
  if (DefaultNumber(db, 5137, &d5137) && (d5137 & 0xFFF0) == 0x20 && !Reset(db, full, 271, nullptr)) return false;
  // The word lies at 802 - 220 = 582 in the private part and ends at 584, hence the length test
  // before the read. A stored 0 is replaced by the default of item 350.
  if (extra >= 584 && ReadWord(s + id.dmSize + (802 - 220)) == 0 && !Reset(db, full, 350, nullptr)) return false;
  if (id.privateVersion <= 0x5004) {
    // Packs pairs of two-state items into bits: 1308 supplies bit 0 and 1311 bit 1 of item 454, so
    // both on gives 3. Item 455 is made from 1306 and 1309 in the same way.
    DWORD v454 = (Value(full, nullptr, 1308) == 1 ? 1 : 0) + (Value(full, nullptr, 1311) == 1 ? 2 : 0);
    DWORD v455 = (Value(full, nullptr, 1306) == 1 ? 1 : 0) + (Value(full, nullptr, 1309) == 1 ? 2 : 0);
    if (!SetWord(full, nullptr, 454, v454) || !SetWord(full, nullptr, 455, v455)) return false;
    // Settings that moved from the printer-data block into the DEVMODE.
    HANDLE printer = nullptr;
    // These records need values from the printer itself. If it cannot be opened the conversion
    // fails, and devmode_Upgrade turns to the defaults.
    if (!printerName || !OpenPrinterW(printerName, &printer, nullptr)) return false;
    DrvPrinterData* pd = static_cast<DrvPrinterData*>(GlobalAlloc(GPTR, sizeof(DrvPrinterData)));
    bool ok = pd && prndata_Load(printer, pd, db);
    // Pairs of printer-data item and the DEVMODE item that takes over its value.
    static const DDMID kMoves[][2] = {{5651, 456}, {5652, 457}, {5649, 1332}, {5648, 1333}, {5650, 1334}};
    for (const auto& m : kMoves) {
      if (!ok) break;
      LONG v = Value(nullptr, pd, m[0]);
      // The first value that cannot be read or set ends the loop. Items already moved do no harm,
      // since the caller discards the record on failure.
      ok = v != -1 && SetWord(full, nullptr, m[1], DWORD(v));
    }
    GlobalFree(pd);
    ClosePrinter(printer);
    return ok;
  }
  return true;
}


// The top byte is widened before the shift, because shifting it as an int could run into the sign
// bit.
DWORD ReadDword(const BYTE* p) { return DWORD(p[0] | p[1] << 8 | p[2] << 16 | DWORD(p[3]) << 24); }

// Copies the items of one old list from s into full.
bool CopyOldList(const BYTE* s, const OldList& list, DrvDevmode* full) {
  for (size_t i = 0; i < list.count; ++i) {
    const OldField& f = list.fields[i];
    for (DDMID id = f.first; id <= f.last; ++id) {
      // A printer-data item of the old record has no place in a DEVMODE.
      if (id >= 4097) continue;
      // Item 4 of S(2, 5, 3, 64, 70) is read at 64 + 2 * (4 - 2) = 68.
      const BYTE* p = s + f.offset + f.step * (id - f.first);
      WORD st;
      if (id == 329) {
        // Raw bytes, not a wide text: a text copy would cut them at the first zero pair.
        std::memcpy(full->priv.i329, p, sizeof full->priv.i329);
        continue;
      }
      if (f.type == DM_TYPE_TEXT || f.type == DM_TYPE_LOGFONT) {
        // A text or font is handed over as a pointer to a pointer into the old record, a number
        // through a slot that holds it.
        const BYTE* ref = p;
        st = dm_SetValue(id, full, nullptr, f.type, f.capacity, &ref);
      } else {
        // The slot is zeroed first, so a one- or two-byte item leaves no stray upper bytes, and
        // memcpy copes with unaligned offsets.
        DmValueSlot v = 0;
        std::memcpy(&v, p, OldTypeSize(f));
        st = dm_SetValue(id, full, nullptr, f.type, OldTypeSize(f), &v);
      }
      if (st != DM_ST_OK) return false;
    }
  }
  return true;
}

// Rounds to the nearest ten, halves upwards: 94 becomes 90 and 95 becomes 100.
WORD RoundToTens(WORD v) { return WORD((v + 5) / 10 * 10); }

// Fix-ups of the family 0x0100-0x4007 (s: the old record, v its version).
bool FixFamily1(DddDatabase* db, const BYTE* s, WORD v, DrvDevmode* full, DWORD d5137) {
  // Reads the untouched old record, so the fix-ups do not depend on what CopyOldList or an earlier
  // fix-up has put into full.
  auto W = [s](WORD off) { return ReadWord(s + off); };
  if (v < 0x2000) {
    // The word at 308 is old item 264. It becomes item 295 as follows: 0 gives 1, 1 and 2 give 2,
    // 3 to 6 give 4, and anything larger gives 1 again.
    WORD w = W(308);
    if (!SetWord(full, nullptr, 295, w == 0 ? 1 : w <= 2 ? 2 : w <= 6 ? 4 : 1)) return false;
    if (W(342) == 2 && !SetWord(full, nullptr, 270, 0)) return false;
  } else if (v < 0x3000) {
    // One old word yields two items: a nonzero value is kept in 296 and switches 321 on, while 0
    // becomes 0x0202 with 321 off.
    WORD poster = W(1014);
    if (!SetWord(full, nullptr, 296, poster ? poster : 0x0202) || !SetWord(full, nullptr, 321, poster ? 1 : 0))
      return false;
  }
  if (v <= 0x3002) {
    if (!SetWord(full, nullptr, 268, RoundToTens(W(324))) || !SetWord(full, nullptr, 269, RoundToTens(W(326))))
      return false;
    // Item 324 exists in the old record only from 0x3000 on; in an earlier one offset 1364 lies
    // outside what was checked.
    if (v >= 0x3000 && !SetWord(full, nullptr, 324, RoundToTens(W(1364)))) return false;
    WORD tray2 = W(346);
    if (!SetWord(full, nullptr, 331, W(316) ? 1 : 0) || !SetWord(full, nullptr, 291, 0) ||
        !SetWord(full, nullptr, 390, tray2 == 3 || tray2 == 5 ? 0 : tray2))
      return false;
    // Just two stored values are understood, 1 as 150 and 8 as 200. Another one fails the whole
    // conversion, so the user gets defaults and not a wrong resolution.
    WORD res = W(344);
    if (res != 1 && res != 8) return false;
    if (!SetWord(full, nullptr, 348, res == 1 ? 150 : 200)) return false;
  }
  // Looks at the value already copied into full, not at the old record.
  if (v >= 0x4000 && v <= 0x4003 && full->pub.dmDefaultSource == 263 && !SetWord(full, nullptr, 13, 15))
    return false;
  if (v <= 0x4004 && !SetWord(full, nullptr, 18, W(304) ? 1 : 0)) return false;
  if (v >= 0x4000 && v <= 0x4002) {
    // 3 turns into 0 here and other values are kept; item 1289 is switched off along with it.
    WORD color = W(342);
    if (!SetWord(full, nullptr, 270, color == 3 ? 0 : color) || !SetWord(full, nullptr, 1289, 0)) return false;
  }
  if (v <= 0x4006) {
    if (!Reset(db, full, 1324, nullptr)) return false;
    // These versions also lose their stored item 13, and item 265 as well if the old record has
    // 258 there.
    if (v < 0x4000 || v == 0x4003) {
      if (!Reset(db, full, 13, nullptr)) return false;
      if (W(310) == 258 && !Reset(db, full, 265, nullptr)) return false;
    }
  }
  if ((d5137 & 0xFFF0) == 0x10 && !Reset(db, full, 1302, nullptr)) return false;
  return true;
}

// Stepwise conversion of a record older than 0x5003 into a full record of
// the 0x5003 layout, its extension stored in the printer data.
bool ConvertStepwise(DddDatabase* db, const DEVMODEW* src, const DevmodeIdentity& id, DrvDevmode* full,
                     LPCWSTR printerName) {
  const WORD v = id.privateVersion;
  const bool family1 = v >= 0x0100 && v <= 0x4007;
  // Versions below 0x0100 and from 0x4008 to 0x4FFF belong to neither family and are refused.
  if (!family1 && !(v >= 0x5000 && v <= 0x5002)) return false;
  const OldList* lists = family1 ? kFamily1 : kFamily2;
  size_t count = family1 ? std::size(kFamily1) : std::size(kFamily2);
  DWORD need = 0;
  // The largest end of the lists in use is what the record must cover. For 0x3001 these are the
  // lists from 0x0100, 0x2000 and 0x3000, which need 1440 bytes.
  for (size_t i = 0; i < count && lists[i].from <= v; ++i) need = std::max(need, ListEnd(lists[i]));
  // A record too short for its own version is not ours to read.
  if (DWORD(id.dmSize) + id.dmDriverExtra < need) return false;

  const BYTE* s = reinterpret_cast<const BYTE*>(src);
  DWORD d5137 = 0;
  // Items the old version did not have yet keep the defaults set here, so this must come before
  // the lists are copied.
  if (!Defaults(db, full, printerName) || !DefaultNumber(db, 5137, &d5137)) return false;
  for (size_t i = 0; i < count && lists[i].from <= v; ++i)
    if (!CopyOldList(s, lists[i], full)) return false;
  // Items 4 and 5 of the lists have just written the old record's sizes into these two fields.
  full->pub.dmSize = DRV_DEVMODE_PUBLIC_SIZE;
  full->pub.dmDriverExtra = DRV_DRIVER_EXTRA;
  if (family1 && !FixFamily1(db, s, v, full, d5137)) return false;

  if (v <= 0x5000 && !SetWord(full, nullptr, 3, kFirstCurrentLayout)) return false;
  // Item 1290 was a 32-bit field at 1348 in the first family, from 0x3000 on, and is bit 9 of the
  // DWORD at 288 in the second. On becomes 2 in item 446, off becomes 0.
  if (v < 0x5002) {
    // The old two-state item 1290, where the old record has it.
    bool on = family1 ? v >= 0x3000 && ReadDword(s + 1348) != 0 : (ReadDword(s + 288) & (1u << 9)) != 0;
    if (!SetWord(full, nullptr, 446, on ? 2 : 0)) return false;
  }
  if (v <= 0x5001) {
    // Uses the default from full unless the old record has the item, which the first family does
    // from 0x3000 on. A negative result means the read failed; more than 20 is cut to 20, so 50
    // becomes 20.
    LONG copies = Value(full, nullptr, 323);
    if (!family1 || v >= 0x3000) copies = ReadWord(s + (family1 ? 1352 : 1203));
    if (copies < 0 || (copies > 20 && !SetWord(full, nullptr, 323, 20))) return false;
    WORD old266 = ReadWord(s + (family1 ? 312 : 304));
    // Values 2 to 11 move up by one, so 5 becomes 6; 12 becomes 1 and 15 becomes 2. For any other
    // value mapped is 0 and item 444 keeps its default.
    WORD mapped = old266 >= 2 && old266 <= 11 ? WORD(old266 + 1) : old266 == 12 ? 1 : old266 == 15 ? 2 : 0;
    if (mapped && !SetWord(full, nullptr, 444, mapped)) return false;
  }
  full->priv.i257 = kFirstCurrentLayout;

  // Writing printer data needs the administering right.
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  // A user without that right cannot store the extension, and the conversion then fails as a whole
  // and ends in defaults.
  if (!printerName || !OpenPrinterW(printerName, &printer, &access)) return false;
  // The slot also holds the fax list and the TMB block: they stay.
  BYTE ext[DRV_EXTENSION_SIZE];
  // The load gets a scratch copy, so whatever it writes there leaves full->ext, which is saved
  // below, untouched.
  std::memcpy(ext, &full->ext, sizeof ext);
  BYTE *fax = nullptr, *tmb = nullptr;
  WORD faxLength = 0;
  DWORD tmbLength = 0;
  if (!dset_Load(printer, nullptr, DSET_SLOT_PRINTERDATA, &fax, &faxLength, ext, &tmb, &tmbLength)) {
    // After a failed load the lengths may not be valid; at zero they make the save pass null for
    // both blocks.
    faxLength = 0;
    tmbLength = 0;
  }
  BOOL saved = dset_Save(printer, nullptr, DSET_SLOT_PRINTERDATA, faxLength ? fax : nullptr, faxLength,
                         reinterpret_cast<const BYTE*>(&full->ext), tmbLength ? tmb : nullptr, tmbLength);
  GlobalFree(fax);
  GlobalFree(tmb);
  ClosePrinter(printer);
  return saved != FALSE;
}

}  // namespace

// Checks sizes before each read and clears out first, so after a failure the version and model
// fields are zero. dmBytes is the number of bytes the caller knows to be readable.
BOOL devmode_ReadIdentity(const DEVMODEW* dm, DevmodeIdentity* out, DWORD dmBytes) {
  if (!dm || !out) return FALSE;
  std::memset(out, 0, sizeof *out);
  // The three size and version fields read next lie in front of dmFields.
  if (dmBytes < offsetof(DEVMODEW, dmFields)) return FALSE;
  out->dmSize = dm->dmSize;
  out->dmSpecVersion = dm->dmSpecVersion;
  out->dmDriverExtra = dm->dmDriverExtra;
  if (dm->dmSize < 188 || dm->dmSize > DRV_DEVMODE_PUBLIC_SIZE || dm->dmDriverExtra < 69) return FALSE;
  // 68 is what is read from the private part: two words and 64 bytes of model name. A dmSize of
  // 220 therefore needs at least 288 bytes.
  if (dmBytes < DWORD(dm->dmSize) + 68) return FALSE;
  const BYTE* priv = reinterpret_cast<const BYTE*>(dm) + dm->dmSize;
  out->privateVersion = ReadWord(priv);
  out->driverVersion = ReadWord(priv + 2);
  std::memcpy(out->model, priv + 4, 64);
  // A stored name may fill all 32 characters, so the terminator goes into the one after them.
  out->model[32] = 0;
  return TRUE;
}

INT devmode_Upgrade(const DEVMODEW* src, DEVMODEW* dst, LPCWSTR printerName, DddDatabase* db, DWORD srcBytes) {
  if (!dst || !db) return DEVMODE_FAILED;
  DrvDevmode* full = devmode_Alloc(0);
  if (!full) return DEVMODE_FAILED;
  // Each refusal below simply leaves this value standing, and the block near the end then writes
  // the defaults.
  INT result = DEVMODE_DEFAULTS;
  DevmodeIdentity id;
  INT err = 0;
  LPWSTR model = ddd_GetModelName(db, &err);
  // Every step below reads as far as the record's own sizes say.
  if (model && devmode_ReadIdentity(src, &id, srcBytes) && DWORD(id.dmSize) + id.dmDriverExtra <= srcBytes &&
      id.dmSize == DRV_DEVMODE_PUBLIC_SIZE &&
      id.dmSpecVersion == DRV_SPEC_VERSION && SameModel(id.model, model) && id.driverVersion <= DRV_DRIVER_VERSION) {
    if (id.driverVersion == DRV_DRIVER_VERSION) {
      // A record of the same driver version must have exactly the current layout. With any other
      // one it is not converted but replaced by defaults.
      if (id.privateVersion == DRV_PRIVATE_VERSION && id.dmDriverExtra == DRV_DRIVER_EXTRA) {
        std::memcpy(dst, src, DRV_DEVMODE_SHORT_SIZE);
        result = DEVMODE_COPIED;
      }
    } else if (id.privateVersion >= kFirstCurrentLayout && id.privateVersion <= DRV_PRIVATE_VERSION) {
      if (ConvertItemwise(db, src, id, full, printerName)) {
        std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
        result = DEVMODE_CONVERTED;
      }
    } else if (id.privateVersion < kFirstCurrentLayout) {
      // Two work records are needed, because the second conversion reads step while it writes
      // full.
      DrvDevmode* step = devmode_Alloc(0);
      if (step && ConvertStepwise(db, src, id, step, printerName)) {
        // step now has the 0x5003 layout, so its identity must say so; with the old version and
        // sizes the second conversion would read it wrongly. The model and driver version carry
        // over.
        DevmodeIdentity mid = id;
        mid.dmSize = DRV_DEVMODE_PUBLIC_SIZE;
        mid.dmDriverExtra = DRV_DRIVER_EXTRA;
        mid.privateVersion = kFirstCurrentLayout;
        if (ConvertItemwise(db, &step->pub, mid, full, printerName)) {
          std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
          result = DEVMODE_CONVERTED;
        }
      }
      GlobalFree(step);
    }
  }
  ddd_FreeMemory(model);
  if (result == DEVMODE_DEFAULTS) {
    // full may hold a conversion that stopped halfway, so the defaults are set again before it is
    // copied. If that fails too, dst stays unwritten.
    if (Defaults(db, full, printerName)) std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
    else result = DEVMODE_FAILED;
  }
  GlobalFree(full);
  return result;
}

// Answers 1 to 3 on success, -1 when the buffer is too small, with the size needed in *size, and
// -2 for any other failure. An unknown mode also gives -2 and leaves *size alone.
INT devmode_Convert(LPCWSTR printerName, const DEVMODEW* src, DEVMODEW* dst, INT* size, DWORD mode,
                    DWORD srcBytes) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -2;
  }
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return -2;
  INT result = -2;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  DddDatabase* db = info ? ddd_Open(printer) : nullptr;
  if (db && (mode == CDM_CONVERT || mode == CDM_DRIVER_DEFAULT)) {
    if (*size < INT(DRV_DEVMODE_SHORT_SIZE)) {
      *size = DRV_DEVMODE_SHORT_SIZE;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      result = -1;
    } else {
      *size = DRV_DEVMODE_SHORT_SIZE;
      if (mode == CDM_CONVERT && src && dst) {
        static const INT kMap[] = {1, 2, 3};
        // A result of 0 or more indexes the map, so the successful DEVMODE_ codes must stay within
        // its three entries and the failure code below zero.
        INT r = devmode_Upgrade(src, dst, info->pPrinterName, db, srcBytes);
        result = r >= 0 ? kMap[r] : -2;
      } else if (mode == CDM_DRIVER_DEFAULT && dst) {
        // The defaults count only if the paper fields could be brought into line as well;
        // otherwise dst is not written and -2 stands.
        DrvDevmode* full = devmode_Alloc(0);
        if (full && item_SetAllDefaults(db, full, nullptr, info->pPrinterName) &&
            dm_SyncPaperFields(db, printer, full, nullptr)) {
          std::memcpy(dst, full, DRV_DEVMODE_SHORT_SIZE);
          result = 3;
        }
        GlobalFree(full);
      }
    }
  }
  if (db) ddd_Close(db);
  // Freed after the conversion because the printer name passed to it lives in this block.
  GlobalFree(info);
  ClosePrinter(printer);
  return result;
}

// On success the returned block belongs to the caller, but its pDevMode points at dst, which is
// not part of it: dst must live as long as the block is used. On failure the result is null and
// *converted is 0, or unset if an argument was null.
PRINTER_INFO_2W* devmode_ReadPrinterDefault(HANDLE printer, DddDatabase* db, DEVMODEW* dst, INT* size,
                                            INT* converted) {
  if (!converted || !dst) return nullptr;
  *converted = 0;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  if (!info) return nullptr;
  // The spooler's record holds the DEVMODE's own two parts and no more.
  const DEVMODEW* stored = info->pDevMode;
  INT r = stored ? devmode_Convert(info->pPrinterName, stored, dst, size, CDM_CONVERT,
                                   DWORD{stored->dmSize} + stored->dmDriverExtra)
                 : -2;
  if (r >= 1 && r <= 3) {
    *converted = r;
    // Policy goes on after the conversion, so enforced settings win over what the record or the
    // defaults brought.
    if (db && db->policy)
      policy_Apply(db->policy, reinterpret_cast<DrvDevmode*>(dst), nullptr, POLICY_APPLY_ENFORCED);
    info->pDevMode = dst;
    return info;
  }
  GlobalFree(info);
  return nullptr;
}

// ---- Printer-data block ------------------------------------------------------------------

namespace {

// Old user-defined paper (width, length, 30-byte name at p) into slot i.
bool MovePaper(DrvPrinterData* pd, INT i, const BYTE* width, const BYTE* length, const BYTE* name) {
  WORD w = ReadWord(width), l = ReadWord(length);
  WCHAR text[16] = {};  // 15 characters and a terminator the old field may lack
  std::memcpy(text, name, 30);
  const WCHAR* ref = text;
  // A paper is spread over three runs of items: slot 3 is width 5892, length 5912 and name 5932.
  return dm_SetValue(DDMID(5889 + i), nullptr, pd, DM_TYPE_WORD, 2, &w) == DM_ST_OK &&
         dm_SetValue(DDMID(5909 + i), nullptr, pd, DM_TYPE_WORD, 2, &l) == DM_ST_OK &&
         dm_SetValue(DDMID(5929 + i), nullptr, pd, DM_TYPE_TEXT, sizeof text, &ref) == DM_ST_OK;
}

// A printer-data block of a format before 0x5000 (size bytes readable) in
// the 0x5000 layout.
bool PrinterDataStepwise(const DrvPrinterData* src, WORD format, WORD size, DddDatabase* db, DWORD d5137,
                         DrvPrinterData* out) {
  // Fills the block first, so whatever a short old block does not cover keeps its default.
  if (!item_SetAllDefaults(db, nullptr, out, u"DummyName")) return false;
  const BYTE* s = reinterpret_cast<const BYTE*>(src);
  constexpr WORD kOldHead = 1608;
  if (format > 0x4005) {
    // Formats from 0x4006 share the first 1608 bytes with the new layout. The papers behind them
    // are 34-byte records of width, length and name and have to be moved one by one: paper 3
    // starts at 1608 + 102 = 1710.
    std::memcpy(out, s, std::min(size, kOldHead));
    for (INT i = 0; i < 10; ++i) {
      WORD at = WORD(kOldHead + 34 * i);
      if (at + 34 > size) break;  // a short block has fewer papers
      if (!MovePaper(out, i, s + at, s + at + 2, s + at + 4)) return false;
    }
  } else {
    // Relies on prndata_Upgrade having limited size to DRV_PRINTERDATA_SIZE, or the copy would run
    // past out.
    std::memcpy(out, s, size);
  }
  // The copy has brought in the old size, which no longer fits the block.
  out->i8202 = DRV_PRINTERDATA_SIZE;
  if (format == 0x0100) {
    DWORD mask = ddd_GetKeyValue(&db->model, 12, 4, 0);
    // Each item from 4097 on has its bit in the mask; 4103 has bit 6, or 0x40. If that is set, the
    // item is switched on.
    if ((mask & (1u << (4103 - 4097))) && !SetWord(nullptr, out, 4103, 1)) return false;
  }
  // The identity read the default in place of these stored values.
  if ((format < 0x4003 || (format == 0x4005 && d5137 == 115)) && !Reset(db, nullptr, 5137, out)) return false;
  // The old device version cannot be derived here (no table of device versions): the default.
  if (format <= 0x3000 && !Reset(db, nullptr, 8205, out)) return false;
  if (format <= 0x4004 && !Reset(db, nullptr, 8206, out)) return false;
  // Before 0x4006 the five papers were three parallel arrays, widths at 896, lengths at 906 and
  // names at 916. Slot 2 is read at 900, 910 and 976.
  if (format < 0x4006) {
    for (INT i = 0; i < 5; ++i) {
      // The name array ends at 916 + 5 * 30 = 1066, so a block shorter than that gives up no
      // papers.
      if (1066 > size) break;
      if (!MovePaper(out, i, s + 896 + 2 * i, s + 906 + 2 * i, s + 916 + 30 * i)) return false;
    }
  }
  return true;
}

}  // namespace

// Reads the driver, format and size fields of src before anything is checked, so those must be
// readable in any case, and the rest as far as the stored size says. dst is written unless the
// answer is DEVMODE_FAILED.
INT prndata_Upgrade(const DrvPrinterData* src, DrvPrinterData* dst, DddDatabase* db) {
  if (!src || !dst || !db) return DEVMODE_FAILED;
  DWORD dDriver = 0, dFormat = 0, dSize = 0, d5137 = 0;
  bool ids = DefaultNumber(db, 8203, &dDriver) && DefaultNumber(db, 8204, &dFormat) &&
             DefaultNumber(db, 8202, &dSize) && DefaultNumber(db, 5137, &d5137);
  WORD sDriver = src->i8203, sFormat = src->i8204, sSize = src->i8202;
  // In these formats the stored item 5137 is not compared; the default stands in for it here, and
  // PrinterDataStepwise later resets the item to match.
  bool trust5137 = sFormat < 0x4003 || (sFormat == 0x4005 && d5137 == 115);
  // A block too short to hold item 5137 cannot show its family: not ours.
  bool has5137 = sSize >= offsetof(DrvPrinterData, i5137) + sizeof src->i5137;
  bool sameFamily = trust5137 || (has5137 && src->i5137 == WORD(d5137));
  INT result = DEVMODE_DEFAULTS;
  DrvPrinterData work, older;
  if (ids && sameFamily && sDriver <= dDriver && sSize >= 8 && sSize <= DRV_PRINTERDATA_SIZE) {
    if (sDriver == dDriver) {
      // With the same driver version an exact match is copied; a different format or size leads to
      // defaults, not to a conversion.
      if (sFormat == dFormat && sSize == DRV_PRINTERDATA_SIZE) {
        std::memcpy(dst, src, DRV_PRINTERDATA_SIZE);
        result = DEVMODE_COPIED;
      }
    } else {
      const DrvPrinterData* from = src;
      if (sFormat < 0x5000) {
        // The stepwise result stands in for the source, as a whole 0x5000 block.
        from = PrinterDataStepwise(src, sFormat, sSize, db, d5137, &older) ? &older : nullptr;
        // From here on format and size describe older and no longer the caller's block, so the
        // copy and the 0x5002 test below work on the right values.
        sFormat = 0x5000;
        sSize = DRV_PRINTERDATA_SIZE;
      }
      if (from && item_SetAllDefaults(db, nullptr, &work, u"DummyName")) {
        // Only sSize bytes are laid over the defaults, so items added behind the end of a shorter
        // block keep their default.
        std::memcpy(&work, from, sSize);
        // The copy has overwritten the identity fields with the old ones; they must name the
        // current layout, or the block would be converted again next time.
        work.i8203 = WORD(dDriver);
        work.i8204 = WORD(dFormat);
        work.i8202 = WORD(dSize);
        // A 0x5002 block with 0 in item 5158 gets that item's default; a block of another format
        // keeps its 0.
        if (!(sFormat == 0x5002 && work.i5158 == 0) || Reset(db, nullptr, 5158, &work)) {
          std::memcpy(dst, &work, DRV_PRINTERDATA_SIZE);
          result = DEVMODE_CONVERTED;
        }
      }
    }
  }
  if (result == DEVMODE_DEFAULTS) {
    // work may hold a failed conversion, so it is filled again before it is copied.
    if (item_SetAllDefaults(db, nullptr, &work, u"DummyName")) std::memcpy(dst, &work, DRV_PRINTERDATA_SIZE);
    else result = DEVMODE_FAILED;
  }
  return result;
}

// The application escapes 4209-4212: escape mode and capabilities, images
// sent in pieces, the origin mode and the duplex and N-up overrides. Their
// records come from any application: every part is checked against the
// record before it is read.
#include <cstring>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/graphics/gd_Classify.h"
#include "driver/graphics/gd_ColourMath.h"
#include "driver/graphics/gd_Draw.h"
#include "driver/graphics/gd_Escape.h"
#include "driver/graphics/gd_Pdev.h"

namespace {

// Copies bytes instead of casting the pointer, because offsets chosen by the application need not
// be aligned. The caller must have checked that four bytes are there.
DWORD u32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
WORD u16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}

// DDMIDs of the overrides, then 16 and 270 among the saved values.
constexpr WORD kOverrideIds[5] = {295, 264, 294, 321, 296};
// The first five ids keep the order of kOverrideIds. Position i here belongs to saved[i], so
// saving and restoring must walk the same list.
constexpr WORD kSavedIds[7] = {295, 264, 294, 321, 296, 16, 270};

// The capability table (sub-code, escape, minimum version, flags, words).
const AppEscapeEntry kCapabilities[] = {
    {4353, ESC_APPCONTROL, 0x3000000, 0, {15, 65280, 65280}},
    {4354, ESC_APPBITMAP, 0x3000000, 0, {0, 0, 0}},
    {4355, ESC_APPMODE, 0x3010000, 0, {31, 0, 0}},
    {4356, ESC_APPQUERY, 0x3000000, 0xF, {799, 139, 0}},
    {4357, 4213, 0x3000000, 0, {0, 0, 0}},
    {4358, 4215, 0x3000000, 0, {0, 0, 0}},
    {4359, 4215, 0x3000000, 0, {0, 0, 0}},
};

bool capable(DrvPDEV* pdev, WORD subCode) {
  AppEscapeEntry e;
  return app_EscapeCapability(pdev, subCode, &e) == 0;
}

// The read serves to learn the setting's type, which the typed write needs. A setting that cannot
// be read is skipped silently.
void writeSetting(DrvPDEV* pdev, WORD id, SHORT value) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  if (dm_GetValue(id, &pdev->settings, pdev->deviceSettings, &type, &size, &slot) != DM_ST_OK) return;
  dm_SetTypedValue(&pdev->settings, pdev->deviceSettings, id, type, static_cast<LONG>(value));
}

// The transfer sequencer: the id of the part that continues or starts a
// transfer, 0 for a part that does not fit.
WORD transfer(AppEscapeState& a, WORD id, DWORD partOffset, DWORD partLength, DWORD total) {
  // transferId 0 means no transfer is open, so a first part must carry id 0 and offset 0. With a
  // total of 100000, a first part of 65280 bytes returns a new id; the next part must carry that
  // id and offset 65280, and its 34720 bytes complete the transfer. The total is taken from the
  // first part alone.
  if (a.transferId == 0) {
    if (partOffset != 0 || id != 0) return 0;
    // Ids run from 1 to 16383 and then restart at 1, because 0 is the answer for a refused part.
    a.transferCounter = static_cast<WORD>(a.transferCounter >= 16383 ? 1 : a.transferCounter + 1);
    a.transferId = a.transferCounter;
    a.transferTotal = total;
    a.transferReceived = 0;
  } else if (id != a.transferId) {
    // A foreign id abandons the open transfer, so the application has to begin again with id 0.
    a.transferId = 0;
    return 0;
  }
  // A wrong offset refuses this part but leaves the transfer open, so the expected part can still
  // follow.
  if (partOffset != a.transferReceived) return 0;
  const WORD current = a.transferId;
  // The sum is taken in 64 bits, so a huge partLength cannot wrap round and look like a small
  // count.
  const ULONGLONG received = ULONGLONG{a.transferReceived} + partLength;
  if (received < a.transferTotal) {
    a.transferReceived = static_cast<DWORD>(received);
    return current;
  }
  // Reached when the total is met or exceeded. Both close the transfer, but an overshoot answers
  // 0.
  a.transferId = 0;
  return received == a.transferTotal ? current : 0;
}

}  // namespace

void appesc_Init(AppEscapeState* s, DWORD version, DWORD deviceWord, DWORD deviceClass) {
  std::memset(s, 0, sizeof *s);
  s->version = version;
  s->deviceWord = deviceWord;
  s->deviceClass = deviceClass;
  // -1 stands for "no override". Zero cannot serve, since 0 is a value that appesc_Override
  // stores.
  for (SHORT& v : s->overrides) v = -1;
  s->duplexOverride = -1;
}

void appesc_Restore(DrvPDEV* pdev) {
  AppEscapeState& a = pdev->appEscape;
  // The flag makes a second call harmless and keeps saved values from being written before
  // appesc_Apply has filled them.
  if (!a.applied) return;
  for (int i = 0; i < 7; ++i) writeSetting(pdev, kSavedIds[i], a.saved[i]);
  a.applied = 0;
}

void appesc_Apply(DrvPDEV* pdev) {
  // Undoes an earlier apply first. Otherwise the values saved below would be the overrides
  // themselves and the original settings would be lost.
  appesc_Restore(pdev);
  AppEscapeState& a = pdev->appEscape;
  for (int i = 0; i < 7; ++i) a.saved[i] = pdev_GetSetting(pdev, kSavedIds[i]);
  if (a.duplexOverride != -1) writeSetting(pdev, 16, a.duplexOverride);
  for (int i = 0; i < 5; ++i)
    if (a.overrides[i] != -1) writeSetting(pdev, kOverrideIds[i], a.overrides[i]);
  if (a.originMode) writeSetting(pdev, 270, 0);
  a.applied = 1;
}

// Returns 0 and fills *entry when the sub-code is usable, or -1 with *entry untouched. Versions
// outside 0x3000000 to 0x3010000 have no capabilities, and 4355, whose minimum is 0x3010000, needs
// exactly that version.
INT app_EscapeCapability(DrvPDEV* pdev, WORD subCode, AppEscapeEntry* entry) {
  const AppEscapeState& a = pdev->appEscape;
  if (a.version < 0x3000000 || a.version > 0x3010000) return -1;
  for (const AppEscapeEntry& e : kCapabilities) {
    if (e.subCode != subCode || a.version < e.minimumVersion) continue;
    if (subCode == 4354 && pdev_GetSettingLong(pdev, 1333) != 0) return -1;
    if (subCode == 4355 && a.deviceClass == 0) return -1;
    *entry = e;
    // Changes the caller's copy, not the table: flags 0xF become 0x3 when deviceWord is 0.
    if (subCode == 4356 && a.deviceWord == 0) entry->flags &= ~0xCu;
    return 0;
  }
  return -1;
}

INT appesc_Supported(DrvPDEV* pdev, ULONG) { return pdev->appEscape.mode == 1 ? 1 : 0; }

const BYTE* appesc_Item(const BYTE* record, DWORD recordSize, DWORD offset, DWORD size) {
  // Offset 0 means the item is absent. Comparing size with the remaining room avoids a sum that
  // could wrap: in a 100-byte record, offset 90 leaves 10 bytes, so size 20 is refused.
  if (record == nullptr || offset == 0 || offset >= recordSize || size > recordSize - offset) return nullptr;
  return record + offset;
}

// The input is 8 bytes: its own size, a sub-function and an argument. Results are 1 for done, -1
// for no usable output, -2 for an unknown sub-function, -3 for a missing capability and -4 for a
// wrong size. The mode is not checked here, since sub-function 1 is what turns it on.
INT appesc_Control(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  if (in == nullptr || inSize < 8) return -4;
  const BYTE* b = static_cast<const BYTE*>(in);
  if (u32(b) != 8) return -4;
  const WORD sub = u16(b + 4), arg = u16(b + 6);
  AppEscapeState& a = pdev->appEscape;
  switch (sub) {
    case 1: a.mode = 1; return 1;
    case 2: a.mode = 0; return 1;
    case 3: {
      if (out == nullptr) return -1;
      AppEscapeEntry e;
      if (app_EscapeCapability(pdev, arg, &e) != 0) return -3;
      // The record names its size, or the output is exactly that size.
      if (outSize < 18 || (u32(static_cast<const BYTE*>(out)) != 18 && outSize != 18)) return -4;
      // The reply is assembled as bytes, 4 + 2 + 12 = 18, because the words start at offset 6,
      // where a plain struct could insert padding.
      BYTE r[18] = {};
      const DWORD size = 18;
      std::memcpy(r, &size, 4);
      std::memcpy(r + 4, &e.flags, 2);
      std::memcpy(r + 6, e.words, 12);
      std::memcpy(out, r, 18);
      return 1;
    }
    case 25989: {
      if (out == nullptr || outSize < 4) return -1;
      const DWORD v = 0x4D515045u;  // "MQPE", most significant first
      std::memcpy(out, &v, 4);
      return 1;
    }
    default: return -2;
  }
}

// Fills *im from the application's record. destRect, palette and data point into the record
// itself, so they last only as long as it does.
INT app_ParseImage(const BYTE* r, DWORD size, AppImage* im) {
  std::memset(im, 0, sizeof *im);
  if (r == nullptr || size < APP_IMAGE_RECORD_SIZE || u32(r) > size || u32(r) < APP_IMAGE_RECORD_SIZE) return -1;
  // From here the record's own size is the limit, even when the caller's buffer is larger.
  size = u32(r);
  const BYTE* h = appesc_Item(r, size, u32(r + 20), APP_IMAGE_HEADER_SIZE);
  if (h == nullptr) return -1;
  std::memcpy(&im->x, h, 4);
  std::memcpy(&im->y, h + 4, 4);
  im->sourceWidth = u32(h + 8), im->sourceHeight = u32(h + 12);
  im->reserved[0] = u32(h + 16), im->reserved[1] = u32(h + 20);
  im->width = u32(h + 24), im->height = u32(h + 28);
  im->rop = u32(h + 40);
  const DWORD rectOffset = u32(r + 24);
  if (rectOffset != 0) {
    const BYTE* rect = appesc_Item(r, size, rectOffset, 16);
    if (rect == nullptr) return -1;
    im->destRect = rect;
  }
  std::memcpy(&im->rotation, r + 28, 4);
  im->noDraw = u32(r + 32);
  im->dataLength = u32(r + 36);
  im->value = u32(r + 40);
  const BYTE* bm = appesc_Item(r, size, u32(h + 36), APP_BITMAP_HEADER_SIZE);
  if (bm == nullptr) return -1;
  im->kind = u32(bm), im->bmWidth = u32(bm + 4), im->bmHeight = u32(bm + 8);
  im->bitsPerPixel = u16(bm + 12);
  im->colours = u16(bm + 14);
  // A count of 0 or above 255 means a full table of 256 entries, which makes the palette 256 * 4 =
  // 1024 bytes.
  if (im->colours == 0 || im->colours > 255) im->colours = 256;
  if (im->kind == 5 && im->bitsPerPixel == 8) {
    // The palette directly follows the bitmap header. That header was already found inside the
    // record, so this offset cannot wrap.
    im->palette = appesc_Item(r, size, u32(h + 36) + APP_BITMAP_HEADER_SIZE, im->colours * 4);
    if (im->palette == nullptr) return -1;
  }
  // Above 65280 bytes data stays null although the parse succeeds, so null has to be expected by
  // whoever uses it.
  if (im->dataLength <= 65280) {
    im->data = appesc_Item(r, size, u32(h + 32), im->dataLength);
    if (im->data == nullptr && im->dataLength != 0) return -1;
  }
  return 0;
}

INT appesc_Image(DrvPDEV* pdev, ULONG inSize, const void* in) {
  AppImage im;
  if (pdev->appEscape.mode != 1 || !capable(pdev, 4354)) return 0;
  const BYTE* r = static_cast<const BYTE*>(in);
  if (app_ParseImage(r, inSize, &im) != 0) return -4;
  // 0xCC0020 is SRCCOPY. Other raster operations answer 0 here, before a page is started or the
  // transfer state moves.
  if (im.rop != 0xCC0020) return 0;
  if (page_Ensure(pdev) != 0) return -1;
  // Reading the fixed fields directly is allowed because app_ParseImage has checked the minimum
  // record size.
  const WORD id = transfer(pdev->appEscape, u16(r + 4), u32(r + 8), u32(r + 12), u32(r + 16));
  if (id == 0) return -4;
  // Images queued by earlier drawing calls lie under this one.
  if (iq_Flush(pdev, TRUE) != 0) return -1;
  const INT drawn = app_DrawImage(pdev, &im);
  if (drawn != 0) return drawn;
  // The image is not classified: it makes the page colour, and the page's
  // colour count can no longer be known.
  if (!page_ColourDecided(pdev)) page_MarkColour(pdev);
  cu_Stop(&pdev->sheet.detection);
  // The application passes this id back with the next part.
  return id;
}

// Switching the mode on or off is refused with -6 once the document has started. Choosing an
// orientation is possible later too, but needs the mode to be on.
INT appesc_Origin(DrvPDEV* pdev, ULONG inSize, const void* in) {
  AppEscapeState& a = pdev->appEscape;
  if (a.mode != 1 || !capable(pdev, 4355) || in == nullptr || inSize < 2) return 0;
  const bool afterStartDoc = (pdev->ddiFlags & DDI_STARTDOC) != 0;
  switch (u16(static_cast<const BYTE*>(in))) {
    case 4609:
      if (afterStartDoc) return -6;
      a.originMode = 1;
      a.originOrientation = 0;
      return 1;
    case 4610:
      if (afterStartDoc) return -6;
      a.originMode = 0;
      return 1;
    case 4611: case 4612: case 4613: {
      if (!a.originMode) return -6;
      const WORD c = u16(static_cast<const BYTE*>(in));
      // 4611 gives 1, 4612 gives 2 and 4613 goes back to 0.
      a.originOrientation = static_cast<SHORT>(c == 4611 ? 1 : c == 4612 ? 2 : 0);
      return 1;
    }
    default: return -3;
  }
}

// Queries answer from the current settings, while changes are only stored in the escape state and
// reach the settings through appesc_Apply.
INT appesc_Override(DrvPDEV* pdev, ULONG inSize, const void* in, ULONG outSize, void* out) {
  AppEscapeState& a = pdev->appEscape;
  if (a.mode != 1 || !capable(pdev, 4356)) return 0;
  if (in == nullptr || inSize < 8) return -4;
  const BYTE* b = static_cast<const BYTE*>(in);
  if (u32(b) != 8) return -4;
  const WORD op = u16(b + 4), value = u16(b + 6);
  auto answer = [&](DWORD v) {
    if (out == nullptr || outSize < 4) return -1;
    std::memcpy(out, &v, 4);
    return 1;
  };
  switch (op) {
    case 4865:
      switch (pdev_GetSettingLong(pdev, 16)) {
        case 1: return answer(4881);
        case 2: return answer(4882);
        case 3: return answer(4883);
        default: return -1;
      }
    case 4866:
      if (value == 4881) a.duplexOverride = 1;
      else if (value == 4882 || value == 4883) {
        // The two-sided choices need bit 0x1000 of setting 6; 4881 and the reset 4884 do not.
        if ((pdev_GetSettingLong(pdev, 6) & 0x1000) == 0) return -6;
        a.duplexOverride = static_cast<SHORT>(value == 4882 ? 2 : 3);
      } else if (value == 4884) a.duplexOverride = -1;
      else return -5;
      return 1;
    case 4867: {
      // A nonzero setting 321 takes precedence: the answer is 0 whatever setting 295 holds.
      if (pdev_GetSettingLong(pdev, 321) != 0) return answer(0);
      const LONG n = pdev_GetSettingLong(pdev, 295);
      if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16 && n != 32) return -1;
      return answer(static_cast<DWORD>(n));
    }
    case 4868: {
      if (value == 0) {
        for (SHORT& v : a.overrides) v = -1;
        return 1;
      }
      int k = -1;
      // Accepts single bits from 1 to 32. Value 4 gives k = 2 and stores 4 for id 295, 3 for 264,
      // 1 for 294 and 0 for 296; id 321 is left alone.
      for (int i = 0; i < 6; ++i)
        if (value == (1 << i)) k = i;
      if (k < 0) return -5;
      a.overrides[0] = static_cast<SHORT>(value);
      a.overrides[1] = static_cast<SHORT>(k == 0 ? 0 : k == 1 ? 1 : 3);
      a.overrides[2] = 1;
      a.overrides[4] = 0;
      return 1;
    }
    default: return -3;
  }
}

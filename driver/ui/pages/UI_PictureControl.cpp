/*
 * Draws the picture controls of the dialog pages and sets their option icons. On WM_INITDIALOG the
 * handler puts UI_PictureWndProc in front of the statics' own procedure; from then on erasing may
 * save the background, and each painting builds the layers for the control's id, draws them and
 * frees them. A changed setting therefore needs no more than an invalidation. The balance picture
 * also depends on a cache that is loaded when its page becomes active and released when the page
 * is left, applied, reset or destroyed. The saved procedure and the cache list are shared by all
 * dialogs.
 */
#include "driver/ui/pages/UI_PictureControl.h"

#include <cstring>
#include <new>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/clr_ColourAdjust.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_ControlRuntime.h"
#include "driver/ui/pages/UI_PictureBitmaps.h"
#include "driver/ui/pages/UI_PictureDraw.h"
#include "driver/ui/pages/UI_OptionLayers.h"
#include "driver/ui/pages/UI_PictureRecords.h"
#include "driver/ui/pages/UI_PreviewLayers.h"
#include "platform/commctrl.h"
#include "platform/prsht.h"
#include "platform/winpaint.h"
#include "platform/winuser.h"

namespace {

// The class procedure of the subclassed statics: all of them share the
// static class, so the first one saved serves every picture.
WNDPROC g_classProc = nullptr;

constexpr INT kSubclassed[] = {1105, 1186, 1187, 1212, 1217, 1282, 1285, 1310, 1534, 1761, 1762};
// Pictures redrawn on UIM_REFRESH. The subclassed controls not listed here (1105, 1217, 1761,
// 1762) are built without the settings being passed, so a changed setting does not touch them.
constexpr INT kRefreshed[] = {1186, 1187, 1212, 1282, 1285, 1310, 1534};
// These controls are not subclassed: they keep their own painting and are only handed another
// icon.
constexpr INT kOptionIcons[] = {1199, 1205, 1508, 1531};
constexpr INT kBalanceControl = 1282;
constexpr DWORD kBalanceBitmap = 373;

template <size_t N>
bool In(const INT (&ids)[N], INT id) {
  for (INT i : ids)
    if (i == id) return true;
  return false;
}

// Reads a setting as an integer. On a null dm or a failed read it returns false and leaves *v as
// it was.
bool ReadInt(DrvDevmode* dm, DrvPrinterData* pd, DDMID id, INT* v) {
  WORD type = 0;
  INT size = 0;
  DmValueSlot slot = 0;
  if (!dm || dm_GetValue(id, dm, pd, &type, &size, &slot) != DM_ST_OK) return false;
  *v = dm_ValueToInt(type, &slot);
  return true;
}

// ---- Colour-balance cache ------------------------------------------------------
// One per sheet session, from the activation of the page that shows the
// picture to its deactivation.
struct BalanceCache {
  UI_SheetState* session;
  HWND dialog;
  // Points into the locked resource: never written or freed here, and valid only while the module
  // stays loaded.
  const BYTE* resource;     // the resource's own header, colour table and pixels
  DWORD size;
  std::vector<BYTE> copy;   // header and colour table, recoloured before each painting
};
// Loading and freeing move the entries of this vector, so a pointer from FindBalance must not be
// kept across either.
std::vector<BalanceCache>& Balances() {
  static std::vector<BalanceCache> caches;
  return caches;
}
BalanceCache* FindBalance(HWND dialog) {
  UI_SheetState* s = UI_GetState(dialog);
  // With a session, every page of the sheet finds the same cache; the dialog handle is the key
  // only when there is no session.
  for (BalanceCache& c : Balances())
    if (s ? c.session == s : c.dialog == dialog) return &c;
  return nullptr;
}

// Picks the builder for a control id and tells Paint how UI_DrawLayers is to treat the background.
// The three outputs get defaults first, and a case changes only what differs; an unknown id gives
// UI_PIC_BAD_VALUE and nothing is drawn.
WORD BuildFor(HMODULE module, HWND control, HWND dialog, INT id, DrvDevmode* dm, DrvPrinterData* pd,
              UI_PictureLayer** layers, HPALETTE* palette, BOOL* composite, BOOL* background, DWORD* code) {
  *composite = TRUE;
  *background = TRUE;
  *code = UI_BACKGROUND_SNAPSHOT;
  switch (id) {
    case 1105:
    case 1761:
    case 1762: return UI_LoadControlBitmap(module, dialog, id, layers, palette);
    case 1186:
    case 1212:
    case 1534: *code = UI_BACKGROUND_PATTERN; return UI_BuildPreviewLayers(module, module, dialog, id, dm, layers, palette);
    case 1282:
      *composite = FALSE, *background = FALSE;
      return UI_BuildBalancePicture(module, control, dialog, dm, pd, layers, palette);
    case 1285:
      *composite = FALSE, *background = FALSE;
      return UI_LoadColorModePicture(module, control, id, dm, pd, layers, palette);
    case 1217:
      *code = UI_BACKGROUND_FACE;
      return UI_LoadModelPicture(module, control, UI_GetState(dialog), layers, palette);
    case 1187:
    case 1310: return UI_LoadOptionLayers(control, dialog, id, dm, pd, layers, palette);
    default: return UI_PIC_BAD_VALUE;
  }
}

void Paint(HWND control) {
  PAINTSTRUCT ps{};
  // BeginPaint sends any pending WM_ERASEBKGND, so a background snapshot is taken before the
  // picture covers it.
  HDC dc = BeginPaint(control, &ps);
  if (!dc) return;
  HWND dialog = GetParent(control);
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  UI_GetSettings(dialog, &dm, &pd);
  HMODULE module = UI_GetResourceModule();
  UI_PictureLayer* layers = nullptr;
  HPALETTE palette = nullptr;
  BOOL composite = TRUE, background = TRUE;
  DWORD code = 0;
  if (module &&
      BuildFor(module, control, dialog, GetDlgCtrlID(control), dm, pd, &layers, &palette, &composite, &background,
               &code) == UI_PIC_OK) {
    RECT r{};
    GetClientRect(control, &r);
    UI_DrawLayers(module, control, dc, &r, layers, palette, composite, background, code);
  }
  // A builder can fail after it has made the palette, so this runs whether or not anything was
  // drawn. It comes after the drawing because the layers were converted with this palette.
  if (palette) DeleteObject(palette);
  UI_PictureLayersFree(layers);
  EndPaint(control, &ps);
}

// Replaces the saved background of a control that needs one; the other pictures just report the
// background as erased. For 1187 and 1310 the new record's request flag comes from the old record:
// after UI_InvalidatePicture has set requested 0 and stale 1, this erase stores requested 0 and
// stale 0, and the next one stores requested 1.
LRESULT Erase(HWND control) {
  const INT id = GetDlgCtrlID(control);
  INT requested = 0;
  const bool options = id == 1187 || id == 1310;
  UI_PictureRecord* old = UI_FindPictureControl(control);
  if (options && old) requested = old->stale == 0 ? 1 : 0;
  else if (!options && id != 1105 && id != 1761 && id != 1762) return 1;
  // The old record has to go first, since UI_SnapshotPictureBackground does nothing while one
  // exists.
  UI_UnregisterPictureControl(GetParent(control), id);
  UI_SnapshotPictureBackground(control, requested, 0);
  return 1;  // never erased by the class procedure
}

bool IsNotify(UINT message, LPARAM lParam, UINT code) {
  return message == WM_NOTIFY && lParam && reinterpret_cast<const NMHDR*>(lParam)->code == code;
}

}  // namespace

LRESULT CALLBACK UI_PictureWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: Paint(control); return 0;
    case WM_ERASEBKGND: return Erase(control);
    case WM_DESTROY:
      UI_UnregisterPictureControl(GetParent(control), GetDlgCtrlID(control));
      // The cache belongs to the session, so the end of this control releases it even if no page
      // notification came before.
      if (GetDlgCtrlID(control) == kBalanceControl) UI_FreeBalanceBitmap(GetParent(control));
      break;
    default: break;
  }
  // After the cleanup WM_DESTROY still goes on to the class procedure, which has its own work to
  // do.
  return g_classProc ? CallWindowProcW(g_classProc, control, message, wParam, lParam)
                     : DefWindowProcW(control, message, wParam, lParam);
}

// Copies what the control shows on the screen at this moment into a memory bitmap, so it must run
// before the picture is painted. An existing record, or a system before Windows XP, counts as
// success without a copy.
WORD UI_SnapshotPictureBackground(HWND control, INT requested, INT stale) {
  if (!control) return UI_PIC_GDI;
  if (UI_FindPictureControl(control) || !sys_IsWindowsXPOrLater()) return UI_PIC_OK;
  RECT r{};
  GetClientRect(control, &r);
  HDC window = GetWindowDC(control);
  if (!window) return UI_PIC_GDI;
  HDC memory = CreateCompatibleDC(window);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(window, r.right, r.bottom) : nullptr;
  bool ok = bitmap && SelectObject(memory, bitmap) && BitBlt(memory, 0, 0, r.right, r.bottom, window, 0, 0, SRCCOPY);
  ReleaseDC(control, window);
  // On success the record takes over the memory DC with the bitmap still selected in it; otherwise
  // both are released below.
  if (ok && UI_RegisterPictureControl(control, memory, bitmap, requested, stale)) return UI_PIC_OK;
  // The DC goes first, because a bitmap cannot be deleted while it is selected into a DC.
  if (memory) DeleteDC(memory);
  if (bitmap) DeleteObject(bitmap);
  return UI_PIC_GDI;
}

// Has a picture redrawn in one of two ways. With a request pending, the dialog's area under the
// control is invalidated with erasing, so that the background is renewed as well; otherwise only
// the control is repainted, without erasing, and its saved background stays in use.
WORD UI_InvalidatePicture(HWND dialog, INT controlId) {
  HWND control = dialog ? GetDlgItem(dialog, controlId) : nullptr;
  if (!control) return UI_PIC_GDI;
  UI_PictureRecord* record = UI_FindPictureControl(control);
  if (sys_IsWindowsXPOrLater() && record && record->requested == 1) {
    // Clearing the request makes further calls before the repaint take the cheaper path; the stale
    // mark tells Erase that this renewal is under way.
    record->requested = 0;
    record->stale = 1;
    RECT r{};
    GetWindowRect(control, &r);
    // Converts the rectangle from screen to dialog coordinates, treating it as its two corner
    // points.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(dialog, &r, TRUE);
    return UI_PIC_OK;
  }
  InvalidateRect(control, nullptr, FALSE);
  return UI_PIC_OK;
}

// Table handler for one picture or icon control; it returns 0 on every path, whatever it did with
// the message.
INT UI_PictureControlHandler(UI_MsgContext* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const UI_ControlEntry* entry, const void*) {
  HWND dialog = UI_CtxGetHwnd(context);
  if (!dialog || !entry) return 0;
  const INT id = entry->controlId;
  HMODULE module = UI_GetResourceModule();
  if (message == WM_INITDIALOG) {
    if (HWND control = In(kSubclassed, id) ? GetDlgItem(dialog, id) : nullptr) {
      auto previous = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UI_PictureWndProc)));
      // Our own procedure must never be saved here: if a control were subclassed twice,
      // CallWindowProcW would call it again without end.
      if (!g_classProc && previous != &UI_PictureWndProc) g_classProc = previous;
    }
    return 0;
  }
  // Applying releases the cache too; the next PSN_SETACTIVE loads it again.
  if (id == kBalanceControl && (IsNotify(message, lParam, PSN_RESET) || IsNotify(message, lParam, PSN_APPLY) ||
                                IsNotify(message, lParam, PSN_KILLACTIVE))) {
    UI_FreeBalanceBitmap(dialog);
    return 0;
  }
  DrvDevmode* dm = nullptr;
  DrvPrinterData* pd = nullptr;
  if (IsNotify(message, lParam, PSN_SETACTIVE)) {
    if (id == kBalanceControl && !FindBalance(dialog)) UI_LoadBalanceBitmap(module, dialog);
    if (In(kOptionIcons, id) && UI_CtxGetSettings(context, &dm, &pd)) UI_UpdateOptionIcon(module, dialog, dm, pd, id);
    if (id == 1186) UI_InvalidatePicture(dialog, id);
    if (id == 1187 || id == 1310) {
      // Setting the request first makes the invalidation below renew the background, not just the
      // picture.
      if (UI_PictureRecord* r = UI_FindPictureControl(GetDlgItem(dialog, id))) r->requested = 1;
      UI_InvalidatePicture(dialog, id);
    }
    return 0;
  }
  if (message == WM_QUERYNEWPALETTE) {
    UI_InvalidatePicture(dialog, id);
  } else if (message == WM_PALETTECHANGED) {
    // A window must not answer a palette change it caused itself, or the two messages could follow
    // each other endlessly.
    if (reinterpret_cast<HWND>(wParam) != GetDlgItem(dialog, id)) UI_InvalidatePicture(dialog, id);
  } else if (message == UIM_REFRESH) {
    if (In(kRefreshed, id)) UI_InvalidatePicture(dialog, id);
    if (In(kOptionIcons, id) && UI_CtxGetSettings(context, &dm, &pd)) UI_UpdateOptionIcon(module, dialog, dm, pd, id);
  }
  return 0;
}

WORD UI_LoadControlBitmap(HMODULE module, HWND dialog, INT controlId, UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  if (!module || !dialog || !out) return UI_PIC_BAD_VALUE;
  // The dialog answers through the pointer; if it does not handle the message, the index stays at
  // UI_DIALOG_OUTSIDE.
  INT index = UI_DIALOG_OUTSIDE;
  SendMessageW(dialog, UIM_GETDIALOGINDEX, 0, reinterpret_cast<LPARAM>(&index));
  const UI_ControlEntry* table = nullptr;
  INT count = 0;
  if (!UI_GetDialogControls(dialog, index, &table, &count)) return UI_PIC_BAD_VALUE;
  DWORD bitmapId = 0;
  for (INT i = 0; i < count; ++i)
    if (table[i].controlId == controlId && table[i].handlerData) {
      // For these controls the handler data begins with the bitmap id as a DWORD.
      std::memcpy(&bitmapId, table[i].handlerData, sizeof bitmapId);
      break;
    }
  if (!bitmapId) return UI_PIC_BAD_VALUE;
  // Two zeroed entries: one for the bitmap, one as the end mark that UI_PictureLayersFree looks
  // for.
  auto* layers = new (std::nothrow) UI_PictureLayer[2]();
  if (!layers) return UI_PIC_NO_MEMORY;
  const WORD st = UI_LoadBitmapResource(module, dialog, bitmapId, palette, &layers[0].bitmap);
  if (st) {
    delete[] layers;
    return st;
  }
  *out = layers;
  return UI_PIC_OK;
}

WORD UI_BuildPreviewLayers(HMODULE module, HMODULE, HWND dialog, INT, DrvDevmode* dm, UI_PictureLayer** out,
                           HPALETTE* palette) {
  if (out) *out = nullptr;
  UI_PreviewState state;
  // The load result is not tested here but handed on, so UI_BuildPreviewLayersFrom decides what to
  // show after a failure.
  const WORD loaded = UI_LoadPreviewState(dm, dialog, &state);
  DddDatabase* db = UI_GetDriverData(dialog);
  const BOOL modelClass2 = db && ddd_GetModelClass(&db->model) == 2;
  return UI_BuildPreviewLayersFrom(module, dialog, &state, loaded, modelClass2, out, palette);
}

// Chooses the bitmap id for the colour mode picture, or 0 when the combination has none. Example:
// mode 0 with m293 2, m271 8 and m390 4 takes row 1 and column 3 (the place of 4 in kColumns7),
// which gives 939.
DWORD UI_ColorModeBitmap(INT mode, INT m271, INT m390, INT m293) {
  static constexpr INT kColumns7[] = {0, 1, 2, 4, 6, 8, 9};
  // Colour modes 0 and 3 with 293 = 2: rows 1/264, 8/769/776, 257/513, 1032.
  static constexpr DWORD kColour[4][7] = {{900, 909, 926, 940, 947, 925, 1015},
                                          {898, 908, 919, 939, 946, 918, 1014},
                                          {897, 0, 924, 938, 945, 0, 1013},
                                          {899, 910, 948, 941, 933, 920, 0}};
  // Colour mode 2 with 293 = 2: rows 1/257, 8/769, 1032; columns 0-8.
  static constexpr DWORD kTwo[3][6] = {{906, 912, 936, 943, 931, 922},
                                       {905, 911, 935, 942, 932, 921},
                                       {907, 913, 937, 944, 930, 923}};
  // Stays -1 for values without a column, such as 3, 5 or 7.
  INT column = -1;
  for (INT c = 0; c < 7; ++c)
    if (kColumns7[c] == m390) column = c;
  if (mode == 0 || mode == 3) {
    // Any m293 other than 2 decides the picture alone; m271 and m390 then play no part.
    if (m293 != 2) return m293 == 1 ? 895 : m293 == 3 ? 914 : m293 == 4 ? 916 : 0;
    const INT row = m271 == 1 || m271 == 264                  ? 0
                    : m271 == 8 || m271 == 769 || m271 == 776 ? 1
                    : m271 == 257 || m271 == 513              ? 2
                    : m271 == 1032                            ? 3
                                                              : -1;
    return row < 0 || column < 0 ? 0 : kColour[row][column];
  }
  if (mode == 1) {
    if (m271 == 1 || m271 == 264) return 903;
    if (m271 == 8 || m271 == 769 || m271 == 776) return 902;
    if (m271 == 257 || m271 == 513 || m271 == 1025) return 901;
    return 0;
  }
  if (mode == 2) {
    if (m293 != 2) return m293 == 1 ? 896 : m293 == 3 ? 915 : m293 == 4 ? 917 : 0;
    const INT row = m271 == 1 || m271 == 257 ? 0 : m271 == 8 || m271 == 769 ? 1 : m271 == 1032 ? 2 : -1;
    // kTwo has no column for m390 = 9, which is column 6, so it is refused before the lookup. With
    // 8 and m271 1032 the result is kTwo[2][5], 923.
    return row < 0 || column < 0 || column > 5 ? 0 : kTwo[row][column];
  }
  return 0;
}

WORD UI_LoadColorModePicture(HMODULE module, HWND control, INT, DrvDevmode* dm, DrvPrinterData* pd,
                             UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  if (!module || !out) return UI_PIC_BAD_VALUE;
  INT mode = 0, m271 = 0, m390 = 0, m293 = 0;
  // All four settings must be readable, even where the mode ends up ignoring some of them.
  if (!ReadInt(dm, pd, 270, &mode) || !ReadInt(dm, pd, 271, &m271) || !ReadInt(dm, pd, 390, &m390) ||
      !ReadInt(dm, pd, 293, &m293))
    return UI_PIC_SETTING;
  const DWORD bitmap = UI_ColorModeBitmap(mode, m271, m390, m293);
  if (!bitmap) return UI_PIC_GDI;
  auto* layers = new (std::nothrow) UI_PictureLayer[2]();
  if (!layers) return UI_PIC_NO_MEMORY;
  const WORD st = UI_LoadBitmapResource(module, control, bitmap, palette, &layers[0].bitmap);
  if (st) {
    delete[] layers;
    return st;
  }
  *out = layers;
  return UI_PIC_OK;
}

WORD UI_LoadBalanceBitmap(HMODULE module, HWND dialog) {
  if (!module || !dialog) return UI_PIC_BAD_VALUE;
  // Removing an earlier cache first keeps it to one per session, which FindBalance relies on by
  // taking the first match.
  UI_FreeBalanceBitmap(dialog);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kBalanceBitmap), RT_BITMAP);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const BYTE* data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  BITMAPINFOHEADER h{};
  if (!data || size < sizeof h) return UI_PIC_MISSING;
  std::memcpy(&h, data, sizeof h);
  const DWORD colours = h.biClrUsed ? h.biClrUsed : h.biBitCount <= 8 ? 1u << h.biBitCount : 0;
  // The recolouring needs the colour table's 128 entries.
  if (h.biSize != sizeof h || h.biBitCount != 8 || colours < 128 || colours > 256 ||
      size < sizeof h + colours * 4)
    return UI_PIC_MISSING;
  try {
    // Only the header and colour table are copied; the pixels are never changed and are read from
    // the resource.
    BalanceCache c{UI_GetState(dialog), dialog, data, size, std::vector<BYTE>(data, data + sizeof h + colours * 4)};
    Balances().push_back(std::move(c));
  } catch (const std::bad_alloc&) {
    return UI_PIC_NO_MEMORY;
  }
  return UI_PIC_OK;
}

void UI_FreeBalanceBitmap(HWND dialog) {
  auto& all = Balances();
  for (auto it = all.begin(); it != all.end(); ++it)
    if (&*it == FindBalance(dialog)) {
      all.erase(it);
      return;
    }
}

// Recolours the balance picture by changing its colour table, not its pixels. Each call starts
// from the resource's untouched colours and writes the result into the cache's copy, so repeated
// adjustments do not add up. The new table then yields both the palette and the bitmap.
WORD UI_BuildBalancePicture(HMODULE module, HWND control, HWND dialog, DrvDevmode* dm, DrvPrinterData* pd,
                            UI_PictureLayer** out, HPALETTE* palette) {
  if (out) *out = nullptr;
  BalanceCache* cache = FindBalance(dialog);
  if (!module || !out || !palette) return UI_PIC_BAD_VALUE;
  if (!cache) return UI_PIC_MISSING;
  struct Range {
    INT first, last;
    DDMID brightness, saturation, contrast;
  };
  static constexpr Range kOne[] = {{2, 127, 274, 278, 282}};
  // The three ranges cover entries 2 to 127 without a gap (96, 16 and 14 entries), each with its
  // own three settings. Entries 0 and 1 and those from 128 up keep their colours.
  static constexpr Range kThree[] = {{2, 97, 277, 281, 285}, {98, 113, 275, 279, 283}, {114, 127, 276, 280, 284}};
  INT split = 0, mode = 0;
  if (!ReadInt(dm, pd, 1314, &split) || !ReadInt(dm, pd, 270, &mode)) return UI_PIC_SETTING;
  const Range* ranges = split == 1 ? kThree : kOne;
  const INT count = split == 1 ? 3 : 1;
  const BYTE* table = cache->resource + sizeof(BITMAPINFOHEADER);
  BYTE* copy = cache->copy.data() + sizeof(BITMAPINFOHEADER);
  for (INT k = 0; k < count; ++k) {
    const Range& r = ranges[k];
    INT b = 0, s = 0, c = 0;
    if (!ReadInt(dm, pd, r.brightness, &b) || !ReadInt(dm, pd, r.saturation, &s) ||
        !ReadInt(dm, pd, r.contrast, &c))
      return UI_PIC_SETTING;
    // Saturation has no effect in mode 1, where the result is turned to gray below; the setting
    // must still be readable.
    if (mode == 1) s = 0;
    const LONG n = r.last - r.first + 1;
    std::vector<BYTE> in(static_cast<size_t>(n) * 3), res(in.size());
    // Packs the four-byte table entries into three bytes each. Range 98 to 113 starts at byte 392
    // of the table and fills 48 bytes.
    for (LONG i = 0; i < n; ++i) std::memcpy(&in[static_cast<size_t>(i) * 3], table + (r.first + i) * 4, 3);
    ClrMatrix m;
    if (b || s || c) {
      clr_BuildAdjustMatrix(&m, b, s, c);
      clr_ApplyAdjustMatrix(&m, in.data(), res.data(), n);
    } else {
      res = in;
    }
    if (mode == 1) {
      std::vector<BYTE> gray(static_cast<size_t>(n));
      clr_RgbToGray(res.data(), gray.data(), n, 1);
      // The one gray value goes into all three colour bytes.
      for (LONG i = 0; i < n; ++i) std::memset(&res[static_cast<size_t>(i) * 3], gray[static_cast<size_t>(i)], 3);
    }
    // Writes three bytes of every four, leaving the reserved byte of each entry alone.
    for (LONG i = 0; i < n; ++i) std::memcpy(copy + (r.first + i) * 4, &res[static_cast<size_t>(i) * 3], 3);
  }
  const DWORD tableBytes = static_cast<DWORD>(cache->copy.size());
  std::vector<BYTE> dib(cache->copy);
  // The pixels are appended because UI_CreateDibPalette rejects a DIB whose pixels do not fit in
  // its size.
  dib.insert(dib.end(), cache->resource + tableBytes, cache->resource + cache->size);
  HPALETTE made = UI_CreateDibPalette(dib.data(), static_cast<DWORD>(dib.size()));
  if (!made) return UI_PIC_NO_MEMORY;
  // The slot may already hold a palette with other colours; it is replaced, and the caller owns
  // the new one even if a step below fails.
  if (*palette) DeleteObject(*palette);
  *palette = made;
  auto* layers = new (std::nothrow) UI_PictureLayer[2]();
  if (!layers) return UI_PIC_NO_MEMORY;
  // With 256 colours the pixels begin 40 + 256 * 4 = 1064 bytes into the resource.
  layers[0].bitmap = UI_DibToPaletteBitmap(control, reinterpret_cast<const BITMAPINFO*>(cache->copy.data()),
                                           cache->resource + tableBytes, palette);
  if (!layers[0].bitmap) {
    delete[] layers;
    return UI_PIC_GDI;
  }
  *out = layers;
  return UI_PIC_OK;
}

// Picks an icon id from the option values, 0 when there is none. For 1199 and 1205 the position
// selects the row and o437 the variant: position 4 with o437 = 3 gives 996 for 1199 and 372 for
// 1205. The other two ids use only o1291 and o322.
DWORD UI_OptionIconId(INT id, INT position, INT o437, INT o1291, INT o322) {
  struct Row {
    DWORD first1199, second1199, first1205, second1205;
  };
  static constexpr Row kRows[] = {{358, 1000, 363, 368}, {359, 999, 364, 369}, {360, 997, 365, 370},
                                  {359, 999, 364, 369}, {361, 996, 366, 372}, {362, 998, 367, 371},
                                  {362, 998, 367, 371}, {360, 997, 365, 370}, {361, 996, 366, 372}};
  if (id == 1199 || id == 1205) {
    if (position < 0 || position > 8) return 0;
    const Row& r = kRows[position];
    // Value 2 switches 1199 alone, 1 switches 1205 alone and 3 switches both; anything else shows
    // the first variants.
    if (id == 1199) return o437 == 2 || o437 == 3 ? r.second1199 : r.first1199;
    return o437 == 1 || o437 == 3 ? r.second1205 : r.first1205;
  }
  if (id == 1508) return o1291 ? (o322 ? 803 : 804) : (o322 ? 805 : 806);
  // Any nonzero value counts as set: o1291 set and o322 zero gives 808 here and 804 for 1508.
  if (id == 1531) return o1291 ? (o322 ? 802 : 808) : (o322 ? 801 : 807);
  return 0;
}

WORD UI_UpdateOptionIcon(HMODULE module, HWND dialog, DrvDevmode* dm, DrvPrinterData* pd, INT id) {
  INT a = 0, b = 0;
  const bool position = id == 1199 || id == 1205;
  // Which pair of settings is read depends on the control: 267 and 437 for 1199 and 1205,
  // otherwise 1291 and 322. A failed read leaves the present icon in place.
  if (!ReadInt(dm, pd, position ? 267 : 1291, &a) || !ReadInt(dm, pd, position ? 437 : 322, &b))
    return UI_PIC_SETTING;
  const DWORD icon = position ? UI_OptionIconId(id, a, b, 0, 0) : UI_OptionIconId(id, 0, 0, a, b);
  if (!icon) return UI_PIC_BAD_VALUE;
  // A shared icon: the module owns it, so the control may keep showing it
  // (destroying it after the call would leave the control a dead one).
  HICON h = module ? LoadIconW(module, MAKEINTRESOURCEW(icon)) : nullptr;
  if (!h) return UI_PIC_MISSING;
  SendDlgItemMessageW(dialog, id, STM_SETICON, reinterpret_cast<WPARAM>(h), 0);
  return UI_PIC_OK;
}

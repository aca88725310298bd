/*
 * Fills a UI_PreviewState, and single preview values, from the settings as the dialog shows them.
 * The ...From functions work on a UI_PreviewSource, which pairs the settings with a callback for
 * display states; the two functions at the end build such a source from a dialog window and pass
 * it on. A value goes through the display-state check first, then the raw read, then the
 * conversion to the field's width. Defaults are set before the first read, so a skipped setting or
 * an aborted load still leaves usable fields.
 */
#include "driver/ui/pages/UI_PreviewState.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/item_Model.h"
#include "driver/ui/UI_Session.h"
#include "driver/ui/framework/UI_ControlRuntime.h"

namespace {

constexpr WORD kTextType = 6;

// Clears the three outputs before the read, and folds any dm_GetValue result other than DM_ST_OK
// into UI_PVS_READ_FAILED.
WORD ReadRaw(const UI_PreviewSource* s, DDMID id, WORD* type, DmValueSlot* slot, INT* size = nullptr) {
  INT ignored = 0;
  if (!size) size = &ignored;
  *size = 0;
  *type = 0;
  *slot = 0;
  return dm_GetValue(id, s->dm, s->pd, type, size, slot) == DM_ST_OK ? UI_PVS_OK : UI_PVS_READ_FAILED;
}

// Whether the dialog lets the preview read the setting: a setting it holds
// no state for, or shows dimmed (1), hidden (6) or as state 7, keeps its
// default.
bool Readable(const UI_PreviewSource* s, DDMID id) {
  INT state = 0;
  if (!s->displayState || !s->displayState(s->context, id, &state)) return false;
  return state != 1 && state != 6 && state != 7;
}

}  // namespace

WORD UI_ReadPreviewSettingFrom(const UI_PreviewSource* source, DDMID id, INT* value) {
  if (!source || !value) return UI_PVS_NO_SETTINGS;
  if (!source->dm) return UI_PVS_NO_SETTINGS;
  if (!Readable(source, id)) return UI_PVS_NOT_READ;
  WORD type = 0;
  DmValueSlot slot = 0;
  if (ReadRaw(source, id, &type, &slot) != UI_PVS_OK) return UI_PVS_READ_FAILED;
  *value = dm_ValueToInt(type, &slot);
  return UI_PVS_OK;
}

WORD UI_LoadPreviewStateFrom(const UI_PreviewSource* source, UI_PreviewState* out) {
  if (!out) return UI_PVS_NO_SETTINGS;
  std::memset(out, 0, sizeof *out);
  out->orientation = 1;
  out->sheetOrientation = 1;
  out->duplex = 1;
  out->pagesPerSheet = 1;
  out->posterGrid = 0x0202;
  out->option458 = 2;
  if (!source || !source->dm) return UI_PVS_NO_SETTINGS;

  INT v = 0;
  WORD st = UI_PVS_OK;
  // Reads one setting into a field of its width; ends the loading on a
  // failed read or missing settings.
  auto read = [&](DDMID id, auto* field) {
    if (st == UI_PVS_NO_SETTINGS || st == UI_PVS_READ_FAILED) return;
    WORD r = UI_ReadPreviewSettingFrom(source, id, &v);
    // The cast narrows to the field's own type. UI_PVS_NOT_READ changes neither the field nor the
    // status, so a hidden setting does not stop the ones after it.
    if (r == UI_PVS_OK) *field = static_cast<std::remove_pointer_t<decltype(field)>>(v);
    else if (r != UI_PVS_NOT_READ) st = r;
  };

  read(294, &out->sheetRule);
  read(7, &out->orientation);
  DWORD collate = 0;
  bool collateRead = false;
  // Collate cannot go through the lambda because its value is compared, not copied: 1 gives 1, and
  // anything else, such as 2, gives 0.
  if (st == UI_PVS_OK) {
    INT c = 0;
    WORD r = UI_ReadPreviewSettingFrom(source, 18, &c);
    if (r == UI_PVS_OK) collate = c == 1 ? 1 : 0, collateRead = true;
    else if (r != UI_PVS_NOT_READ) st = r;
  }
  if (collateRead) out->collate = collate;
  read(16, &out->duplex);
  // The colour mode skips the display-state check, so it is read even when the dialog dims or
  // hides it.
  if (st == UI_PVS_OK) {
    WORD type = 0;
    DmValueSlot slot = 0;
    if (ReadRaw(source, 270, &type, &slot) != UI_PVS_OK) return UI_PVS_READ_FAILED;
    out->colourMode = static_cast<SHORT>(dm_ValueToInt(type, &slot));
  }
  read(1313, &out->option1313);
  read(295, &out->pagesPerSheet);
  read(264, &out->pageOrder);
  read(321, &out->layout);
  read(296, &out->posterGrid);
  read(1285, &out->option1285);
  if (st == UI_PVS_OK && Readable(source, 297)) {
    WORD type = 0;
    DmValueSlot slot = 0;
    INT size = 0;
    if (ReadRaw(source, 297, &type, &slot, &size) != UI_PVS_OK) return UI_PVS_READ_FAILED;
    // For a text setting the slot holds the address of the characters; any other type leaves the
    // name empty.
    const WCHAR* text = type == kTextType ? reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(slot)) : nullptr;
    // The field may be full without a terminator: never read past its size.
    const size_t capacity = size > 0 ? static_cast<size_t>(size) / sizeof(WCHAR) : 0;
    // Stops at index 254 at the latest, so the last of the 256 characters keeps the zero from the
    // memset above and the name stays terminated.
    for (size_t i = 0; text && i < capacity && i + 1 < sizeof out->stampName / sizeof(WCHAR) && text[i]; ++i)
      out->stampName[i] = text[i];
  }
  read(320, &out->staplePosition);
  read(341, &out->punchPosition);
  read(5154, &out->option5154);
  read(445, &out->option445);
  read(322, &out->option322);
  read(446, &out->option446);
  const bool keeps = out->pagesPerSheet == 1 || out->pagesPerSheet == 4 || out->pagesPerSheet == 16;
  // Needs orientation and pagesPerSheet, so it must follow their reads. With 1, 4 or 16 pages the
  // sheet keeps the page orientation, otherwise it is turned: orientation 1 with 2 pages gives 2,
  // orientation 2 with 2 pages gives 1, orientation 2 with 4 pages gives 2.
  out->sheetOrientation = (out->orientation != 1 && keeps) || (out->orientation == 1 && !keeps) ? 2 : 1;
  read(437, &out->option437);
  read(441, &out->option441);
  read(1328, &out->option1328);
  read(332, &out->banner);
  read(458, &out->option458);
  read(339, &out->option339);
  read(1330, &out->option1330);
  read(448, &out->option448);
  read(449, &out->option449);
  // Ends at the first non-zero value; a setting that is not read leaves 0 and the search goes on
  // to the next id.
  for (DDMID id = 1296; id <= 1301 && st == UI_PVS_OK && out->annotations == 0; ++id)
    read(id, &out->annotations);
  return st;
}

namespace {

BOOL DialogDisplayState(void* context, DDMID id, INT* state) {
  SHORT s = 0;
  if (!UI_GetOptionDisplayState(static_cast<HWND>(context), id, &s, nullptr)) return FALSE;
  *state = s;
  return TRUE;
}

// Only pd comes from the dialog; dm is the caller's, so a preview can be read from settings other
// than the dialog's current ones.
UI_PreviewSource SourceOf(DrvDevmode* dm, HWND dialog) {
  DrvDevmode* current = nullptr;
  DrvPrinterData* pd = nullptr;
  UI_GetSettings(dialog, &current, &pd);
  return UI_PreviewSource{dm, pd, DialogDisplayState, dialog};
}

}  // namespace

WORD UI_ReadPreviewSetting(DrvDevmode* dm, HWND dialog, DDMID id, INT* value) {
  if (!dialog) return UI_PVS_NO_SETTINGS;
  UI_PreviewSource source = SourceOf(dm, dialog);
  return UI_ReadPreviewSettingFrom(&source, id, value);
}

WORD UI_LoadPreviewState(DrvDevmode* dm, HWND dialog, UI_PreviewState* out) {
  UI_PreviewSource source = SourceOf(dm, dialog);
  // Without a dialog a null source is passed on, which still fills *out with the defaults before
  // returning UI_PVS_NO_SETTINGS.
  return UI_LoadPreviewStateFrom(dialog ? &source : nullptr, out);
}

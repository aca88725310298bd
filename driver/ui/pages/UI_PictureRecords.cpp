/*
 * Keeps the background snapshots in one list shared by the functions here, each found by parent
 * dialog and control id. Registering appends without looking for an earlier record; lookup and
 * single removal take the first match.
 */
#include "driver/ui/pages/UI_PictureRecords.h"

#include <list>
#include <new>

#include "platform/winuser.h"

namespace {

struct Entry {
  HWND dialog;
  UI_PictureRecord record;
};

// Pictures live on the sheet's thread only; a list keeps records in place
// while callers hold them.
std::list<Entry>& Records() {
  static std::list<Entry> records;
  return records;
}

// The DC goes first, because a bitmap still selected into it could not be deleted.
void Release(UI_PictureRecord& r) {
  if (r.memoryDc) DeleteDC(r.memoryDc);
  if (r.bitmap) DeleteObject(r.bitmap);
}

}  // namespace

INT UI_RegisterPictureControl(HWND control, HDC memoryDc, HBITMAP bitmap, INT requested, INT stale) {
  if (!control || !memoryDc || !bitmap) return 0;
  try {
    Records().push_back(Entry{GetParent(control), UI_PictureRecord{GetDlgCtrlID(control), memoryDc, bitmap,
                                                                   requested, stale}});
  } catch (const std::bad_alloc&) {
    // Nothing was stored, so the DC and bitmap stay with the caller.
    return 0;
  }
  return 1;
}

UI_PictureRecord* UI_FindPictureControl(HWND control) {
  if (!control) return nullptr;
  const HWND dialog = GetParent(control);
  const INT id = GetDlgCtrlID(control);
  for (Entry& e : Records())
    if (e.dialog == dialog && e.record.controlId == id) return &e.record;
  return nullptr;
}

void UI_UnregisterPictureControl(HWND dialog, INT controlId) {
  auto& list = Records();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->dialog == dialog && it->record.controlId == controlId) {
      Release(it->record);
      list.erase(it);
      return;
    }
}

void UI_UnregisterPictureControls(HWND dialog) {
  auto& list = Records();
  // erase returns the next position, so the iterator is advanced only when nothing was removed.
  for (auto it = list.begin(); it != list.end();)
    if (it->dialog == dialog) Release(it->record), it = list.erase(it);
    else ++it;
}

/*
 * Paints one owner-drawn row in layers: background, mark, icon column, then text. The row's state
 * picks the colours, the style's flags decide how the item data is read and how far the text is
 * indented. The device context's text and background colours are changed for the whole drawing,
 * including the painter's part, and put back at the end.
 */
#include "driver/ui/controls/UI_ListDraw.h"

#include <vector>

#include "driver/ui/controls/UI_Metrics.h"
#include "platform/commctrl.h"

INT UI_DrawListRow(const UI_ListRowStyle* style, DRAWITEMSTRUCT* item, UI_RowPainter painter, void* context) {
  // Item id -1 is sent for an empty control. This return and the next come before any change to
  // the device context.
  if (!style || !item || item->itemID == static_cast<UINT>(-1)) return 0;
  if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT) return 0;
  HDC dc = item->hDC;
  int textColour, backColour;
  // Disabled is tested before selected, so a disabled row never shows the highlight.
  if (item->itemState & ODS_DISABLED) {
    textColour = COLOR_GRAYTEXT;
    backColour = style->combo ? COLOR_BTNFACE : COLOR_WINDOW;
  } else if (item->itemState & ODS_SELECTED) {
    textColour = COLOR_HIGHLIGHTTEXT;
    backColour = COLOR_HIGHLIGHT;
  } else {
    textColour = COLOR_WINDOWTEXT;
    backColour = COLOR_WINDOW;
  }
  const COLORREF oldText = SetTextColor(dc, GetSysColor(textColour));
  const COLORREF oldBack = SetBkColor(dc, GetSysColor(backColour));
  FillRect(dc, &item->rcItem, GetSysColorBrush(backColour));

  const UINT lenMsg = style->combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
  const UINT textMsg = style->combo ? CB_GETLBTEXT : LB_GETTEXT;
  const LRESULT len = SendMessageW(item->hwndItem, lenMsg, item->itemID, 0);
  // The zero-filled extra character ends the text; an error length of -1 leaves an empty text.
  std::vector<WCHAR> text(len > 0 ? static_cast<size_t>(len) + 1 : 1, 0);
  if (len > 0) SendMessageW(item->hwndItem, textMsg, item->itemID, reinterpret_cast<LPARAM>(text.data()));

  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  const bool iconColumn = (style->flags & UI_LIST_ICON_COLUMN) != 0;
  RECT row = item->rcItem;
  const INT iconTop = row.top + (iconColumn ? UI_ScaleY(dc, 6) : 0);
  // Item data 0 means the row has no icon.
  if ((style->flags & UI_LIST_STATE_ICONS) && item->itemData)
    DrawIcon(dc, row.left, iconTop, reinterpret_cast<HICON>(item->itemData));
  if ((style->flags & UI_LIST_CHECK_ICONS) && item->itemData)
    DrawIcon(dc, row.left, row.top, reinterpret_cast<HICON>(item->itemData));
  // There is no test for 0 here, since 0 is the colour black. The square is as high as the text
  // and centred in the row.
  if (style->flags & UI_LIST_COLOUR_ROWS) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(item->itemData));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    const INT side = tm.tmHeight;
    const INT top = (row.top + row.bottom - side) / 2;
    Rectangle(dc, row.left, top, row.left + side, top + side);
    // The old objects go back first, because a pen or brush still selected must not be deleted.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
  }
  if (iconColumn) {
    // Only the icon moves with row; the text position below is taken from rcItem.
    if (style->flags & UI_LIST_STATE_ICONS) row.left += UI_ScaleX(dc, 16);
    row.top += UI_ScaleY(dc, 1);
    if (style->iconId != 0) {
      HICON icon = LoadIconW(style->resources, MAKEINTRESOURCEW(style->iconId));
      if (icon) {
        DrawIcon(dc, row.left, row.top, icon);
        DestroyIcon(icon);
      }
    }
  }
  const bool marked = (style->flags & (UI_LIST_STATE_ICONS | UI_LIST_CHECK_ICONS | UI_LIST_COLOUR_ROWS)) != 0;
  // The indent is 4 units, 20 beside a mark, and 27 more with the icon column, so a marked row
  // there starts at 20 + 27.
  const INT x = item->rcItem.left + UI_ScaleX(dc, marked ? 20 : 4) + (iconColumn ? UI_ScaleX(dc, 27) : 0);
  // A row from 0 to 20 with text 16 high puts the text at y 2.
  const INT y = (item->rcItem.top + item->rcItem.bottom - tm.tmHeight) / 2;
  INT result = 1;
  // The painter runs with the row's colours still set, and its result replaces the 1.
  if (painter) result = painter(context, item, x, y);
  else TextOutW(dc, x, y, text.data(), lstrlenW(text.data()));
  SetTextColor(dc, oldText);
  SetBkColor(dc, oldBack);
  return result;
}

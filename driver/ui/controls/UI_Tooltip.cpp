/*
 * Creates tooltip windows and adds, retexts or moves their tools by message. Each tool call fills
 * a fresh TOOLINFOW, and the tooltip finds a tool by window and id, so later calls must repeat the
 * pair used when adding.
 */
#include "driver/ui/controls/UI_Tooltip.h"

#include "driver/common/ModuleHelpers.h"
#include "platform/commctrl.h"

namespace {

TOOLINFOW Tool(HWND dialog, UINT_PTR id, UINT flags, LPCWSTR text) {
  TOOLINFOW ti{};
  // This size leaves out the last member of newer headers, which tooltips before common controls
  // version 6 would reject.
  ti.cbSize = TTTOOLINFOW_V2_SIZE;
  ti.uFlags = flags;
  ti.hwnd = dialog;
  ti.uId = id;
  ti.hinst = res_GetModule();
  ti.lpszText = const_cast<LPWSTR>(text);
  return ti;
}

}  // namespace

HWND UI_TooltipCreate(HWND dialog, INT maxWidth) {
  HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, dialog, nullptr, res_GetModule(), nullptr);
  // Setting a width is also what allows a tip to have several lines.
  if (tip && maxWidth != 0) SendMessageW(tip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
  return tip;
}

BOOL UI_TooltipAdd(HWND dialog, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text) {
  if (!text) return 0;
  TOOLINFOW ti = Tool(dialog, id, flags, text);
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  return 1;
}

BOOL UI_TooltipSetText(HWND dialog, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text) {
  if (!text) return 0;
  TOOLINFOW ti = Tool(dialog, id, flags, text);
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  return 1;
}

BOOL UI_TooltipSetRect(HWND dialog, HWND tooltip, UINT_PTR id, UINT flags, const RECT* rect) {
  TOOLINFOW ti = Tool(dialog, id, flags, nullptr);
  if (rect) ti.rect = *rect;
  SendMessageW(tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  return 1;
}

// The control classes, registered as global classes when the platform
// library is loaded, as the system has them before a program starts.
#include "windows/controls/control_classes.h"

#include "platform/commctrl.h"

namespace tavo::controls {
namespace {

struct ClassRow {
  const char16_t* name;
  WNDPROC proc;
  UINT style;
};

const ClassRow kClasses[] = {
    {u"Button", ButtonProc, CS_DBLCLKS},
    {u"Edit", EditProc, CS_DBLCLKS},
    {u"ListBox", ListBoxProc, CS_DBLCLKS},
    {u"ComboBox", ComboBoxProc, CS_DBLCLKS},
    {u"Static", StaticProc, 0},
    {u"ScrollBar", ScrollBarProc, CS_DBLCLKS},
    {u"msctls_updown32", UpDownProc, 0},
    {u"msctls_trackbar32", TrackbarProc, 0},
    {u"tooltips_class32", TooltipProc, CS_DBLCLKS},
    {u"SysTreeView32", TreeViewProc, CS_DBLCLKS},
    {u"SysTabControl32", TabControlProc, CS_DBLCLKS},
};

struct Registration {
  Registration() {
    for (const ClassRow& row : kClasses) {
      WNDCLASSW wc{};
      wc.style = row.style | CS_GLOBALCLASS;
      wc.lpfnWndProc = row.proc;
      wc.lpszClassName = reinterpret_cast<LPCWSTR>(row.name);
      RegisterClassW(&wc);
    }
  }
};
const Registration kRegistration;

}  // namespace
}  // namespace tavo::controls

extern "C" {
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  return init != nullptr && init->dwSize == sizeof *init ? TRUE : FALSE;
}
void InitCommonControls() {}
}

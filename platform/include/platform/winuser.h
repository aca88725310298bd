// The window manager as the user interface meets it: window classes and
// window records, messages and their queues, timers, dialogs from templates
// and the resources they come from. There is no screen: windows are records
// in one process-wide table, owned by the thread that made them, and
// everything that happens to them is a message, so that tests drive them
// with the messages a person's gestures would send (tavo_sim_window.h).
#pragma once
#include "platform/wingdi_font.h"
#include "platform/wintypes.h"

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
struct HMENU__;
using HMENU = HMENU__*;
struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HRSRC__;
using HRSRC = HRSRC__*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// Errors the window manager sets.
#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#endif
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_CLASS_HAS_WINDOWS 1412L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_TLW_WITH_WSCHILD 1406L
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#endif
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#define ERROR_INVALID_DWP_HANDLE 1405L
#define ERROR_CONTROL_ID_NOT_FOUND 1421L

// Standard resource types.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYERED 0x00080000L
#define WS_EX_NOINHERITLAYOUT 0x00100000L
#define WS_EX_LAYOUTRTL 0x00400000L

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_3DLOOK 0x0004L
#define DS_FIXEDSYS 0x0008L
#define DS_NOFAILCREATE 0x0010L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Window longs. The DWLP_ slots are the dialog's extra bytes.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_ID GWLP_ID
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
#define DLGWINDOWEXTRA 30

// GetWindow relations.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_BOTTOM (reinterpret_cast<HWND>(1))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(-2))
#define HWND_MESSAGE (reinterpret_cast<HWND>(-3))
#define HWND_BROADCAST (reinterpret_cast<HWND>(0xffff))

#define CW_USEDEFAULT (static_cast<int>(0x80000000))

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_NOTIFYFORMAT 0x0055
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_ENTERIDLE 0x0121
#define WM_CHANGEUISTATE 0x0127
#define WM_UPDATEUISTATE 0x0128
#define WM_QUERYUISTATE 0x0129
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MOUSEWHEEL 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_NEXTDLGCTL 0x0028
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_PRINTCLIENT 0x0318
#define WM_THEMECHANGED 0x031A
#define WM_USER 0x0400
#define WM_APP 0x8000

// Dialog manager messages and WM_GETDLGCODE answers.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
#define DC_HASDEFID 0x534B
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// WM_SIZE, WM_ACTIVATE and WM_SYSCOMMAND codes.
#define SIZE_RESTORED 0
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define SC_CLOSE 0xF060

// PeekMessage options.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

// Virtual keys (the ones dialogs and lists react to).
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70

// Dialog results of the standard buttons (also in wininfo.h for message boxes).
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#endif
#define IDCLOSE 8
#define IDHELP 9

// Owner-drawn controls and item actions.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_COMBOBOXEDIT 0x1000

// Image loading.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_MONOCHROME 0x00000001
#define LR_LOADFROMFILE 0x00000010
#define LR_LOADTRANSPARENT 0x00000020
#define LR_DEFAULTSIZE 0x00000040
#define LR_CREATEDIBSECTION 0x00002000
#define LR_SHARED 0x00008000

// WinHelp commands.
#define HELP_CONTEXT 0x0001
#define HELP_QUIT 0x0002
#define HELP_FINDER 0x000b
#define HELP_CONTEXTPOPUP 0x0008
#define HELP_WM_HELP 0x000c
#define HELP_CONTEXTMENU 0x000a

// Icon ids of the system (LoadIconW with a null module).
#define IDI_APPLICATION MAKEINTRESOURCEW(32512)
#define IDI_HAND MAKEINTRESOURCEW(32513)
#define IDI_QUESTION MAKEINTRESOURCEW(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEW(32515)
#define IDI_ASTERISK MAKEINTRESOURCEW(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

#define MB_SIMPLEBEEP 0xFFFFFFFF

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // tick count when it was queued
  POINT pt;
};
static_assert(sizeof(MSG) == TAVO_PTR_LAYOUT(48, 28));
using LPMSG = MSG*;

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;      // bytes of window longs at offsets 0.. (GetWindowLongPtrW)
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;  // a name, or an atom as MAKEINTRESOURCEW
};
static_assert(sizeof(WNDCLASSW) == TAVO_PTR_LAYOUT(72, 40));

struct WNDCLASSEXW {
  UINT cbSize;  // sizeof(WNDCLASSEXW)
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
static_assert(sizeof(WNDCLASSEXW) == TAVO_PTR_LAYOUT(80, 48));

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_GLOBALCLASS 0x4000

struct CREATESTRUCTW {
  LPVOID lpCreateParams;  // CreateWindowExW's param; a dialog control's extra data
  HINSTANCE hInstance;
  HMENU hMenu;            // a child's id
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
static_assert(sizeof(CREATESTRUCTW) == TAVO_PTR_LAYOUT(80, 48));

// The head of every WM_NOTIFY record.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;  // notification code (negative values as UINT)
};
static_assert(sizeof(NMHDR) == TAVO_PTR_LAYOUT(24, 12));
using LPNMHDR = NMHDR*;

struct DRAWITEMSTRUCT {
  UINT CtlType;  // ODT_*
  UINT CtlID;
  UINT itemID;
  UINT itemAction;  // ODA_*
  UINT itemState;   // ODS_*
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
static_assert(sizeof(DRAWITEMSTRUCT) == TAVO_PTR_LAYOUT(64, 48));

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;  // set by the owner
  ULONG_PTR itemData;
};
static_assert(sizeof(MEASUREITEMSTRUCT) == TAVO_PTR_LAYOUT(32, 24));

struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
};
static_assert(sizeof(HELPINFO) == TAVO_PTR_LAYOUT(40, 28));
#define HELPINFO_WINDOW 0x0001

struct ICONINFO {
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  HBITMAP hbmMask;   // AND mask, 1 bit per pixel; the caller deletes it
  HBITMAP hbmColor;  // colour image (32 bits per pixel here); the caller deletes it
};
static_assert(sizeof(ICONINFO) == TAVO_PTR_LAYOUT(32, 20));

// The fixed head of a dialog template in its two forms. Each is followed by
// the menu, class and title (each 0x0000, 0xFFFF + ordinal, or a NUL-ended
// UTF-16 text), the font when DS_SETFONT is set (DLGTEMPLATE: WORD points +
// face; DLGTEMPLATEEX: WORD points, WORD weight, BYTE italic, BYTE charset,
// face), and then the items, each starting on a DWORD boundary.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;  // number of items
  short x;    // dialog units
  short y;
  short cx;
  short cy;
};
static_assert(sizeof(DLGTEMPLATE) == 18);

struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
};
static_assert(sizeof(DLGITEMTEMPLATE) == 18);

struct DLGTEMPLATEEX_HEAD {
  WORD dlgVer;     // 1
  WORD signature;  // 0xFFFF
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  WORD cDlgItems;
  short x;
  short y;
  short cx;
  short cy;
};
static_assert(sizeof(DLGTEMPLATEEX_HEAD) == 26);

struct DLGITEMTEMPLATEEX_HEAD {
  DWORD helpID;
  DWORD exStyle;
  DWORD style;
  short x;
  short y;
  short cx;
  short cy;
  DWORD id;
};
static_assert(sizeof(DLGITEMTEMPLATEEX_HEAD) == 24);
#pragma pack(pop)
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;

extern "C" {

// Classes. A class name is compared ignoring case; an atom stands for it.
// Taken name: 0 + ERROR_CLASS_ALREADY_EXISTS; null name or procedure:
// ERROR_INVALID_PARAMETER. The standard classes are there from the start
// (the dialog class "#32770"; control classes as their area registers them).
WINAPI_EXPORT ATOM RegisterClassW(const WNDCLASSW* wc);
WINAPI_EXPORT ATOM RegisterClassExW(const WNDCLASSEXW* wc);
WINAPI_EXPORT BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
WINAPI_EXPORT BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc);
// Characters written without the NUL; 0 for an unknown window.
WINAPI_EXPORT int GetClassNameW(HWND window, LPWSTR buffer, int size);

// Windows. CreateWindowExW sends WM_NCCREATE, WM_CREATE (a -1 answer or a
// FALSE WM_NCCREATE destroys it again: null) and, for a child without
// WS_EX_NOPARENTNOTIFY, WM_PARENTNOTIFY to the parent. Unknown class: null +
// ERROR_CANNOT_FIND_WND_CLASS; a WS_CHILD without a parent:
// ERROR_TLW_WITH_WSCHILD; an unknown parent: ERROR_INVALID_WINDOW_HANDLE.
// The window belongs to the calling thread.
WINAPI_EXPORT HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                                   int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                   LPVOID param);
// WM_DESTROY goes to the window, then to its children (parent first, as the
// system does); WM_NCDESTROY goes to the children first, then to the window.
// Owned top-level windows are destroyed before their owner. The handle is
// unknown afterwards (it is never reused).
WINAPI_EXPORT BOOL DestroyWindow(HWND window);
WINAPI_EXPORT BOOL IsWindow(HWND window);
WINAPI_EXPORT BOOL IsChild(HWND parent, HWND window);
WINAPI_EXPORT BOOL IsWindowEnabled(HWND window);
WINAPI_EXPORT BOOL IsWindowVisible(HWND window);
// Previous state: TRUE when it was disabled. Sends WM_ENABLE on a change;
// a disabled window that had the focus loses it.
WINAPI_EXPORT BOOL EnableWindow(HWND window, BOOL enable);
// TRUE when it was visible; sends WM_SHOWWINDOW on a change.
WINAPI_EXPORT BOOL ShowWindow(HWND window, int command);
WINAPI_EXPORT BOOL UpdateWindow(HWND window);
// A child's parent, or a top-level window's owner; null for others.
WINAPI_EXPORT HWND GetParent(HWND window);
WINAPI_EXPORT HWND SetParent(HWND window, HWND newParent);
WINAPI_EXPORT HWND GetAncestor(HWND window, UINT flags);
WINAPI_EXPORT HWND GetWindow(HWND window, UINT relation);
WINAPI_EXPORT HWND GetDesktopWindow();
WINAPI_EXPORT DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Window longs: GWLP_WNDPROC, GWLP_HINSTANCE, GWLP_HWNDPARENT, GWLP_ID,
// GWL_STYLE, GWL_EXSTYLE, GWLP_USERDATA, and offsets 0.. into the class's
// extra bytes (a dialog's DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER). An
// offset past the extra bytes: 0 + ERROR_INVALID_INDEX; an unknown window:
// 0 + ERROR_INVALID_WINDOW_HANDLE. Set returns the previous value and
// leaves the last error alone on success, so callers can tell a previous 0
// from a failure. GWL_STYLE and GWL_EXSTYLE send WM_STYLECHANGED.
WINAPI_EXPORT LONG_PTR GetWindowLongPtrW(HWND window, int index);
WINAPI_EXPORT LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
WINAPI_EXPORT LONG_PTR GetWindowLongPtrA(HWND window, int index);
WINAPI_EXPORT LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
WINAPI_EXPORT LONG GetWindowLongW(HWND window, int index);
WINAPI_EXPORT LONG SetWindowLongW(HWND window, int index, LONG value);

// Text through WM_SETTEXT / WM_GETTEXT to the window's own procedure.
// GetWindowTextW returns characters copied without the NUL.
WINAPI_EXPORT BOOL SetWindowTextW(HWND window, LPCWSTR text);
WINAPI_EXPORT BOOL SetWindowTextA(HWND window, LPCSTR text);
WINAPI_EXPORT int GetWindowTextW(HWND window, LPWSTR buffer, int size);
WINAPI_EXPORT int GetWindowTextA(HWND window, LPSTR buffer, int size);
WINAPI_EXPORT int GetWindowTextLengthW(HWND window);

// Focus belongs to the calling thread. SetFocus sends WM_KILLFOCUS to the
// old and WM_SETFOCUS to the new window and returns the old one; a window of
// another thread or a disabled one: null.
WINAPI_EXPORT HWND SetFocus(HWND window);
WINAPI_EXPORT HWND GetFocus();
WINAPI_EXPORT HWND GetActiveWindow();
WINAPI_EXPORT HWND SetActiveWindow(HWND window);
WINAPI_EXPORT BOOL SetForegroundWindow(HWND window);
WINAPI_EXPORT HWND GetForegroundWindow();

// Rectangles in pixels. A child's rectangle is kept relative to its parent's
// client area, whose origin is on the screen at the sum of its ancestors'
// origins (windows have no frame here: the client area is the window).
WINAPI_EXPORT BOOL GetWindowRect(HWND window, RECT* rect);
WINAPI_EXPORT BOOL GetClientRect(HWND window, RECT* rect);
WINAPI_EXPORT BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
WINAPI_EXPORT BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
WINAPI_EXPORT BOOL ClientToScreen(HWND window, POINT* point);
WINAPI_EXPORT BOOL ScreenToClient(HWND window, POINT* point);
WINAPI_EXPORT int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
WINAPI_EXPORT HWND WindowFromPoint(POINT point);
WINAPI_EXPORT HWND ChildWindowFromPoint(HWND parent, POINT point);
// Dialog units of the dialog's font to pixels: x * cx / 4, y * cy / 8
// (base units of the template's font; the system font's 8 x 16 without).
WINAPI_EXPORT BOOL MapDialogRect(HWND dialog, RECT* rect);
// The system font's base units: low word cx, high word cy.
WINAPI_EXPORT LONG GetDialogBaseUnits();

// Messages. SendMessageW calls the window's procedure at once on its own
// thread; for a window of another thread it waits until that thread takes
// it in GetMessage, PeekMessage, a modal loop or a send of its own, and
// returns what the procedure answered (0 when the window goes away first).
// Unknown or destroyed window: 0 + ERROR_INVALID_WINDOW_HANDLE.
// The A forms turn the texts of WM_SETTEXT / WM_GETTEXT into the system
// code page and back; other messages pass unchanged.
WINAPI_EXPORT LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the message for the window's thread; FALSE + ERROR_INVALID_WINDOW_HANDLE
// for an unknown window. A null window posts to the calling thread.
WINAPI_EXPORT BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT void PostQuitMessage(int exitCode);
// Takes sent messages first (delivering them), then posted ones, then due
// timers (WM_TIMER). GetMessageW waits; it returns 0 for WM_QUIT and -1
// for an unknown window filter.
WINAPI_EXPORT BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
WINAPI_EXPORT BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
WINAPI_EXPORT BOOL WaitMessage();
WINAPI_EXPORT BOOL TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd (or the timer's TIMERPROC).
WINAPI_EXPORT LRESULT DispatchMessageW(const MSG* msg);
// Keyboard navigation of a dialog: Tab / Shift+Tab move the focus among
// WS_TABSTOP controls, Return presses the default button (IDOK), Escape
// IDCANCEL; TRUE when the message was for the dialog and was handled.
WINAPI_EXPORT BOOL IsDialogMessageW(HWND dialog, MSG* msg);
WINAPI_EXPORT LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls a procedure taken from GWLP_WNDPROC (subclassing).
WINAPI_EXPORT LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT BOOL InSendMessage();

// Timers on the tick clock of GetTickCount (the virtual clock when it is on:
// an idle message loop moves it to the next due timer). An id already set on
// the window restarts it. A null window gets a fresh id. 0 on failure.
WINAPI_EXPORT UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
WINAPI_EXPORT BOOL KillTimer(HWND window, UINT_PTR id);

// Dialogs. The template may be DLGTEMPLATE or DLGTEMPLATEEX. Control
// classes given by ordinal are 0x80 Button, 0x81 Edit, 0x82 Static,
// 0x83 ListBox, 0x84 ScrollBar, 0x85 ComboBox. The dialog procedure gets
// WM_SETFONT (when the template names a font) and WM_INITDIALOG with the
// param; a TRUE answer puts the focus on the first WS_TABSTOP control.
// A bad template or a control that cannot be made (without DS_NOFAILCREATE):
// null (modal: -1), with ERROR_INVALID_PARAMETER for a template that is
// truncated or whose counts run past its resource or allocation, or the
// control's error.
WINAPI_EXPORT HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent,
                                              DLGPROC proc, LPARAM param);
WINAPI_EXPORT HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent,
                                              DLGPROC proc, LPARAM param);
WINAPI_EXPORT HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc,
                                      LPARAM param);
// Modal: the owner is disabled while the dialog runs its loop (tests drive
// it with tavo_sim_SetModalDriver or answer it with tavo_sim_QueueDialogResult);
// the result is EndDialog's, -1 when it could not be made.
WINAPI_EXPORT INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW tmpl, HWND parent,
                                              DLGPROC proc, LPARAM param);
WINAPI_EXPORT INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND parent,
                                              DLGPROC proc, LPARAM param);
WINAPI_EXPORT INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc,
                                      LPARAM param);
WINAPI_EXPORT INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc,
                                      LPARAM param);
WINAPI_EXPORT BOOL EndDialog(HWND dialog, INT_PTR result);
// The dialog class's procedure: calls the dialog procedure of DWLP_DLGPROC;
// a TRUE answer returns DWLP_MSGRESULT (for the messages whose answer is
// the procedure's own value, such as WM_CTLCOLOR*, the value itself).
WINAPI_EXPORT LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT HWND GetDlgItem(HWND dialog, int id);
WINAPI_EXPORT int GetDlgCtrlID(HWND window);
WINAPI_EXPORT LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
WINAPI_EXPORT BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
WINAPI_EXPORT BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WINAPI_EXPORT UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size);
WINAPI_EXPORT UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
WINAPI_EXPORT BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
WINAPI_EXPORT UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
// BM_SETCHECK / BM_GETCHECK to the control.
WINAPI_EXPORT BOOL CheckDlgButton(HWND dialog, int id, UINT check);
WINAPI_EXPORT UINT IsDlgButtonChecked(HWND dialog, int id);
WINAPI_EXPORT BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
WINAPI_EXPORT HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
WINAPI_EXPORT HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// Resources of a module: its resource section is the standard .res file
// that the module's build compiled from its resource script (a null
// module is the program). FindResourceExW takes the exact language; the
// other lookups fall back as the system does: the thread's UI language,
// its primary language with the neutral sublanguage, neutral, the user's
// default, English (US), then the first language present. Missing type:
// ERROR_RESOURCE_TYPE_NOT_FOUND; name: ERROR_RESOURCE_NAME_NOT_FOUND;
// language (FindResourceExW): ERROR_RESOURCE_LANG_NOT_FOUND; a module
// without resources: ERROR_RESOURCE_DATA_NOT_FOUND.
WINAPI_EXPORT HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
WINAPI_EXPORT HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
WINAPI_EXPORT HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
// The resource's bytes stay valid while the module is loaded.
WINAPI_EXPORT HGLOBAL LoadResource(HMODULE module, HRSRC resource);
WINAPI_EXPORT LPVOID LockResource(HGLOBAL data);
WINAPI_EXPORT DWORD SizeofResource(HMODULE module, HRSRC resource);
WINAPI_EXPORT BOOL FreeResource(HGLOBAL data);
// Characters copied without the NUL (cut to size - 1); size 0 stores a
// read-only pointer to the text in *buffer and returns its length. A
// missing string: 0 + ERROR_RESOURCE_NAME_NOT_FOUND (its block missing) or
// 0 with the buffer emptied (an empty entry of a present block).
WINAPI_EXPORT int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
WINAPI_EXPORT int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// Bitmaps (RT_BITMAP: a DIB without its file header) become DIB sections;
// icons (RT_GROUP_ICON and its RT_ICON images) the image that fits the
// size asked (0: the system's 32 x 32 with LR_DEFAULTSIZE, else the first).
// LR_SHARED handles are owned by the module and not destroyed.
WINAPI_EXPORT HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags);
WINAPI_EXPORT HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
WINAPI_EXPORT HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
WINAPI_EXPORT BOOL DestroyIcon(HICON icon);
// New bitmaps of the icon's mask and 32-bit colour image.
WINAPI_EXPORT BOOL GetIconInfo(HICON icon, ICONINFO* info);
// The icon's size in pixels (tavo-side helper of the drawing area).
WINAPI_EXPORT BOOL tavo_GetIconSize(HICON icon, SIZE* size);
// The icon's pixels for drawing: size->cx * size->cy values 0xAARRGGBB,
// top row first, alpha 0 where the icon is transparent; valid while the
// icon lives.
WINAPI_EXPORT BOOL tavo_GetIconPixels(HICON icon, SIZE* size, const DWORD** pixels);

// Formats into a buffer of at most 1024 characters (the system's limit):
// %[-][0][width][l|h]{d,i,u,x,X,c,s,S,%}; in the W form %s is a wide text
// and %S a narrow one, in the A form the other way round. Returns the
// characters written without the NUL.
WINAPI_EXPORT int wsprintfA(LPSTR buffer, LPCSTR format, ...);
WINAPI_EXPORT int wsprintfW(LPWSTR buffer, LPCWSTR format, ...);

// Help and sounds are recorded (tavo_sim_window.h), never shown or played.
WINAPI_EXPORT BOOL WinHelpW(HWND window, LPCWSTR helpFile, UINT command, ULONG_PTR data);
WINAPI_EXPORT BOOL MessageBeep(UINT type);
}

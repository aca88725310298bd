// The standard and common controls: their class names, styles, messages,
// notifications and records. Every control is a window procedure over its
// own state; it paints itself (WM_PAINT, WM_PRINTCLIENT) and tells its
// parent what a person did through WM_COMMAND and WM_NOTIFY, as the
// system's controls do. The classes are registered with the window layer
// when the process starts; InitCommonControlsEx only reports success.
#pragma once
#include "platform/wingdi.h"
#include "platform/wintypes.h"
#include "platform/winpaint.h"
#include "platform/winuser.h"

// Mouse key states and keys the controls take that the window layer's
// header does not name.
#ifndef MK_LBUTTON
#define MK_LBUTTON 0x0001
// These depend on the guard for MK_LBUTTON, so a header that defines that name must supply the
// other three as well. They are bits and can be combined.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#endif
#ifndef VK_F4
#define VK_F4 0x73
#endif

// Class names.
#define WC_BUTTONW u"Button"
// The u prefix makes these char16_t strings, with 16-bit units whatever width wchar_t has on the
// platform.
#define WC_EDITW u"Edit"
#define WC_LISTBOXW u"ListBox"
#define WC_COMBOBOXW u"ComboBox"
#define WC_STATICW u"Static"
#define WC_SCROLLBARW u"ScrollBar"
#define UPDOWN_CLASSW u"msctls_updown32"
#define TRACKBAR_CLASSW u"msctls_trackbar32"
#define TOOLTIPS_CLASSW u"tooltips_class32"
#define WC_TREEVIEWW u"SysTreeView32"
#define WC_TABCONTROLW u"SysTabControl32"

// Buttons.
#define BS_PUSHBUTTON 0x00000000L
// The button kinds up to BS_OWNERDRAW are numbers, not bits. BS_AUTORADIOBUTTON (9) contains the
// bit of BS_DEFPUSHBUTTON (1), so compare the masked style for equality instead of testing with &.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
// Cuts the kind out of a style: 0x4003 & 0x0F is 3, an automatic check box that also has
// BS_NOTIFY.
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
// BST_PUSHED and BST_FOCUS are bits that BM_GETSTATE adds to the check state, so mask them off
// before comparing its result with BST_CHECKED.
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7
// Notification codes arrive in the high word of WM_COMMAND's wParam and mean something only
// together with the sender's class: 4 is LBN_SETFOCUS from a list box but CBN_KILLFOCUS from a
// combo box.
#define BN_CLICKED 0
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Edit fields.
#define ES_LEFT 0x0000L
// ES_LEFT is 0 and cannot be tested as a bit; left alignment is the absence of ES_CENTER and
// ES_RIGHT.
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
// Takes start and end positions; 0 and -1 select the whole text.
#define EM_SETSEL 0x00B1
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
// Two names for one message, so a switch cannot have a case for each.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
// Sent before the changed text is drawn, whereas EN_CHANGE follows after.
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

// List boxes.
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
// Includes LBS_SORT, so a string added with LB_ADDSTRING may land anywhere; use the returned
// index, not the order of adding.
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_OKAY 0
// Errors are negative, so keep results signed. LB_GETCURSEL also answers LB_ERR when a
// single-selection list has nothing selected.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
// Puts the string at the given index, or at the end for -1, and does not sort even with LBS_SORT.
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
// For multiple-selection lists; LB_SETCURSEL is the counterpart for single selection.
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
// The length leaves out the terminating null, so a buffer for LB_GETTEXT, which takes no size,
// needs one more character.
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
// Matches the beginning of an item, while LB_FINDSTRINGEXACT wants the whole text. The search
// starts after the given index, so -1 covers the list from its first item.
#define LB_FINDSTRING 0x018F
#define LB_SETTABSTOPS 0x0192
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMRECT 0x0198
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// Combo boxes.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// The three kinds share the low two bits, and 3 is CBS_SIMPLE and CBS_DROPDOWN together. Compare
// style & 3 with the wanted kind.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
// A selection made by this message does not send CBN_SELCHANGE, so code that relies on that
// notification must do its own update.
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
// Index -1 means the selection field instead of a list item.
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_SETMINVISIBLE 0x1701
#define CB_GETMINVISIBLE 0x1702
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
// Tells that the choice in the list was accepted; CBN_SELENDCANCEL tells that it is to be ignored.
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// Static controls.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// The static kinds are numbers in the low five bits, one bit wider than for buttons: SS_ETCHEDHORZ
// (0x10) would be lost under BS_TYPEMASK.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
// Needed for the parent to receive STN_CLICKED.
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_SUNKEN 0x00001000L
#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
// Returns the image that was set before, which the caller may still have to free.
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0

// Scroll bars (the control's own; SB_CTL for the calls below).
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_LINEUP 0
// The horizontal names repeat the vertical values, so one switch on the code serves both
// directions but cannot list both names.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
// Sent when the thumb is released; SB_THUMBTRACK comes repeatedly while it is being dragged.
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_GETRANGE 0x00E3
#define SBM_SETRANGEREDRAW 0x00E6
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Equals 0x17. SIF_DISABLENOSCROLL is left out because it asks for a behaviour and selects no
// field.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

// fMask chooses which fields a call reads or fills, so the others need not be set. With a page
// size the highest position is nMax - nPage + 1: for a range of 0 to 99 and a page of 10 that is
// 90.
struct SCROLLINFO {
  UINT cbSize;  // 28
  UINT fMask;   // SIF_*
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  // The thumb's position during a drag; it is reported when asked for and ignored when setting.
  int nTrackPos;
};
// Seven 4-byte fields without padding, the same in 32-bit and 64-bit processes.
static_assert(sizeof(SCROLLINFO) == 28);

// Up-down controls.
#define UDS_WRAP 0x0001
#define UDS_SETBUDDYINT 0x0002
#define UDS_ALIGNRIGHT 0x0004
#define UDS_ALIGNLEFT 0x0008
#define UDS_AUTOBUDDY 0x0010
#define UDS_ARROWKEYS 0x0020
#define UDS_HORZ 0x0040
#define UDS_NOTHOUSANDS 0x0080
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
// Packs two 16-bit limits into lParam, the maximum in the low word and the minimum in the high
// word. TBM_SETRANGE has them the other way round. UDM_SETRANGE32 takes full integers.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
// Unsigned arithmetic wraps, giving 4294966575, the 32-bit pattern of -721. UDN_DELTAPOS is
// therefore -722 when read as signed.
#define UDN_FIRST (0U - 721U)
#define UDN_DELTAPOS (UDN_FIRST - 1)

// Sent with UDN_DELTAPOS before the position changes; a nonzero answer stops the step. hdr comes
// first, so the NMHDR pointer of WM_NOTIFY can be cast to this record.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;    // the position before the step
  int iDelta;  // the step the person asked for; the receiver may change it
};

// Trackbars.
#define TBS_AUTOTICKS 0x0001
#define TBS_VERT 0x0002
#define TBS_HORZ 0x0000
#define TBS_TOP 0x0004
#define TBS_BOTTOM 0x0000
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
// Numbers from WM_USER up belong to each class: WM_USER + 1 is TBM_GETRANGEMIN here and
// TTM_ACTIVATE for a tooltip. Sent to the wrong kind of window, a message means something else.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
// The minimum is the low word and the maximum the high word, 16 bits each. Larger limits need
// TBM_SETRANGEMIN and TBM_SETRANGEMAX.
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
// A trackbar reports through WM_HSCROLL or WM_VSCROLL, and these codes have the same values as
// their SB_ counterparts.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// Tooltips.
#define TTS_ALWAYSTIP 0x01
#define TTS_NOPREFIX 0x02
#define TTF_IDISHWND 0x0001
#define TTF_CENTERTIP 0x0002
#define TTF_RTLREADING 0x0004
#define TTF_SUBCLASS 0x0010
#define TTF_TRACK 0x0020
#define TTF_ABSOLUTE 0x0080
#define TTF_TRANSPARENT 0x0100
// A marker with the value -1, not an address. Compare lpszText with it before reading any text
// through the pointer.
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
#define TTM_ACTIVATE (WM_USER + 1)
// Setting a width also lets the tip break its text into several lines.
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTM_GETTOOLCOUNT (WM_USER + 13)

// A tool is identified by hwnd and uId together. cbSize tells the receiver how far the caller's
// record reaches.
struct TOOLINFOW {
  UINT cbSize;       // up to lParam: 64 (44 in 32-bit processes); the whole record 72 (48)
  UINT uFlags;       // TTF_*
  HWND hwnd;         // the window holding the tool
  UINT_PTR uId;      // the tool's id, or its window with TTF_IDISHWND
  RECT rect;         // client coordinates of hwnd
  HINSTANCE hinst;   // the module of a text given as a string id
  LPWSTR lpszText;   // text, string id (with hinst) or LPSTR_TEXTCALLBACKW
  LPARAM lParam;
  void* lpReserved;
};
static_assert(sizeof(TOOLINFOW) == TAVO_PTR_LAYOUT(72, 48));
static_assert(offsetof(TOOLINFOW, lpReserved) == TAVO_PTR_LAYOUT(64, 44));
// Version 1 ends before lParam and version 2 includes it. In 64-bit processes that is 56 and 64
// bytes, so lParam must not be touched when cbSize is 56.
#define TTTOOLINFOW_V1_SIZE TAVO_PTR_LAYOUT(56, 40)
#define TTTOOLINFOW_V2_SIZE TAVO_PTR_LAYOUT(64, 44)

// Tree views.
struct HTREEITEM__;
using HTREEITEM = HTREEITEM__*;
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_SHOWSELALWAYS 0x0020
// The TVI_ values are markers, not items. The negative number is widened to pointer size, so its
// upper bits are ones in 64-bit processes too; never dereference them.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))
#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040
#define TVIS_SELECTED 0x0002
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
// Has the bits of both TVE_COLLAPSE and TVE_EXPAND, so test for it by equality, or before testing
// the single bits.
#define TVE_TOGGLE 0x0003
#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_CARET 0x0009
#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVN_FIRST (0U - 400U)
// Sent before the selection moves, and a TRUE answer prevents it; TVN_SELCHANGEDW comes
// afterwards. TVN_ITEMEXPANDINGW and TVN_ITEMEXPANDEDW form the same kind of pair.
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001

// mask names the fields that count, and stateMask the bits of state that count. When text is
// fetched, pszText is the caller's buffer and cchTextMax its room in characters.
struct TVITEMW {
  UINT mask;          // TVIF_*
  HTREEITEM hItem;
  UINT state;         // TVIS_*
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};
// In 64-bit processes 4 bytes of padding follow mask to align hItem, which gives 56; in 32-bit
// ones ten 4-byte fields give 40.
static_assert(sizeof(TVITEMW) == TAVO_PTR_LAYOUT(56, 40));

struct TVINSERTSTRUCTW {
  HTREEITEM hParent;       // TVI_ROOT or an item
  HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST, TVI_SORT or a sibling
  TVITEMW item;            // the extended record's first part
  BYTE extended[TAVO_PTR_LAYOUT(16, 16)];  // TVITEMEXW's further fields, unused
};

// Which of the two items is filled in depends on the notification: a selection change uses both,
// an expansion itemNew. action holds a TVC_ or TVE_ value accordingly.
struct NMTREEVIEWW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};

// Tab controls.
#define TCS_BUTTONS 0x0100
#define TCS_MULTILINE 0x0200
#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
// 0x0008 here, while TVIF_PARAM is 0x0004, so the mask bits of the two controls cannot be
// interchanged.
#define TCIF_PARAM 0x0008
#define TCIF_STATE 0x0010
#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
// Changes the tab without sending TCN_SELCHANGING or TCN_SELCHANGE, so the caller has to switch
// the page shown itself.
#define TCM_SETCURSEL (TCM_FIRST + 12)
// Converts in both directions: wParam TRUE turns a display area into the window rectangle around
// it, FALSE a window rectangle into its display area.
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCN_FIRST (0U - 550U)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Comes before TCN_SELCHANGE, and a TRUE answer keeps the current tab.
#define TCN_SELCHANGING (TCN_FIRST - 2)

struct TCITEMW {
  UINT mask;  // TCIF_*
  DWORD dwState;
  DWORD dwStateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
// The 64-bit size includes 4 bytes of padding before pszText; in 32-bit processes seven 4-byte
// fields make 28.
static_assert(sizeof(TCITEMW) == TAVO_PTR_LAYOUT(40, 28));

#define ICC_WIN95_CLASSES 0x000000FF
#define ICC_STANDARD_CLASSES 0x00004000
struct INITCOMMONCONTROLSEX {
  DWORD dwSize;  // 8
  DWORD dwICC;   // ICC_*
};

extern "C" {
WINAPI_EXPORT BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
WINAPI_EXPORT void InitCommonControls();
// The control's own scroll bar (SB_CTL) through its SBM_* messages; the
// other bars of a window are not kept (0).
WINAPI_EXPORT int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
// A result of 0 is ambiguous: it may be a real position or a bar that is not kept.
WINAPI_EXPORT int GetScrollPos(HWND window, int bar);
WINAPI_EXPORT BOOL SetScrollRange(HWND window, int bar, int minimum, int maximum, BOOL redraw);
WINAPI_EXPORT BOOL GetScrollRange(HWND window, int bar, int* minimum, int* maximum);
// Returns the resulting position, which can differ from info->nPos once it has been limited to the
// range and page.
WINAPI_EXPORT int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
// info goes both ways: the caller fills in cbSize and fMask first, and the fields selected there
// come back.
WINAPI_EXPORT BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);
}

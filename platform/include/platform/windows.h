// Every area of the platform at once, for code that wants the whole system
// interface. Areas add their header here.
#pragma once
#include "platform/wintypes.h"
#include "platform/winerror.h"
#include "platform/winstring.h"
#include "platform/winmem.h"
#include "platform/winload.h"
#include "platform/winhandle.h"
#include "platform/winfile.h"
#include "platform/winsync.h"
#include "platform/wintime.h"
#include "platform/winspool.h"
#if __has_include("platform/winnls.h")
#include "platform/winnls.h"
#endif
#if __has_include("platform/winreg.h")
#include "platform/winreg.h"
#endif
#if __has_include("platform/wininfo.h")
#include "platform/wininfo.h"
#endif
#if __has_include("platform/wingdi_devmode.h")
#include "platform/wingdi_devmode.h"
#endif
#if __has_include("platform/wingdi_logfont.h")
#include "platform/wingdi_logfont.h"
#endif
#if __has_include("platform/wingdi_font.h")
#include "platform/wingdi_font.h"
#endif
#include "platform/winini.h"
#include "platform/winuser.h"
#include "platform/winprocess.h"
#include "platform/shellapi.h"
#include "platform/commdlg.h"
#include "platform/winspool_data.h"

// Trace log of the driver libraries' entry points. Off unless "tavo.cfg" in
// the module directory says Log=0x<hex switch> in section [DEFAULT]:
//   bit 0 tracing on, bit 1 entry and exit lines, bit 31 lines go to the
//   debugger output instead of the file.
// The file is "c:\DEBUG_LOG\WIN2000\DDI_PRNUI_TRACE_LOG.txt" (folders made on
// first use). It is created and written only while tracing is on; links
// planted at its folders or its name are not followed, and what it creates
// is for its owner only.
//
// Process-wide state without a lock; lines of several threads may
// interleave, each line is one write. No trace call changes the outcome of
// the caller: results only say whether a line was written.
#pragma once

#include "platform/wintypes.h"

#define TRC_CONFIG_FILE u"tavo.cfg"
#define TRC_LOG_ROOT u"c:\\DEBUG_LOG"
#define TRC_LOG_SUBDIR u"\\WIN2000"
#define TRC_LOG_FILE u"\\DDI_PRNUI_TRACE_LOG.txt"

#define TRC_ON 0x1u
#define TRC_ENTRY_EXIT 0x2u
#define TRC_TO_DEBUGGER 0x80000000u

// Longest line written, in characters (without the line feed added on write).
#define TRC_MAX_LINE 513

// Reads the switch from the configuration file; TRUE when it is non-zero.
// A missing file or a value that is not "0x" and 1-8 hex digits gives 0.
BOOL trc_ReadConfig();
// Reads the configuration again (a changed switch counts from now on). TRUE.
BOOL trc_ReloadConfig();
// The switch (configuration read on first use).
DWORD trc_GetSwitch();
// Bit 0 of the switch.
BOOL trc_IsEnabled();

// "IN <<" + name when bits 0 and 1 are set. FALSE when the name is longer
// than 508 characters or the line could not be written; TRUE otherwise
// (also when tracing is off). The name is written as it is, never used as a
// format.
BOOL trc_In(LPCWSTR name);
// "OUT>>" + formatted text + line feed when bits 0 and 1 are set (the log
// shows an empty line after each exit line). format follows wvsprintfW:
// %d %u %x %X %lX %08lX %s (wide) %c and %%. FALSE when the line would reach
// 514 characters (text over 507) or was not written.
BOOL trc_Out(LPCWSTR format, ...);
// Formatted text (cut at 524 characters) as one line when tracing is on.
// FALSE for a line of 514 characters or more, or one not written.
BOOL trc_Printf(LPCWSTR format, ...);
// Writes one line (a line feed is added): to the debugger output for a
// negative switch, else appended to the log file in the ANSI code page.
// FALSE for a text of 514 characters or more, or when nothing was written.
BOOL trc_WriteLine(LPCWSTR text);

// Opens the log for a run of lines (nested opens are counted); FALSE when
// tracing is off, goes to the debugger, or the file cannot be opened safely.
BOOL trc_OpenLog();
// Drops one nesting level, or closes the log. FALSE when it was not open.
BOOL trc_CloseLog();
// Opens path for appending: an existing regular file, or a new one for the
// owner only. Never follows a link at path. INVALID_HANDLE_VALUE on failure.
HANDLE trc_OpenAppend(LPCWSTR path);
// Builds the log path once (root folder, subfolder, then fileName), creating
// the folders when missing; FALSE when a folder is missing and cannot be
// made, or is a link.
BOOL trc_BuildLogPath(LPCWSTR fileName);
// Makes sure path is a real folder (created owner-only when missing).
BOOL trc_EnsureDirectory(LPCWSTR path);

// Receiver of the lines meant for the debugger output (negative switch);
// none by default, and those lines are then dropped.
using TrcDebuggerSink = void (*)(LPCWSTR line);
void trc_SetDebuggerSink(TrcDebuggerSink sink);

// The built log path (empty before the first open).
LPCWSTR trc_GetLogPath();
// Forgets the cached switch, path and the failed-open mark, closing the log
// (tests; a process that changes the system root).
void trc_Reset();

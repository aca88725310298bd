// Document events: what the library does around the life of every printer
// DC (DrvDocumentEvent), with one job record per DC. At creation it builds
// the DC's DEVMODE, at the start of the document it reads the job's
// settings back from the graphics driver, completes them with the settings
// that travel outside the DEVMODE and hands them, the document name, the
// device settings, the fax cover texts and the job headers over by private
// escape; at page ends it draws stamps and cover pages (UI_PageStamps.h).
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/esc_Records.h"
#include "platform/wintypes.h"
#include "platform/winuser.h"

#define UI_USER_NAME_CHARS 256

// One per printer DC, zero-filled global memory, in a process-wide list
// (newest first) guarded by one lock; its fields are used only by the
// thread of its DC.
struct UI_DocJob {
  HANDLE printer;                        // key: the handle GDI passes with every event of the DC
  HMODULE self;                          // a counted reference on this library while the DC lives; may be null
  DWORD eventMark;                       // 0 until STARTDOC, then 1
  DWORD faxMode;                         // DRVESC_GETFAXMODE's answer
  DWORD jobState;                        // DRVESC_GETJOBSTATE's answer at STARTDOCPOST
  DWORD warned;                          // 1 once the shared-printer warning was confirmed
  DrvDevmode settings;                   // the job settings
  DrvPrinterData device;                 // the device settings
  WCHAR document[ESC_DOCNAME_CHARS];     // at most 260 characters
  WCHAR user[UI_USER_NAME_CHARS + 1];
  FaxCoverRecord cover;
  BYTE* headers;                         // JobHeaderBlock (GlobalAlloc), or null
  DWORD headersSize;
  DWORD faxListSize;                     // bytes of faxList
  BYTE* faxList;                         // fax destination list (GlobalAlloc), or null
  AppEscapeRecord appState;              // DRVESC_GETNUPFRAME's answer
  UI_DocJob* next;
};

// The export's body: DOCUMENTEVENT_SUCCESS (1), _UNSUPPORTED (0) for the
// events it does not handle, _FAILURE (-1). A null printer fails at once.
INT UI_DocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inSize, PVOID in, ULONG outSize, PVOID out);

// The newest record of the printer handle, or null.
UI_DocJob* UI_FindDocJob(HANDLE printer);
// Frees the record's job-header block and fax list.
void UI_DocJobCleanup(UI_DocJob* job);

// The DC's DEVMODE (CREATEDCPRE, RESETDCPRE) from the application's
// (appDevmode may be null) into *out (GlobalAlloc, freed at the POST
// event): 1568 bytes, or 1578 with a PageMarginRecord behind the short form
// when option 387 is on. -1 on failure; 1 with *out untouched when the
// margins cannot be had.
INT UI_DocEventCreateDC(HANDLE printer, const DEVMODEW* appDevmode, DEVMODEW** out);
// Margins of a paper code in tenths of a millimetre: the user's own (when
// perUser), else the printer's table, else the built-in defaults. 0 when
// one of those was taken, -1 otherwise (the outputs then stay 46).
INT UI_LookupPaperMargin(HANDLE printer, WORD paper, BOOL perUser, WORD* left, WORD* right, WORD* top,
                         WORD* bottom);
// The job's user name into name (room for *length characters; *length
// becomes the name's length): GetUserNameW unless it is "SYSTEM", else the
// machine's DefaultUserName; blank names become "UnknownUser". 1 when a real
// name was found, 0 otherwise.
INT UI_GetJobUserName(LPWSTR name, DWORD* length);
// The settings transfer (STARTDOCPOST, RESETDCPOST): 1, or -1 when an
// escape failed or the job headers could not be written.
INT UI_SendJobSettings(HANDLE printer, HDC dc);

// The print-time prompt's dialog procedure (template 3550, with its
// UI_PromptParams) lives with the sheet's pages, which register it when the
// library loads; without one, a job whose settings ask for the prompt fails
// at STARTDOC rather than printing unasked.
void UI_SetPromptDialogProc(DLGPROC proc);

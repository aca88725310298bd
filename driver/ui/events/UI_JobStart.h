// Work the document events do once per document for the graphics driver:
// the fax cover texts (STARTDOC), the finished PJL job headers (first step
// of the settings transfer) and the model's helper program, started once
// the spooler job exists (STARTDOCPOST).
#pragma once

#include "driver/common/ddd_Access.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/esc_Records.h"
#include "platform/wintypes.h"

// The cover texts of the job into cover (zeroed first). 1 always: fields
// whose sources fail stay empty.
INT UI_ComposeFaxCover(FaxCoverRecord* cover, HANDLE printer, HDC dc, DrvDevmode* settings, DrvPrinterData* device,
                       LPCWSTR document, DddDatabase* db);
// The job-header block into the DC's job record when option 1333 asks for
// one: 1 (built, or none needed or possible), -1 when the header writer
// failed (the record then holds no block).
INT UI_BuildJobHeaders(HANDLE printer, HDC dc);
// Starts the helper program the database names (driver string 14) with the
// job's identifier, locale, tray, printer name and duplex mode. 1, or -1
// when the job's settings or the printer cannot be read; a program that
// does not start is not reported.
INT UI_LaunchHelperProgram(HANDLE printer, HDC dc, LONG jobId);
// The helper's command line into out (capacity characters, terminated),
// each value one argument as the system's command-line rules read it: the
// program and the printer name quoted, so that a blank or a quote in a
// name cannot add an argument. FALSE when it does not fit.
BOOL UI_FormatHelperCommandLine(LPCWSTR program, LPCWSTR jobId, LPCWSTR locale, WORD tray, LPCWSTR printerName,
                                SHORT duplex, LPWSTR out, DWORD capacity);
// Source through the ANSI code page and back into dest (room for limit + 1
// units): characters the code page lacks become its default character; a
// text whose ANSI form needs more than limit + 1 bytes leaves dest empty.
// The ANSI byte count, 0 with nothing written for a limit above 1023.
INT UI_NarrowRoundTrip(LPCWSTR source, LPWSTR dest, INT limit);
// The time field (6 units: at most 5 characters) from the time format of
// the resource file; a format whose text would be longer is cut, never
// written past the field.
void UI_FormatCoverTime(LPCWSTR format, WORD hour, WORD minute, WCHAR field[6]);

// The PDEV's services for the rest of the driver: settings by identifier,
// paper geometry, the job and page controller and the sheet manager.
#pragma once

#include "driver/graphics/gd_Types.h"

// ---- Settings --------------------------------------------------------------------
// The value of a setting of the PDEV's settings record (or its printer-data
// block for identifiers 4097 and above), whatever its width; 0 when it
// cannot be read.
LONG pdev_GetSettingLong(DrvPDEV* pdev, WORD ddmid);
SHORT pdev_GetSetting(DrvPDEV* pdev, WORD ddmid);
// A text setting into out (capacity characters, terminated): its length,
// or -1 (out empty) when it cannot be read or is no text.
INT pdev_GetSettingText(DrvPDEV* pdev, WORD ddmid, WCHAR* out, INT capacity);
// The resolution in dpi (DDMID 20), 600 when the setting gives none.
LONG pdev_Dpi(DrvPDEV* pdev);
BOOL pdev_IsValid(const void* pdev);
DrvPDEV* pdev_FromSurface(SURFOBJ* surface);
// The diagnostic hook: the driver's messages go nowhere but here.
void drv_Diagnostic(LPCSTR text);

// ---- Paper --------------------------------------------------------------------------
LONG units_ToDots(LONG value, LONG dpi);
LONG units_MicronsToDevice(LONG microns);
LONG units_DeviceToMicrons(LONG device);
BOOL pdev_SetupPaper(DrvPDEV* pdev);
// Tenths of a millimetre: paper width, height, printable width, height,
// offsets x, y.
BOOL pdev_PrintableArea(DrvPDEV* pdev, const SHORT* marginTrailer, LONG out[6]);
void pdev_FreePaper(PdevPaperInfo* paper);
// The output paper rebuilt from the database's default paper.
BOOL pdev_OutputPaperFromDefault(DrvPDEV* pdev);
// `to` becomes `from` with its paper record read again from pdev's own
// database (records belong to the database they came from).
void pdev_CopyPaper(DrvPDEV* pdev, const PdevPaperInfo& from, PdevPaperInfo* to);

// ---- Job layout and imposition ---------------------------------------------------------
DWORD job_GetStreamVersion(DrvPDEV* pdev);
// The device's stream version (DDMID 8205 as it stands) is at least v.
BOOL job_StreamVersionAtLeast(DrvPDEV* pdev, DWORD v);
INT job_ReadLayout(DrvPDEV* pdev);
INT page_ReadSetup(DrvPDEV* pdev);
// The logical page's geometry from the document paper; customOut: its
// paper is of the user-defined kind.
void page_ReadPaperGeometry(DrvPDEV* pdev, DrvPaperGeometry* page, INT* customOut);
void page_ReadDevicePaper(DrvPDEV* pdev, DrvPaperGeometry* device);
// The input tray of the page about to start (dmDefaultSource or the tray
// setting, by device feature bit 4).
SHORT page_SelectSource(DrvPDEV* pdev);
// The tray (and the output bin) can take a sheet printed on both sides.
BOOL page_TrayAllowsDuplex(DrvPDEV* pdev, const DrvPaperGeometry* devicePaper, SHORT tray);
// Page-to-sheet matrix of logical page `cell` (0-31) on `side` (0, 1).
// The back side (side 1) is turned half for long-edge duplex.
INT imp_PageMatrixPlain(FLOAT m[6], const DrvPageSetup* setup, INT cell, INT side);
// The same, the back side turned half as the duplex edge and the feed of
// the page's tray and paper ask (imp_FeedRotation; manual duplex on tray 4
// the other way round).
INT imp_PageMatrix(DrvPDEV* pdev, FLOAT m[6], const DrvPageSetup* setup, INT cell, INT side);
// The page's feed flag for tray `tray` and paper `paperCode`: DDMID 1350
// for trays other than 4; for tray 4 the code its tray record lists for the
// paper (1 -> 0, 2 -> 1, any other -> DDMID 438 is not 1); 0 when tray 4
// has no record.
LONG imp_FeedRotation(DrvPDEV* pdev, SHORT tray, SHORT paperCode);
// imp_PageMatrix for the current cell and side.
INT imp_CellMatrix(DrvPDEV* pdev, FLOAT m[6]);
// The rectangle (x0, y0, x1, y1, device dots from the top-left corner) of
// N-up cell `cell` on `side`; the back turned as imp_PageMatrixPlain turns it.
INT imp_CellRect(LONG rect[4], const DrvPageSetup* setup, INT cell, INT side);
// The same on pdev's current side, turned as imp_PageMatrix turns it.
INT imp_CurrentCellRect(DrvPDEV* pdev, LONG rect[4], const DrvPageSetup* setup, INT cell);
// Page-to-sheet matrix of a booklet page in the left (0) or right (1) half
// of the device paper; gutter in dots.
INT imp_BookletHalfMatrix(FLOAT m[6], const DrvPageSetup* setup, INT rightHalf, INT rightBinding, INT oddPage,
                          FLOAT gutter, DWORD bookletArg);

// ---- Job and page controller ------------------------------------------------------------
INT job_LoadSettings(DrvPDEV* pdev, HANDLE printer);
INT job_Begin(DrvPDEV* pdev, LPCWSTR documentName, LPCWSTR secondName);
INT job_SetJobId(DrvPDEV* pdev, DWORD jobId);
INT page_Ensure(DrvPDEV* pdev);
INT page_Open(DrvPDEV* pdev);
INT page_Begin(DrvPDEV* pdev);
INT page_End(DrvPDEV* pdev);
INT job_End(DrvPDEV* pdev);
INT job_Abort(DrvPDEV* pdev);
INT job_Cleanup(DrvPDEV* pdev);
BOOL job_PageBegun(DrvPDEV* pdev);
// The job start with its header, and the job end with its trailer.
INT job_StartWithHeader(DrvPDEV* pdev, INT recipient = 0);
INT job_SendEnd(DrvPDEV* pdev);

// ---- Sheets -------------------------------------------------------------------------------
INT sheet_BeginPage(DrvPDEV* pdev);
INT sheet_EndPage(DrvPDEV* pdev);
INT sheet_End(DrvPDEV* pdev);
INT sheet_Blank(DrvPDEV* pdev, SHORT tray);
INT sheet_FillBackSide(DrvPDEV* pdev, BOOL force);
BOOL sheet_NeedsBlankBack(DrvPDEV* pdev, INT kind);
INT sheet_ResetFilter(DrvPDEV* pdev, BOOL force);

// ---- Job information (per PDEV) ------------------------------------------------------------
INT ji_Create(DrvPDEV* pdev);
void ji_Destroy(DrvPDEV* pdev);
void ji_FillJobFields(DrvPDEV* pdev);
INT ji_AddPage(DrvPDEV* pdev);

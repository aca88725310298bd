// Printer information retrieval: what the printer reports about its trays
// and options (through the language monitor's "LM_" printer data on a
// local bidirectional USB port, through the device-configuration library
// tavoadc elsewhere), turned into values of the driver's settings; and the
// printer's web page or the maker's local utility.
//
// Operations answer 1 / TRUE for success and 0 / FALSE for failure unless
// said otherwise; nothing is left allocated for the caller on failure.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

// One answer turned into a setting.
struct UI_OptionValue {
  WORD option;     // DDMID; 0 = unused slot
  WORD valueType;  // 1, 4: 32-bit; 2, 3: 16-bit; 8: byte; 6: wide string
  DWORD size;      // bytes of the value; strings: with the terminator
  ULONG_PTR value; // numeric value, or LPWSTR (type 6, owned by the set)
};
static_assert(sizeof(UI_OptionValue) == 16 && offsetof(UI_OptionValue, value) == 8);

// A tray as the printer reports it; dimensions in micrometres.
struct UI_ReportedTray {
  DWORD index;         // the printer's tray number, 1-based
  DWORD direction;     // media direction as reported
  LONG feed;           // dimension in the feed direction
  LONG crossFeed;      // dimension across the feed direction
  WCHAR media[256];    // media type name
};

// Records of the device-description database the matching needs.
struct UI_DddPaper {
  WORD code;    // paper code
  WORD width;   // 0.1 mm
  WORD length;  // 0.1 mm
};
struct UI_DddMedia {
  WORD code;
  LPCWSTR name;
};
struct UI_DddTray {
  WORD trayValue;                 // the tray's value in the driver's settings
  WORD minWidth, maxWidth;        // 0.1 mm
  WORD minLength, maxLength;      // 0.1 mm
  const WORD* papers;             // paper codes the tray accepts
  WORD paperCount;
  WORD printerIndex;              // the printer's tray index; 0 = no mapping
};
// One of the 20 user-defined paper sizes, 0.1 mm.
struct UI_CustomPaper {
  WORD code, width, length;
};
static_assert(sizeof(UI_CustomPaper) == 6);

// A condition of a database record over the reported condition values.
struct UI_Condition {
  WORD option;        // the condition value it looks at
  WORD valueType;     // must agree with that value's type
  LPCWSTR constant;   // k as text (decimal, or the text itself for types 1, 6); null = none
  BYTE op;            // 1, 7, 8, 10-12 k = v; 2 k != v; 3 k > v; 4 k >= v; 5 k < v; 6 k <= v
  BYTE connector;     // 2 or: the next ones are alternatives; 3, 4 end a group; others and
};

// -1 on an error (a constant that does not convert, no condition values, no
// value of the option, differing types, operator 0, 9 or above 12); else the
// number of conditions that held in the deciding group (at least 1 when the
// last one looked at held). An empty list gives 1; 0: they do not hold.
INT UI_EvaluateConditions(const UI_Condition* conditions, size_t count, const UI_OptionValue* values,
                          size_t valueCount);

// Paper code of a reported tray of feed x cross-feed micrometres: the
// database paper of that exact size when the tray accepts it, else a custom
// paper within 1 mm, else 275 (within the tray's limits) or 273. width and
// length get the size in 0.1 mm (0 when a dimension is negative).
WORD UI_MatchTrayPaper(const UI_DddTray* tray, LONG feed, LONG crossFeed, const UI_DddPaper* papers,
                       size_t paperCount, const UI_CustomPaper* custom, size_t customCount, WORD* width,
                       WORD* length);
// Media code of a reported name (28 when none matches or a bracket is
// malformed). customName (256 characters) gets the text in brackets of a
// custom type 13-17, empty otherwise.
WORD UI_MatchTrayMedia(LPCWSTR reported, const UI_DddMedia* media, size_t mediaCount, LPWSTR customName);
// Direction setting (1 or 2) of a reported direction.
WORD UI_MatchTrayDirection(DWORD reported, LONG feed, LONG crossFeed, BOOL feedBit31);

// The database side of the tray matching.
struct UI_TrayDatabase {
  const UI_DddPaper* papers;
  size_t paperCount;
  const UI_DddMedia* media;
  size_t mediaCount;
  const UI_DddTray* trays;
  size_t trayCount;
  BOOL feedBit31;  // bit 31 of the feature word (key 26)
};

// Six slots per reported tray into out (6 * trayCount records): the values
// of matched trays packed from the start (paper, width, length, direction,
// media, and the custom media name for options 6401-6405), the rest zero.
// Names are GlobalAlloc'd (UI_OptionValuesFree). FALSE when memory lacks.
BOOL UI_BuildTrayOptions(const UI_ReportedTray* trays, size_t trayCount, const UI_TrayDatabase* db,
                         const UI_CustomPaper* custom, size_t customCount, UI_OptionValue* out);
// Frees the strings of type-6 values (the array stays the caller's).
void UI_OptionValuesFree(UI_OptionValue* values, size_t count);

// "LM_InputTray" of the language monitor: u32 count (-1 unreachable), then
// five records of eight u32.
constexpr DWORD UI_LM_INPUT_TRAY_BYTES = 164;
struct UI_LmTrayRecord {
  DWORD index;           // 1-based
  DWORD capacityClass;   // 3: 250 sheets, 4: 500 sheets
  DWORD capacityVariant; // 1: the large 250-sheet tray
  DWORD mediaType;       // monitor's media code
  DWORD unused;
  DWORD feed;            // 0.1 mm
  DWORD crossFeed;       // 0.1 mm
  DWORD direction;
};
static_assert(sizeof(UI_LmTrayRecord) == 32);
// The monitor's media code as the attribute "InputTrayMediaType" names it
// ("Anything" for an unknown code).
LPCWSTR UI_LmMediaName(DWORD code);
// Reads "LM_InputTray" of the printer: a size query, then a read that must
// give exactly that size, with a count other than -1 and at most five.
BOOL UI_ReadLmInputTray(HANDLE printer, LONG* count, UI_LmTrayRecord records[5]);

// Query kinds of UI_AdcQueryTray.
enum : INT { UI_QUERY_BOOLEAN = 1, UI_QUERY_INTEGER = 4, UI_QUERY_UINTEGER = 5, UI_QUERY_STRING = 6 };
// One attribute of the printer. With a printer handle it is asked of the
// language monitor, else of the tavoadc device session `device`. out: a
// 2-byte Boolean, a 4-byte number, or 256 characters of text.
BOOL UI_AdcQueryTray(INT kind, HANDLE printer, void* device, LPCWSTR attribute, WORD element, void* out);
// The printer's trays through UI_AdcQueryTray ("NumberOfInputTray" and the
// per-tray attributes); *trays is GlobalAlloc'd (GlobalFree), null for none.
BOOL UI_ReadReportedTrays(HANDLE printer, void* device, UI_ReportedTray** trays, DWORD* count);

// The printer's port is a local USB port with bidirectional support.
BOOL UI_IsLocalBidiUsbPort(HANDLE printer);

// The web page of a printer at `address`: "http://" + host + "/" for a host
// name or a dotted IPv4 address, optionally with a port, or an IPv6
// address (in brackets); an http or https URL keeps its scheme and port and
// may end in "/". Anything else (other schemes, user parts, paths, queries,
// spaces, quotes, control characters, percent signs) is refused. FALSE when refused or when
// it does not fit `capacity` characters.
BOOL UI_BuildPrinterUrl(LPCWSTR address, LPWSTR url, DWORD capacity);
// Opens the web page at `address` with ShellExecuteW ("open", SW_SHOW);
// TRUE when the shell answers above 32. Refused addresses open nothing.
BOOL UI_OpenWebPageAt(HWND owner, LPCWSTR address);

// The command line of the local utility: the program in quotes, " /L:" and
// the printer name in quotes. FALSE when either holds a quote or a control
// character, or the line does not fit.
BOOL UI_BuildUtilityCommandLine(LPCWSTR program, LPCWSTR printerName, LPWSTR line, DWORD capacity);
// Starts the maker's utility for the printer when it supports the model
// (resource strings 9400-9402 name its registry key and value).
BOOL UI_LaunchLocalUtility(HANDLE printer, LPCWSTR modelName);

// Binding to the device-configuration library, one call per export, each
// loading the library afresh and freeing it after the call. The path is
// kept for the process: the first call stores it (at most 259 characters),
// later calls succeed only with the same path.
BOOL UI_AdcSetLibraryPath(LPCSTR path);
// Null when the library or its export is missing.
void* UI_AdcOpenDevice(LPCSTR portAddressLibrary, LPCSTR discoveryLibrary);
// The export's result (0 success); 1 when the library or export is missing.
LONG UI_AdcCloseDevice(void* device);
LONG UI_AdcSelectDevice(void* device, HWND owner, LPCSTR port, LPCSTR model, LPCSTR key37);
LONG UI_AdcSetAttribute(void* device, LPCSTR name, const void* value);
LONG UI_AdcGetBoolean(void* device, LPCSTR name, WORD element, void* out);
LONG UI_AdcGetInteger(void* device, LPCSTR name, WORD element, void* out);
LONG UI_AdcGetUInteger(void* device, LPCSTR name, WORD element, void* out);
LONG UI_AdcGetString(void* device, LPCSTR name, WORD element, LPSTR out);

// ---- Device sessions of the configuration library --------------------------

struct DddDatabase;
struct UI_MsgContext;

// Six ANSI texts that configure one device session.
struct UI_AdcConfig {
  LPSTR port;            // the printer's port name
  LPSTR model;           // setting 259
  LPSTR libraryPath;     // this library's folder + driver string 6
  LPSTR portAddressLib;  // driver string 7
  LPSTR discoveryLib;    // driver string 8
  LPSTR key37;           // database key 37, element 0
};
// All six made (GlobalAlloc), or null.
UI_AdcConfig* UI_AdcConfigCreate(DddDatabase* db, LPCWSTR port, LPCWSTR model);
void UI_AdcConfigFree(UI_AdcConfig* config);
// A device session in mode 1 (read the configuration) or 2 (find the
// address, trying `address` first when given), the printer selected; null
// on any failure, the device closed.
void* UI_AdcOpen(HWND dialog, const UI_AdcConfig* config, WORD mode, LPCWSTR address);
// The printer's network address through a mode-2 session (GlobalFree), or null.
LPWSTR UI_QueryNetworkAddress(HWND dialog, const UI_AdcConfig* config, LPCWSTR knownAddress);
// The web-page action of the device tab: the local utility for a printer
// on a bidirectional USB port, else the printer's web page at the address
// the configuration library finds. 1 when something was opened.
INT UI_OpenPrinterWebPage(UI_MsgContext* context);

// ---- The printer's configuration ----------------------------------------------

// What the printer reported, as settings. Owned strings of type-6 values
// are freed with the record (UI_DevInfoFree).
struct UI_DevInfo {
  UI_OptionValue* address;     // 8209; null on the monitor path
  UI_OptionValue* community;   // 8212; null unless the database's feature bit 48
  WORD conditionCount;
  UI_OptionValue* conditions;  // answers marked as condition inputs
  WORD trayCount;
  UI_OptionValue* trays;       // six slots per reported tray, packed from the start
  WORD settingCount;
  UI_OptionValue* settings;    // the other answers
};

// Asks the printer (its language monitor on a bidirectional USB port, else
// the configuration library) for the attributes the database's records
// name and for its trays. 1 and a new record into *info, or 0 with nothing
// allocated; the session is closed on every path.
BOOL UI_QueryDeviceInfo(HWND dialog, DddDatabase* db, LPCWSTR port, LPCWSTR model, WORD customCount,
                        const UI_CustomPaper* customs, UI_DevInfo** info);
void UI_DevInfoFree(UI_DevInfo* info);

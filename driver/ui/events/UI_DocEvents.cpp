// Document events and the per-DC job records.
#include "driver/ui/events/UI_DocEvents.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/TextEncoder.h"
#include "driver/common/TraceLog.h"
#include "driver/common/cfl_Messages.h"
#include "driver/common/ddd_Reader.h"
#include "driver/common/devmode_Convert.h"
#include "driver/common/dm_SettingsAccess.h"
#include "driver/common/fax_TempFiles.h"
#include "driver/common/forms_PrinterData.h"
#include "driver/common/item_Defaults.h"
#include "driver/common/pm_PaperMargins.h"
#include "driver/common/ureg_UserStore.h"
#include "driver/common/usi_UserSettingInfo.h"
#include "driver/ui/UI_OutOfDevmode.h"
#include "driver/ui/events/UI_JobStart.h"
#include "driver/ui/events/UI_PageStamps.h"
#include "driver/ui/events/UI_PrivateEscapes.h"
#include "driver/ui/pages/UI_PromptDialog.h"
#include "platform/winerror.h"
#include "platform/wingdi_print.h"
#include "platform/wininfo.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"
#include "platform/winstring.h"
#include "platform/winsync.h"

namespace {

// Answers the document events of a printer and keeps a job record for each DC in a shared, locked
// list, looked up by printer handle. Creating a DC builds its DEVMODE and adds a record; the start
// of a document fills that record, may show a prompt and writes the settings back to the DC. The
// event after the start may warn about a shared printer, then starts the helper program and sends
// the collected settings on through escapes. Page starts send paper and margins, page and document
// ends draw stamps, and deleting the DC drops the record. Answers are 1 to go on and -1 to stop.
constexpr DDMID kMarginsOption = 387;
constexpr DDMID kPaperOption = 8;
constexpr DDMID kDriverExtraOption = 5;
constexpr DDMID kUserMarginsOption = 463;
constexpr DDMID kAccountModeOption = 5163;
constexpr DDMID kAdminPromptOption = 5164;
constexpr DDMID kUserPromptOption = 5165;
constexpr DDMID kFaxPromptOption = 381;
constexpr DDMID kSharedWarningOption = 336;
constexpr DDMID kDeviceNameOption = 1;
constexpr UINT kSharedWarningText = 3;
constexpr WORD kUserMarginPathKey = 30;
constexpr WORD kFeatureWordKey = 26;
constexpr DWORD kRegionalUnitsFeature = 0x400000;

// Made at the first use and gone with the library: no thread is inside
// the library by the time it is unloaded, while a DC's events may run on
// any thread as long as it is loaded.
struct ListLock {
  CRITICAL_SECTION section;
  ListLock() { InitializeCriticalSection(&section); }
  ~ListLock() { DeleteCriticalSection(&section); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};
CRITICAL_SECTION* listLock() {
  // Initialization of a local static is thread-safe, so two threads arriving first together cannot
  // set up the section twice.
  static ListLock lock;
  return &lock.section;
}
// Head of a singly linked list, newest record first. It is read and changed only under a ListHold.
UI_DocJob* g_jobs = nullptr;

// While this is null, a prompt that the settings ask for counts as cancelled, and the start of the
// document answers -1.
DLGPROC g_promptProc = nullptr;

// Holds the lock for its scope. It protects the links of the list, not the contents of a record,
// which are used after the lock is released.
struct ListHold {
  ListHold() { EnterCriticalSection(listLock()); }
  ~ListHold() { LeaveCriticalSection(listLock()); }
  ListHold(const ListHold&) = delete;
  ListHold& operator=(const ListHold&) = delete;
};

// Closes the database on every way out of a scope. db is null when the open failed.
struct DbHold {
  DddDatabase* db;
  explicit DbHold(HANDLE printer) : db(ddd_Open(printer)) {}
  ~DbHold() {
    if (db) ddd_Close(db);
  }
  DbHold(const DbHold&) = delete;
  DbHold& operator=(const DbHold&) = delete;
};

// GPTR zero-fills the memory and no constructor runs, so T must be valid as all zeros. The result
// is null when memory runs out and is released with GlobalFree.
template <typename T>
T* globalNew() {
  return static_cast<T*>(GlobalAlloc(GPTR, sizeof(T)));
}

LONG option(DrvDevmode* dm, DrvPrinterData* pd, DDMID id) { return dm_GetEffectiveValue(dm, pd, id); }

// A DEVMODE's bytes as the application gives them.
DWORD devmodeBytes(const DEVMODEW* dm) { return dm ? DWORD{dm->dmSize} + dm->dmDriverExtra : 0; }

UI_DocJob* createJob(HANDLE printer) {
  auto* job = globalNew<UI_DocJob>();
  if (!job) return nullptr;
  job->printer = printer;
  // The record holds the library while the DC lives.
  WCHAR self[MAX_PATH];
  HMODULE module = sys_GetModuleHandle();
  // Loading the library by its own path adds one reference, which destroyJob gives back. If that
  // fails, self stays null and the record is used all the same.
  if (module && GetModuleFileNameW(module, self, MAX_PATH) > 0) job->self = LoadLibraryW(self);
  // The lock is taken only now, so the library loader is not called while the list is held.
  ListHold hold;
  job->next = g_jobs;
  g_jobs = job;
  return job;
}

// Unlinks the record under the lock but frees it outside. The module handle is copied first,
// because the record is gone by the time the library reference is released.
void destroyJob(HANDLE printer) {
  UI_DocJob* found = nullptr;
  {
    ListHold hold;
    // Walking the address of each link lets the head be unlinked like any other record. Only the
    // first match goes, which is the newest one for that handle.
    for (UI_DocJob** at = &g_jobs; *at; at = &(*at)->next) {
      if ((*at)->printer == printer) {
        found = *at;
        *at = found->next;
        break;
      }
    }
  }
  if (!found) return;
  UI_DocJobCleanup(found);
  HMODULE self = found->self;
  GlobalFree(found);
  if (self) FreeLibrary(self);
}

// The print-time prompt: 1 shown and accepted, or not asked for; -1
// cancelled or not possible.
INT showPrintTimePrompt(UI_DocJob* job, DddDatabase* db) {
  DrvDevmode* dm = &job->settings;
  DrvPrinterData* pd = &job->device;
  // One of two options decides whether to ask: a non-zero account mode picks 5165, zero picks
  // 5164. Only the value 1 in the chosen option brings up the prompt.
  const DDMID governing = option(dm, pd, kAccountModeOption) != 0 ? kUserPromptOption : kAdminPromptOption;
  if (option(dm, pd, governing) != 1) return 1;
  // The dialog works on a copy of the DEVMODE, so a cancel leaves the job's settings as they were.
  // The device block is passed itself, not as a copy.
  DrvDevmode* copy = devmode_Alloc(0);
  if (!copy) return -1;
  std::memcpy(copy, dm, sizeof *copy);
  UI_PromptParams params{job->printer, copy, pd, db,
                         job->faxMode != 0 && option(dm, pd, kFaxPromptOption) == 1 ? 1 : 0,
                         governing == kAdminPromptOption ? 1 : 0};
  INT result = -1;
  if (g_promptProc) {
    const INT_PTR answer = DialogBoxParamW(res_GetModule(), MAKEINTRESOURCEW(3550), GetActiveWindow(),
                                           g_promptProc, reinterpret_cast<LPARAM>(&params));
    // DialogBoxParamW gives 0 or -1 when it cannot show the dialog, so only a positive answer
    // counts as accepted.
    if (answer > 0) {
      std::memcpy(dm, copy, sizeof *dm);
      UserSettingInfo info{};
      if (usi_FromPrinterData(job->printer, pd, &info)) ureg_SaveUserSettingInfo(job->printer, &info, 0);
      result = 1;
    }
  }
  GlobalFree(copy);
  return result;
}

// Resets the record, since one DC can print several documents, then collects everything the later
// events rely on. Failures up to the fax mode query return at once; later ones only turn the
// answer to -1.
INT startDoc(HANDLE printer, HDC dc, PVOID in) {
  if (!dc) return -1;
  UI_DocJob* job = UI_FindDocJob(printer);
  if (!job) return -1;
  // Frees the headers and fax list left by an earlier document before the rest is reset.
  UI_DocJobCleanup(job);
  job->faxMode = job->jobState = job->warned = 0;
  std::memset(job->document, 0, sizeof job->document);
  std::memset(job->user, 0, sizeof job->user);
  job->cover.present = 0;
  job->faxListSize = 0;
  job->appState = AppEscapeRecord{};
  // Marks that a document has begun. While it is 0, UI_SendJobSettings sends nothing and the
  // shared printer check refuses to go on.
  job->eventMark = 1;

  if (UI_EscapeU32(dc, DRVESC_SETDOCEVENTMODE, job->eventMark) <= 0) return -1;
  if (UI_GetJobDevmode(dc, &job->settings) <= 0) return -1;
  const DOCINFOW* info = nullptr;
  // The input is the address of a DOCINFOW pointer, not the structure itself, so the pointer is
  // copied out first.
  if (in) std::memcpy(&info, in, sizeof info);
  // A longer name is cut to ESC_DOCNAME_CHARS - 1 characters and terminated. The array was zeroed
  // above because it is later sent at its full size.
  if (info && info->lpszDocName) lstrcpynW(job->document, info->lpszDocName, ESC_DOCNAME_CHARS);

  DbHold db(printer);
  if (!db.db || !prndata_Load(printer, &job->device, db.db)) return -1;
  DWORD length = UI_USER_NAME_CHARS + 1;
  if (!UI_GetJobUserName(job->user, &length)) return -1;
  if (UI_Escape(dc, DRVESC_GETNUPFRAME, 0, nullptr, sizeof job->appState, &job->appState) <= 0) return -1;
  fax_InitTempFileKey(&db.db->model);
  fax_PurgeAllTempFiles();
  // Only the extension comes from the out-of-DEVMODE block here; the file
  // option 374 names is opened only when it is one of the library's own.
  UI_LoadJobExtension(printer, &job->settings, &job->device);
  // Has to come before the prompt, which looks at faxMode to decide whether to offer its fax part.
  if (UI_QueryU32(dc, DRVESC_GETFAXMODE, &job->faxMode) <= 0) return -1;
  INT result = 1;
  // A cancel does not return here: the settings are still written to the DC and the cover is still
  // composed, and -1 is answered at the end.
  if (showPrintTimePrompt(job, db.db) == -1) result = -1;
  if (UI_SetJobDevmode(dc, &job->settings) <= 0) result = -1;
  UI_ComposeFaxCover(&job->cover, printer, dc, &job->settings, &job->device, job->document, db.db);
  return result;
}

// 1 to go on, -1 (no record, a failed escape or the user's Cancel).
INT checkSharedPrinterWarning(HANDLE printer, HDC dc) {
  UI_DocJob* job = UI_FindDocJob(printer);
  if (!job || job->eventMark == 0) return -1;
  if (UI_QueryU32(dc, DRVESC_GETJOBSTATE, &job->jobState) <= 0) return -1;
  if (job->jobState == 0) return 1;
  if (option(&job->settings, &job->device, kSharedWarningOption) != 1) return 1;
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2));
  // If the printer cannot be queried, the job goes on without a warning.
  if (!info) return 1;
  const DWORD both = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
  // Both bits must be set. A printer shared from this machine has only SHARED (0x8), and 0x8 is
  // not 0x18, so no warning appears.
  const bool shared = (info->Attributes & both) == both;
  GlobalFree(info);
  if (!shared) return 1;
  WCHAR text[261] = {};
  res_LoadString(kSharedWarningText, text, 261);
  const auto* caption = reinterpret_cast<LPCWSTR>(dm_GetTypedValue(&job->settings, &job->device, kDeviceNameOption, 6));
  UINT type = MB_OKCANCEL | MB_ICONWARNING;
  if (sys_IsRtlLanguage()) type |= MB_RTLREADING | MB_RIGHT;
  const int answer = MessageBoxW(GetActiveWindow(), text, caption ? caption : u"", type);
  // Set whatever the user answers. UI_SendJobSettings later passes it on as a job option.
  job->warned = 1;
  // Only Cancel stops the job; a message box that could not be shown returns 0 and counts as going
  // on.
  return answer == IDCANCEL ? -1 : 1;
}

INT startDocPost(HANDLE printer, HDC dc, PVOID in) {
  if (!dc) return -1;
  // The warning comes first, so that after a Cancel neither the helper is started nor any settings
  // are sent.
  const INT check = checkSharedPrinterWarning(printer, dc);
  if (check != 1) return check;
  LONG id = 0;
  // The input points to a LONG that is handed to the helper; without input the helper gets 0.
  if (in) std::memcpy(&id, in, sizeof id);
  UI_LaunchHelperProgram(printer, dc, id);
  return UI_SendJobSettings(printer, dc);
}

INT startPage(HANDLE printer, HDC dc) {
  if (!dc) return -1;
  DrvDevmode* dm = devmode_Alloc(0);
  if (!dm) return -1;
  // Starts as an unresolved paper with default margins. That record is sent as it is when the
  // paper or its margins cannot be found, so the page still gets an answer.
  PageMarginRecord page{ESC_UNRESOLVED_PAPER, ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN,
                        ESC_DEFAULT_MARGIN};
  INT result = -1;
  // The settings library reads the job's options only beside a device block.
  UI_DocJob* job = UI_FindDocJob(printer);
  // Without a job record a zeroed device block stands in. It is kept in its own pointer so that
  // only this one is freed, not the block inside the job.
  DrvPrinterData* none = job ? nullptr : globalNew<DrvPrinterData>();
  DrvPrinterData* pd = job ? &job->device : none;
  // The DEVMODE is fetched from the DC for each page rather than taken from the record, so the
  // page is described by what the DC holds now.
  if (pd && UI_GetJobDevmode(dc, dm) > 0) {
    DbHold db(printer);
    WORD code = 0, l, r, t, b;
    const LONG paper = option(dm, pd, kPaperOption);
    if (paper > 0 && forms_ResolvePaperCode(printer, static_cast<DWORD>(paper), &code, db.db) == FORMS_OK &&
        UI_LookupPaperMargin(printer, code, option(dm, pd, kUserMarginsOption) > 0, &l, &r, &t, &b) == 0)
      page = PageMarginRecord{code, l, r, t, b};
    result = UI_Escape(dc, DRVESC_SETPAGEINFO, sizeof page, &page, 0, nullptr) > 0 ? 1 : -1;
  }
  if (none) GlobalFree(none);
  GlobalFree(dm);
  return result;
}

// Where the stamps of a page end are being drawn: the pages that the
// drawing itself starts and ends bring their own events, which draw nothing.
thread_local bool t_drawingStamps = false;

INT pageEnd(HDC dc, INT mode) {
  if (!dc) return -1;
  // Events raised by the stamp drawing succeed without drawing; otherwise each stamp page would
  // call for stamps again. The flag is per thread, so documents on other threads are unaffected.
  if (t_drawingStamps) return 1;
  t_drawingStamps = true;
  const INT r = UI_DrawPageStamps(dc, mode);
  t_drawingStamps = false;
  return r;
}

}  // namespace

// Returns the newest record for the handle, or null. The lock ends with the call, so the pointer
// is good only until destroyJob runs for that printer.
UI_DocJob* UI_FindDocJob(HANDLE printer) {
  ListHold hold;
  for (UI_DocJob* j = g_jobs; j; j = j->next)
    if (j->printer == printer) return j;
  return nullptr;
}

// Frees what hangs off the record but not the record. Pointers and sizes are cleared, so it can be
// called again, as happens at each document start and at the end of the DC.
void UI_DocJobCleanup(UI_DocJob* job) {
  if (!job) return;
  if (job->headers) GlobalFree(job->headers);
  job->headers = nullptr;
  job->headersSize = 0;
  if (job->faxList) GlobalFree(job->faxList);
  job->faxList = nullptr;
  job->faxListSize = 0;
}

void UI_SetPromptDialogProc(DLGPROC proc) { g_promptProc = proc; }

// Gives 0 when margins were found and -1 otherwise. Each output may be null, and those given are
// filled in either case, with defaults on failure.
INT UI_LookupPaperMargin(HANDLE printer, WORD paper, BOOL perUser, WORD* left, WORD* right, WORD* top,
                         WORD* bottom) {
  WORD out[4] = {ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN};
  auto give = [&] {
    if (left) *left = out[0];
    if (right) *right = out[1];
    if (top) *top = out[2];
    if (bottom) *bottom = out[3];
  };
  give();
  DbHold db(printer);
  if (!db.db) return -1;
  PmMargins stored{};
  bool found = false;
  // The per-user road has no fallback: a paper without a stored value ends in -1. The printer's
  // own table falls back to the general default, so past the database check that road succeeds.
  if (perUser) {
    // Starts as null because it is released below whether or not the key could be read.
    LPWSTR base = nullptr;
    if (ddd_ReadKeyString(&db.db->model, kUserMarginPathKey, 0, &base) == DDD_OK && base)
      found = pm_ReadUserValue(printer, base, paper, &stored) == PM_OK;
    ddd_FreeMemory(base);
  } else {
    if (PaperMarginTable* table = pm_LoadTable(printer)) {
      found = pm_GetEntry(table, paper, &stored) == PM_OK;
      pm_FreeTable(table);
    }
    if (!found) {
      pm_GetDefault(&stored);
      found = true;
    }
  }
  if (!found) return -1;
  // Stored order is top, bottom, left, right.
  out[0] = static_cast<WORD>(stored.m[2]);
  out[1] = static_cast<WORD>(stored.m[3]);
  out[2] = static_cast<WORD>(stored.m[0]);
  out[3] = static_cast<WORD>(stored.m[1]);
  // Replaces the defaults written at the start. Stored values of 10, 20, 30, 40 come out as left
  // 30, right 40, top 10 and bottom 20.
  give();
  return 0;
}

// Builds the DEVMODE for a new or reset DC: printer default, then device data, then the
// application's DEVMODE merged on top. A block stored in *out belongs to the caller, who frees it
// with GlobalFree. An answer of 1 does not promise one: *out is left alone when the margins option
// cannot be read or the paper is not resolved.
INT UI_DocEventCreateDC(HANDLE printer, const DEVMODEW* appDevmode, DEVMODEW** out) {
  DrvDevmode* buffer = devmode_Alloc(0);
  DrvPrinterData* pd = globalNew<DrvPrinterData>();
  DbHold db(printer);
  INT result = -1;
  PRINTER_INFO_2W* info = nullptr;
  INT size = DRV_DEVMODE_SHORT_SIZE, converted = 0;
  if (buffer && pd && db.db &&
      (info = devmode_ReadPrinterDefault(printer, db.db, &buffer->pub, &size, &converted)) == nullptr) {
    // A printer that has no stored default yet prints with the database's.
    if (auto* unset = reinterpret_cast<PRINTER_INFO_2W*>(sys_GetPrinterInfo(printer, 2))) {
      // The defaults count only if the printer really has no DEVMODE; one that exists but could
      // not be read stays a failure. Keeping the block in info marks success for the test below,
      // and it is freed at the end.
      if (!unset->pDevMode && item_SetAllDefaults(db.db, buffer, pd, unset->pPrinterName)) info = unset;
      else GlobalFree(unset);
    }
  }
  if (info && prndata_Load(printer, pd, db.db) &&
      (!appDevmode || devmode_Merge(db.db, buffer, appDevmode, pd, printer, 2, devmodeBytes(appDevmode)))) {
    WORD type = 0;
    INT valueSize = 0;
    DmValueSlot margins = 0;
    result = 1;
    if (dm_GetValue(kMarginsOption, buffer, pd, &type, &valueSize, &margins) == DM_ST_OK) {
      // Zero means that no margin record is wanted, so the plain short DEVMODE is handed out.
      if (margins == 0) {
        if (auto* copy = static_cast<DEVMODEW*>(GlobalAlloc(GPTR, DRV_DEVMODE_SHORT_SIZE))) {
          std::memcpy(copy, buffer, DRV_DEVMODE_SHORT_SIZE);
          if (out) *out = copy;
          else GlobalFree(copy);
        } else {
          result = -1;
        }
      } else {
        const LONG paper = option(buffer, pd, kPaperOption);
        const LONG extra = option(buffer, pd, kDriverExtraOption);
        WORD code = 0;
        if (paper > 0 && extra >= 0 &&
            forms_ResolvePaperCode(printer, static_cast<DWORD>(paper), &code, db.db) == FORMS_OK) {
          // The record carries the paper value from the settings, while the margins are looked up
          // by the resolved code.
          PageMarginRecord m{static_cast<WORD>(paper), ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN, ESC_DEFAULT_MARGIN,
                             ESC_DEFAULT_MARGIN};
          UI_LookupPaperMargin(printer, code, option(buffer, pd, kUserMarginsOption) > 0, &m.left, &m.right, &m.top,
                               &m.bottom);
          auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, ESC_DEVMODE_WITH_MARGINS));
          if (!block) {
            result = -1;
          } else {
            std::memcpy(block, buffer, DRV_DEVMODE_SHORT_SIZE);
            auto* dm = reinterpret_cast<DrvDevmode*>(block);
            // The extra size must grow by exactly the record's size, or readers would not count
            // the bytes appended behind the DEVMODE. It is read back to confirm that; if it
            // differs, the block is dropped and the answer stays 1.
            if (dm_SetTypedValue(dm, pd, kDriverExtraOption, 3, static_cast<UINT>(extra + sizeof m)) == 0 &&
                option(dm, pd, kDriverExtraOption) == extra + LONG(sizeof m)) {
              std::memcpy(block + DRV_DEVMODE_SHORT_SIZE, &m, sizeof m);
              if (out) *out = reinterpret_cast<DEVMODEW*>(block);
              else GlobalFree(block);
            } else {
              GlobalFree(block);
            }
          }
        }
      }
    }
  }
  if (info) GlobalFree(info);
  if (pd) GlobalFree(pd);
  if (buffer) GlobalFree(buffer);
  return result;
}

// On entry *length is the room including the terminator, on return the length without it. Gives 0
// when no name was found, though the buffer then still holds a placeholder.
INT UI_GetJobUserName(LPWSTR name, DWORD* length) {
  if (!name || !length || *length == 0) return 0;
  const DWORD room = *length;
  INT result = 0;
  DWORD n = room;
  // Under the SYSTEM account the call succeeds but does not name the person printing, so the
  // default logon name from the registry is tried instead.
  if (GetUserNameW(name, &n) && lstrcmpW(name, u"SYSTEM") != 0) {
    result = 1;
  } else {
    name[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
      WCHAR value[513] = {};
      // 1024 bytes are 512 characters, one fewer than the buffer holds. A value that fills them
      // all is terminated at index 512, which matters because registry strings may come without a
      // terminator.
      DWORD type = 0, bytes = 1024;
      if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, reinterpret_cast<LPBYTE>(value), &bytes) ==
              ERROR_SUCCESS &&
          bytes <= 1024) {
        value[bytes / 2] = 0;
        // A name that does not fit is refused rather than cut.
        if (static_cast<DWORD>(lstrlenW(value)) < room) {
          lstrcpynW(name, value, static_cast<int>(room));
          result = 1;
        }
      }
      RegCloseKey(key);
    }
  }
  bool blank = true;
  // An empty name counts as blank too, since the loop then never runs. 0x3000 is the ideographic
  // space.
  for (LPCWSTR c = name; *c; ++c)
    if (*c != u' ' && *c != 0x3000) blank = false;
  // Only the text changes here, not the result: a blank name from a successful call still answers
  // 1.
  if (blank) lstrcpynW(name, u"UnknownUser", static_cast<int>(room));
  *length = static_cast<DWORD>(lstrlenW(name));
  return result;
}

// Sends the record's contents to the DC, after the start of a document and again after each DC
// reset. A failed step turns the answer to -1 but does not keep the later ones from running.
INT UI_SendJobSettings(HANDLE printer, HDC dc) {
  UI_DocJob* job = UI_FindDocJob(printer);
  if (!job) return -1;
  // A reset before any document has started has nothing to send and counts as success.
  if (job->eventMark == 0) return 1;
  // The DC's settings may have changed since the record was filled, so they are fetched again
  // before the headers are built from them.
  UI_GetJobDevmode(dc, &job->settings);
  INT result = UI_BuildJobHeaders(printer, dc);
  auto sent = [&result](INT answer) {
    if (answer <= 0) result = -1;
  };
  // Set to 0 before the settings go out and to 1 as the last step, also when something in between
  // fails.
  sent(UI_EscapeU16(dc, DRVESC_SETSTAMPSTATE, 0));
  {
    DbHold db(printer);
    if (!db.db) {
      result = -1;
    } else {
      const DWORD features = ddd_GetKeyValue(&db.db->model, kFeatureWordKey, 4, 0);
      // The paper region is consulted only when the database has the feature bit; otherwise 2 is
      // sent.
      const WORD system = (features & kRegionalUnitsFeature) ? static_cast<WORD>(sys_GetPaperRegion(TRUE)) : 2;
      sent(UI_EscapeU16(dc, DRVESC_SETMEASURESYSTEM, system));
    }
  }
  sent(UI_Escape(dc, DRVESC_SETDOCNAME, sizeof job->document, job->document, 0, nullptr));
  sent(UI_SetJobDevmode(dc, &job->settings));
  sent(UI_Escape(dc, DRVESC_SETSETTINGSBLOCK, sizeof job->device, &job->device, 0, nullptr));
  sent(UI_Escape(dc, DRVESC_SETFAXCOVER, sizeof job->cover, &job->cover, 0, nullptr));
  sent(UI_Escape(dc, DRVESC_SETNUPFRAME, sizeof job->appState, &job->appState, 0, nullptr));
  // Sent only if the shared printer warning was shown for this document.
  if (job->warned) sent(UI_EscapeU32(dc, DRVESC_SETJOBOPTION, job->warned));
  // The record's list stays empty on this road; an empty list is not sent,
  // as the graphics driver refuses one and the job would fail on every fax
  // model for a list nobody gave.
  if (job->faxMode && job->faxList && job->faxListSize)
    sent(UI_Escape(dc, DRVESC_SETFAXLIST, job->faxListSize, job->faxList, 0, nullptr));
  if (job->headers) sent(UI_Escape(dc, DRVESC_SETJOBHEADERS, job->headersSize, job->headers, 0, nullptr));
  sent(UI_EscapeU16(dc, DRVESC_SETSTAMPSTATE, 1));
  return result;
}

// Entry point that hands each event to its handler. Input and output mean something different for
// each event, so sizes are checked here before DEVMODE pointers are read from or written to them,
// except for the structure that comes with CREATEDCPRE.
INT UI_DocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inSize, PVOID in, ULONG outSize, PVOID out) {
  if (!printer) return DOCUMENTEVENT_FAILURE;
  trc_In(u"DrvDocumentEvent");
  INT result = DOCUMENTEVENT_UNSUPPORTED;
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: {
      const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
      result = UI_DocEventCreateDC(printer, pre ? pre->pdm : nullptr,
                                   outSize >= sizeof(DEVMODEW*) ? static_cast<DEVMODEW**>(out) : nullptr);
      // A record is made only once the DEVMODE was built. Later events look it up by this printer
      // handle, so failing to make it fails the event.
      if (result != -1 && !createJob(printer)) result = -1;
      break;
    }
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST: {
      DEVMODEW* given = nullptr;
      // The input is the address of the DEVMODE pointer handed out by the matching PRE event. It
      // was allocated with GlobalAlloc and is released here, once the DC has been made or reset.
      if (in && inSize >= sizeof given) std::memcpy(&given, in, sizeof given);
      if (given) GlobalFree(given);
      // After a reset the settings go out again, because the job must follow the DC's new DEVMODE.
      result = event == DOCUMENTEVENT_CREATEDCPOST ? 1 : UI_SendJobSettings(printer, dc);
      break;
    }
    case DOCUMENTEVENT_RESETDCPRE: {
      const DEVMODEW* app = nullptr;
      if (in && inSize >= sizeof app) std::memcpy(&app, in, sizeof app);
      result = UI_DocEventCreateDC(printer, app, outSize >= sizeof(DEVMODEW*) ? static_cast<DEVMODEW**>(out) : nullptr);
      break;
    }
    case DOCUMENTEVENT_STARTDOC: result = startDoc(printer, dc, in); break;
    // Pages started by the stamp drawing itself succeed without sending page information.
    case DOCUMENTEVENT_STARTPAGE: result = t_drawingStamps ? 1 : startPage(printer, dc); break;
    case DOCUMENTEVENT_ENDPAGE: result = pageEnd(dc, 0); break;
    case DOCUMENTEVENT_ENDDOC: result = pageEnd(dc, 1); break;
    case DOCUMENTEVENT_DELETEDC:
      // Succeeds even without a record for the handle, for instance when creating the DC had
      // failed.
      destroyJob(printer);
      result = 1;
      break;
    case DOCUMENTEVENT_STARTDOCPOST: result = startDocPost(printer, dc, in); break;
    // Other events keep the answer DOCUMENTEVENT_UNSUPPORTED.
    default: break;
  }
  trc_Out(u"DrvDocumentEvent RetValue = %d, iEsc = %d", result, event);
  return result;
}

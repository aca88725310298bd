// Printer information levels, the printer's device modes, and drivers.
#include <cstring>
#include <map>
#include <optional>

#include "kernel/nls_internal.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "spooler/spooler_data_internal.h"

namespace tavo::spool {
namespace {

// The one environment GetPrinterDriverW and GetPrinterDriverDirectoryW accept, compared without
// regard to case. A null environment is accepted as well.
constexpr char16_t kEnvironment[] = u"Windows x64";
constexpr char16_t kDefaultDevModeValue[] = u"Default DevMode";
// A single key for all printers of the current user, with one value per printer name.
constexpr char16_t kUserDevModeKey[] = u"Printers\\DevModePerUser";

// Members of PRINTER_INFO_2W the printer record does not hold.
struct PrinterInfoExtra {
  // Read by GetPrinterW and replaced by SetPrinterW, both at level 2 and under SpoolerMutex.
  std::u16string sepFile;
  std::u16string parameters;
  DWORD priority = 1;
  DWORD defaultPriority = 0;
  DWORD startTime = 0;
  DWORD untilTime = 0;
};

// File paths are complete when a driver is stored, because inDriverDir has run on them, so readers
// can hand them out unchanged.
struct Driver {
  std::u16string name;
  DWORD version = 3;
  std::u16string driverPath, dataFile, configFile;
  // Unset is different from empty here: GetPrinterDriverW passes a null pointer for an unset
  // member and a string for a set one.
  std::optional<std::u16string> helpFile, monitorName;
  std::vector<std::u16string> dependentFiles;
  std::u16string defaultDataType;
};

std::map<std::u16string, Driver>& drivers() {  // keyed by upper-case name; SpoolerMutex
  // Never destroyed, so lookups late in process exit still work.
  static auto* d = new std::map<std::u16string, Driver>;
  return *d;
}

// Storing and looking up must both go through this, or names that differ in case would no longer
// match.
std::u16string upper(std::u16string s) {
  for (auto& c : s) c = tavo::FoldUpper(c);
  return s;
}

// Anything containing a backslash, slash or colon counts as a path and stays as given; a bare
// a.dll is placed in the driver directory. The fallback replaces a null file, not an empty one.
std::u16string inDriverDir(LPCWSTR file, const char16_t* fallback) {
  std::u16string f = file ? file : fallback;
  if (f.find_first_of(u"\\/:") != std::u16string::npos) return f;
  return tavo::DriverDirectory() + u"\\" + f;
}

// Lets a caller set the last error and return FALSE in one statement.
BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Gives an empty vector for a missing key, a missing value and a failed read alike. Callers take
// empty to mean that no device mode is stored.
std::vector<BYTE> readBinary(HKEY root, const std::u16string& path, const char16_t* name) {
  HKEY k;
  std::vector<BYTE> out;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
  DWORD n = 0;
  if (RegQueryValueExW(k, name, nullptr, nullptr, nullptr, &n) == ERROR_SUCCESS) {
    out.resize(n);
    if (RegQueryValueExW(k, name, nullptr, nullptr, out.data(), &n) != ERROR_SUCCESS) out.clear();
  }
  RegCloseKey(k);
  return out;
}

// Null data deletes the value, and a value that was not there counts as success, so clearing a
// setting twice is fine. The key is created in both cases.
LONG writeBinary(HKEY root, const std::u16string& path, const char16_t* name, const std::vector<BYTE>* data) {
  HKEY k;
  LONG e = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (e != ERROR_SUCCESS) return e;
  if (data)
    e = RegSetValueExW(k, name, 0, REG_BINARY, data->data(), static_cast<DWORD>(data->size()));
  else if ((e = RegDeleteValueW(k, name)) == ERROR_FILE_NOT_FOUND)
    e = ERROR_SUCCESS;
  RegCloseKey(k);
  return e;
}

// A caller's device mode with its private part; false when it cannot be one.
bool copyDevMode(const DEVMODEW* dm, std::vector<BYTE>* out) {
  // dmSize and dmDriverExtra lie before dmFields, so a size that reaches past dmFields covers both
  // members used below.
  if (!dm || dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return false;
  const BYTE* b = reinterpret_cast<const BYTE*>(dm);
  // The private driver data follows the public part directly. A dmSize of 220 with a dmDriverExtra
  // of 100 copies 320 bytes, and the caller's block must really be that long.
  out->assign(b, b + dm->dmSize + dm->dmDriverExtra);
  return true;
}

void putDevMode(RecordPacker& p, size_t field, const std::vector<BYTE>& dm) {
  // Without a stored mode the field is left alone instead of pointing at an empty block.
  if (!dm.empty()) p.Block(field, dm.data(), dm.size(), 8);
}

}  // namespace

// The machine-wide mode, kept below the printer's own key next to its data keys.
std::vector<BYTE> DefaultDevMode(const Printer& printer) {
  return readBinary(HKEY_LOCAL_MACHINE, PrinterKeyPath(printer), kDefaultDevModeValue);
}

std::vector<BYTE> UserDevMode(const Printer& printer) {
  // The printer name serves as a value name here, not as part of a key path. Value names may
  // contain backslashes, so nothing is replaced as in PrinterKeyPath.
  return readBinary(HKEY_CURRENT_USER, kUserDevModeKey, printer.name.c_str());
}

// Joins separately packed records into one caller buffer. Each packed record holds its fixed part
// followed by its data, and the two are split here so that the fixed parts form a plain array.
BOOL DeliverRecords(const std::vector<RecordPacker>& records, size_t recordSize, BYTE* buffer, DWORD size,
                    DWORD* needed) {
  // Array of records first, then each record's data, 8-aligned.
  size_t total = records.size() * recordSize;
  std::vector<size_t> dataAt;
  for (const RecordPacker& r : records) {
    // Two 16-byte records with 10 and 6 bytes of data: the array takes 32, the first data starts
    // at 32 and ends at 42, the second is rounded up to 48, and the total is 54.
    total = (total + 7) & ~size_t{7};
    dataAt.push_back(total);
    total += r.Bytes().size() - recordSize;
  }
  // Set before the buffer is tested, so a call with a null or short buffer still learns the size
  // to allocate.
  if (needed) *needed = static_cast<DWORD>(total);
  if (!buffer || size < total) return fail(ERROR_INSUFFICIENT_BUFFER);
  // Clears the gaps left by the alignment too, so they hold zeros and not whatever the caller had
  // in the buffer.
  std::memset(buffer, 0, total);
  for (size_t i = 0; i < records.size(); ++i) {
    const auto& bytes = records[i].Bytes();
    BYTE* rec = buffer + i * recordSize;
    std::memcpy(rec, bytes.data(), recordSize);
    std::memcpy(buffer + dataAt[i], bytes.data() + recordSize, bytes.size() - recordSize);
    for (const auto& f : records[i].Fixups()) {
      // A fixup pairs the offset of a pointer field with the offset of its target in the packed
      // bytes. The data moves from just behind the record to dataAt, so recordSize is taken off:
      // target 20 in a 16-byte record with data at 48 becomes buffer + 52.
      BYTE* target = buffer + dataAt[i] + (f.second - recordSize);
      std::memcpy(rec + f.first, &target, sizeof target);
    }
  }
  return TRUE;
}

// Takes no lock, so the caller must hold SpoolerMutex while it reads the map. An unknown driver
// and a driver without a monitor both give an empty string.
std::u16string DriverMonitorName(std::u16string_view driver) {
  auto it = drivers().find(upper(std::u16string(driver)));
  return it == drivers().end() || !it->second.monitorName ? std::u16string() : *it->second.monitorName;
}

}  // namespace tavo::spool

using namespace tavo::spool;

namespace {

BOOL deliverOne(const RecordPacker& p, size_t recordSize, BYTE* buffer, DWORD size, DWORD* needed) {
  return DeliverRecords({p}, recordSize, buffer, size, needed);
}

}  // namespace

extern "C" {

BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (!needed) return fail(ERROR_INVALID_PARAMETER);
  // Held until the record is delivered, since p refers to the live printer and the strings are
  // read from it directly.
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  // A server handle has no printer and is refused as invalid, where the printer data functions
  // answer ERROR_NOT_SUPPORTED.
  if (!h || !h->printer) return fail(ERROR_INVALID_HANDLE);
  const Printer& p = *h->printer;
  switch (level) {
    case 1: {
      RecordPacker r(sizeof(PRINTER_INFO_1W));
      r.Put<DWORD>(offsetof(PRINTER_INFO_1W, Flags), PRINTER_ENUM_ICON8);
      r.Text(offsetof(PRINTER_INFO_1W, pDescription), p.name + u"," + p.driverName + u"," + p.location);
      r.Text(offsetof(PRINTER_INFO_1W, pName), p.name);
      r.Text(offsetof(PRINTER_INFO_1W, pComment), p.comment);
      return deliverOne(r, sizeof(PRINTER_INFO_1W), buffer, size, needed);
    }
    case 2: {
      auto& x = PrinterExtension<PrinterInfoExtra>(*h->printer);
      RecordPacker r(sizeof(PRINTER_INFO_2W));
      r.Text(offsetof(PRINTER_INFO_2W, pPrinterName), p.name);
      r.Text(offsetof(PRINTER_INFO_2W, pShareName), p.shareName);
      r.Text(offsetof(PRINTER_INFO_2W, pPortName), p.port);
      r.Text(offsetof(PRINTER_INFO_2W, pDriverName), p.driverName);
      r.Text(offsetof(PRINTER_INFO_2W, pComment), p.comment);
      r.Text(offsetof(PRINTER_INFO_2W, pLocation), p.location);
      // The mode is read from the registry on each call and not cached in the printer record, so a
      // change made there shows at once.
      putDevMode(r, offsetof(PRINTER_INFO_2W, pDevMode), DefaultDevMode(p));
      r.Text(offsetof(PRINTER_INFO_2W, pSepFile), x.sepFile);
      r.Text(offsetof(PRINTER_INFO_2W, pPrintProcessor), p.printProcessor);
      r.Text(offsetof(PRINTER_INFO_2W, pDatatype), p.datatype);
      r.Text(offsetof(PRINTER_INFO_2W, pParameters), x.parameters);
      r.Put<DWORD>(offsetof(PRINTER_INFO_2W, Attributes), p.attributes);
      r.Put<DWORD>(offsetof(PRINTER_INFO_2W, Priority), x.priority);
      r.Put<DWORD>(offsetof(PRINTER_INFO_2W, DefaultPriority), x.defaultPriority);
      r.Put<DWORD>(offsetof(PRINTER_INFO_2W, StartTime), x.startTime);
      r.Put<DWORD>(offsetof(PRINTER_INFO_2W, UntilTime), x.untilTime);
      r.Put<DWORD>(offsetof(PRINTER_INFO_2W, Status), p.status);
      return deliverOne(r, sizeof(PRINTER_INFO_2W), buffer, size, needed);
    }
    case 4: {
      RecordPacker r(sizeof(PRINTER_INFO_4W));
      r.Text(offsetof(PRINTER_INFO_4W, pPrinterName), p.name);
      r.Put<DWORD>(offsetof(PRINTER_INFO_4W, Attributes), p.attributes);
      return deliverOne(r, sizeof(PRINTER_INFO_4W), buffer, size, needed);
    }
    case 5: {
      RecordPacker r(sizeof(PRINTER_INFO_5W));
      r.Text(offsetof(PRINTER_INFO_5W, pPrinterName), p.name);
      r.Text(offsetof(PRINTER_INFO_5W, pPortName), p.port);
      r.Put<DWORD>(offsetof(PRINTER_INFO_5W, Attributes), p.attributes);
      r.Put<DWORD>(offsetof(PRINTER_INFO_5W, DeviceNotSelectedTimeout), 15000);
      r.Put<DWORD>(offsetof(PRINTER_INFO_5W, TransmissionRetryTimeout), 45000);
      return deliverOne(r, sizeof(PRINTER_INFO_5W), buffer, size, needed);
    }
    case 8:
    case 9: {
      // Levels 8 and 9 have the same layout, a single device mode pointer at offset 0, so one
      // structure serves both.
      RecordPacker r(sizeof(PRINTER_INFO_8W));
      // Level 9 does not fall back to the default mode: a user without a mode of their own gets
      // the field left unset.
      putDevMode(r, 0, level == 8 ? DefaultDevMode(p) : UserDevMode(p));
      return deliverOne(r, sizeof(PRINTER_INFO_8W), buffer, size, needed);
    }
  }
  return fail(ERROR_INVALID_LEVEL);
}

BOOL SetPrinterW(HANDLE printer, DWORD level, LPBYTE buffer, DWORD command) {
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h || !h->printer) return fail(ERROR_INVALID_HANDLE);
  Printer& p = *h->printer;
  bool admin = h->access & PRINTER_ACCESS_ADMINISTER;
  // Level 9 writes below HKEY_CURRENT_USER and leaves the shared printer alone, so it needs no
  // administer access.
  if (level != 9 && !admin) return fail(ERROR_ACCESS_DENIED);
  // A command has a meaning at level 0 alone; the other levels require 0.
  if (level != 0 && command != 0) return fail(ERROR_INVALID_PARAMETER);
  // Level 0 is exempt because pausing and resuming take no buffer; the set-status command tests it
  // for itself.
  if (level != 0 && !buffer) return fail(ERROR_INVALID_PARAMETER);
  switch (level) {
    case 0:
      switch (command) {
        case PRINTER_CONTROL_PAUSE: p.status |= PRINTER_STATUS_PAUSED; return TRUE;
        case PRINTER_CONTROL_RESUME: p.status &= ~static_cast<DWORD>(PRINTER_STATUS_PAUSED); return TRUE;
        case PRINTER_CONTROL_PURGE: return TRUE;
        case PRINTER_CONTROL_SET_STATUS:
          if (!buffer) return fail(ERROR_INVALID_PARAMETER);
          // Replaces all status bits, so a paused printer resumes unless the new value includes
          // PRINTER_STATUS_PAUSED.
          std::memcpy(&p.status, buffer, sizeof(DWORD));
          return TRUE;
      }
      return fail(ERROR_INVALID_PARAMETER);
    case 2: {
      const auto* in = reinterpret_cast<const PRINTER_INFO_2W*>(buffer);
      std::vector<BYTE> dm;
      // The mode is checked and written before any member of the printer changes. These are the
      // steps that can report an error, so a failure leaves the record as it was.
      if (in->pDevMode && !copyDevMode(in->pDevMode, &dm)) return fail(ERROR_INVALID_PARAMETER);
      if (!dm.empty()) {
        LONG e = writeBinary(HKEY_LOCAL_MACHINE, PrinterKeyPath(p), kDefaultDevModeValue, &dm);
        if (e != ERROR_SUCCESS) return fail(static_cast<DWORD>(e));
      }
      // For members set through this, null means empty: a null comment clears the old one. Port,
      // driver, print processor and data type are tested for null instead and keep their old
      // value.
      auto text = [](LPWSTR s) { return s ? std::u16string(s) : std::u16string(); };
      auto& x = PrinterExtension<PrinterInfoExtra>(p);
      p.shareName = text(in->pShareName);
      if (in->pPortName) p.port = in->pPortName;
      if (in->pDriverName) p.driverName = in->pDriverName;
      p.comment = text(in->pComment);
      p.location = text(in->pLocation);
      x.sepFile = text(in->pSepFile);
      if (in->pPrintProcessor) p.printProcessor = in->pPrintProcessor;
      if (in->pDatatype) p.datatype = in->pDatatype;
      x.parameters = text(in->pParameters);
      p.attributes = in->Attributes;
      x.priority = in->Priority;
      x.defaultPriority = in->DefaultPriority;
      x.startTime = in->StartTime;
      x.untilTime = in->UntilTime;
      return TRUE;
    }
    case 8:
    case 9: {
      const auto* in = reinterpret_cast<const PRINTER_INFO_8W*>(buffer);
      std::vector<BYTE> dm;
      if (in->pDevMode && !copyDevMode(in->pDevMode, &dm)) return fail(ERROR_INVALID_PARAMETER);
      LONG e;
      if (level == 8) {
        // copyDevMode never succeeds with an empty result, so empty means the caller passed null.
        // The default mode cannot be removed that way.
        if (dm.empty()) return fail(ERROR_INVALID_PARAMETER);
        e = writeBinary(HKEY_LOCAL_MACHINE, PrinterKeyPath(p), kDefaultDevModeValue, &dm);
      } else {
        // Null at level 9 deletes the user's mode, after which UserDevMode returns empty.
        e = writeBinary(HKEY_CURRENT_USER, kUserDevModeKey, p.name.c_str(), dm.empty() ? nullptr : &dm);
      }
      return e == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(e));
    }
  }
  return fail(ERROR_INVALID_LEVEL);
}

BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                       LPDWORD needed) {
  if (!needed) return fail(ERROR_INVALID_PARAMETER);
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(printer);
  if (!h || !h->printer) return fail(ERROR_INVALID_HANDLE);
  if (environment && !tavo::EqualsNoCase(environment, kEnvironment)) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  // The printer holds just a driver name, so one that was never added, or has been removed since,
  // ends in the same error as a foreign environment.
  auto it = drivers().find(upper(h->printer->driverName));
  if (it == drivers().end()) return fail(ERROR_UNKNOWN_PRINTER_DRIVER);
  const Driver& d = it->second;
  const std::u16string env = kEnvironment;
  // Each name is followed by a null: a.dll and b.dll make 12 units. A reader walks until it meets
  // an empty string, as GetPrinterDriverA does, so one more null has to follow the last name.
  std::u16string deps;
  for (const auto& f : d.dependentFiles) {
    deps += f;
    deps.push_back(0);
  }
  switch (level) {
    case 1: {
      RecordPacker r(sizeof(DRIVER_INFO_1W));
      r.Text(offsetof(DRIVER_INFO_1W, pName), d.name);
      return deliverOne(r, sizeof(DRIVER_INFO_1W), buffer, size, needed);
    }
    case 2:
    case 3: {
      // DRIVER_INFO_2W is the leading part of DRIVER_INFO_3W, so the level 3 offsets below are
      // right for both. The size keeps a level 2 record from including the extra members.
      size_t rs = level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
      RecordPacker r(rs);
      r.Put<DWORD>(offsetof(DRIVER_INFO_3W, cVersion), d.version);
      r.Text(offsetof(DRIVER_INFO_3W, pName), d.name);
      r.Text(offsetof(DRIVER_INFO_3W, pEnvironment), env);
      r.Text(offsetof(DRIVER_INFO_3W, pDriverPath), d.driverPath);
      r.Text(offsetof(DRIVER_INFO_3W, pDataFile), d.dataFile);
      r.Text(offsetof(DRIVER_INFO_3W, pConfigFile), d.configFile);
      if (level == 3) {
        r.Text(offsetof(DRIVER_INFO_3W, pHelpFile), d.helpFile ? &*d.helpFile : nullptr);
        if (!d.dependentFiles.empty()) r.Text(offsetof(DRIVER_INFO_3W, pDependentFiles), deps);
        r.Text(offsetof(DRIVER_INFO_3W, pMonitorName), d.monitorName ? &*d.monitorName : nullptr);
        r.Text(offsetof(DRIVER_INFO_3W, pDefaultDataType), d.defaultDataType);
      }
      return deliverOne(r, rs, buffer, size, needed);
    }
  }
  return fail(ERROR_INVALID_LEVEL);
}

BOOL GetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
  if (!needed) return fail(ERROR_INVALID_PARAMETER);
  // The structure sizes chosen below cover levels 1 to 3 alone, so other levels must stop here.
  if (level < 1 || level > 3) return fail(ERROR_INVALID_LEVEL);
  std::u16string env = environment ? tavo::nls::FromAnsi(environment) : std::u16string();
  DWORD n = 0;
  // Meant to fail, as there is no buffer. ERROR_INSUFFICIENT_BUFFER says that n is valid; any
  // other error is left in place for the caller.
  GetPrinterDriverW(printer, environment ? env.data() : nullptr, level, nullptr, 0, &n);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  std::vector<BYTE> wide(n);
  if (!GetPrinterDriverW(printer, environment ? env.data() : nullptr, level, wide.data(), n, &n)) return FALSE;
  // Same layout with every string converted.
  size_t rs = level == 1 ? sizeof(DRIVER_INFO_1W) : level == 2 ? sizeof(DRIVER_INFO_2W) : sizeof(DRIVER_INFO_3W);
  RecordPacker r(rs);
  // The version is the one member that is not a pointer, so it is copied here and the loop starts
  // behind it.
  if (level > 1) r.Put<DWORD>(0, reinterpret_cast<const DRIVER_INFO_3W*>(wide.data())->cVersion);
  size_t first = level == 1 ? 0 : offsetof(DRIVER_INFO_3W, pName);
  // From here on the structure is nothing but pointers and can be walked in pointer-sized steps.
  // At level 2 with 8-byte pointers that visits offsets 8, 16, 24, 32 and 40, before the end at
  // 48.
  for (size_t field = first; field < rs; field += sizeof(void*)) {
    LPWSTR w;
    // The pointers lead into wide itself, so that buffer must live until the last string is
    // converted.
    std::memcpy(&w, wide.data() + field, sizeof w);
    if (!w) continue;
    std::u16string text;
    // A plain assignment would stop after the first file name, so the list is rebuilt name by name
    // with its nulls. This offset lies beyond the level 1 and 2 structures, so the branch is
    // reached at level 3 alone.
    if (field == offsetof(DRIVER_INFO_3W, pDependentFiles)) {
      for (LPWSTR s = w; *s; s += std::char_traits<char16_t>::length(s) + 1) {
        text += s;
        text.push_back(0);
      }
    } else {
      text = w;
    }
    std::string a = tavo::nls::ToAnsi(text);
    r.Narrow(field, &a);
  }
  return deliverOne(r, rs, buffer, size, needed);
}

BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
  if (!needed) return fail(ERROR_INVALID_PARAMETER);
  if (level != 1) return fail(ERROR_INVALID_LEVEL);
  if (environment && !tavo::EqualsNoCase(environment, kEnvironment)) return fail(ERROR_INVALID_ENVIRONMENT);
  std::u16string dir = tavo::DriverDirectory();
  dir.erase(dir.find_last_of(u'\\'));  // the version folder "3" is not part of it
  // Counted in bytes with the terminator: a path of 20 characters needs 42.
  DWORD n = static_cast<DWORD>((dir.size() + 1) * 2);
  *needed = n;
  if (!buffer || size < n) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, dir.c_str(), n);
  return TRUE;
}

BOOL GetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
  if (!needed) return fail(ERROR_INVALID_PARAMETER);
  std::u16string env = environment ? tavo::nls::FromAnsi(environment) : std::u16string();
  // Used as a wide scratch buffer. The wide function counts in bytes, so it is given sizeof dir
  // and not the number of characters.
  WCHAR dir[MAX_PATH];
  DWORD n = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, environment ? env.data() : nullptr, level, reinterpret_cast<BYTE*>(dir),
                                  sizeof dir, &n))
    return FALSE;
  // The caller's size is worked out from the converted text, because the wide byte count in n does
  // not apply to it.
  std::string a = tavo::nls::ToAnsi(dir);
  *needed = static_cast<DWORD>(a.size() + 1);
  if (!buffer || size < *needed) return fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, a.c_str(), a.size() + 1);
  return TRUE;
}

// Builds the driver completely from the caller's strings before taking the lock, so SpoolerMutex
// is held just for the change to the map.
BOOL tavo_sim_AddPrinterDriver(const TAVO_SIM_DRIVER* in) {
  if (!in || !in->name || !*in->name) return fail(ERROR_INVALID_PARAMETER);
  Driver d;
  d.name = in->name;
  d.version = in->version;
  // The default file names apply when the caller passes null. The help file and monitor have no
  // default and stay unset.
  d.driverPath = inDriverDir(in->driverPath, u"TAVOIM.DLL");
  d.dataFile = inDriverDir(in->dataFile, u"TAVO.DDD");
  d.configFile = inDriverDir(in->configFile, u"TAVOIU.DLL");
  if (in->helpFile) d.helpFile = inDriverDir(in->helpFile, u"");
  if (in->monitorName) d.monitorName = std::u16string(in->monitorName);
  // The list ends at an empty string. For a.dll and b.dll the pointer stands at 0, 6 and 12, where
  // it finds the closing null; a null list is skipped altogether.
  for (LPCWSTR f = in->dependentFiles; f && *f; f += std::char_traits<char16_t>::length(f) + 1)
    d.dependentFiles.push_back(inDriverDir(f, u""));
  d.defaultDataType = in->defaultDataType ? in->defaultDataType : u"RAW";
  std::lock_guard g(SpoolerMutex());
  // std::move is only a cast, so d.name is still intact when the key is made from it; the contents
  // move in the assignment itself. A driver whose name differs just in case is replaced.
  drivers()[upper(d.name)] = std::move(d);
  return TRUE;
}

void tavo_sim_RemoveAllPrinterDrivers() {
  std::lock_guard g(SpoolerMutex());
  // Printers keep their driver name, so GetPrinterDriverW fails for them with
  // ERROR_UNKNOWN_PRINTER_DRIVER until the driver is added again.
  drivers().clear();
}

}  // extern "C"

// Printer data: values below the printer's registry key.
#include <atomic>
#include <cstring>
#include <mutex>

#include "kernel/nls_internal.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "spooler/spooler_data_internal.h"

namespace tavo::spool {
namespace {

// Ends in a backslash so that PrinterKeyPath can append the printer's key name directly.
constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr char16_t kDriverDataKey[] = u"PrinterDriverData";

// Atomic because getData reads it without holding SpoolerMutex.
std::atomic<PortDataProvider> g_portData{nullptr};

// The lock guards both fields. A countdown of 0 means no failure is pending, whatever error holds.
struct WriteFailure {
  std::mutex lock;
  int countdown = 0;
  DWORD error = 0;
};
// Built on first use and never destroyed, so a call made during process exit still finds a live
// mutex.
WriteFailure& writeFailure() {
  static WriteFailure* w = new WriteFailure;
  return *w;
}

// The error the next change must fail with, 0 for none.
DWORD takeWriteFailure() {
  WriteFailure& w = writeFailure();
  std::lock_guard g(w.lock);
  // Counts one change per call. With a countdown of 3, two calls lower it to 2 and 1 and return 0,
  // the third lowers it to 0 and returns the error, and later calls stop at the first test, so the
  // failure happens once.
  if (w.countdown <= 0 || --w.countdown > 0) return 0;
  return w.error;
}

// The printer behind a handle and its data key path; an error for server
// handles and invalid ones, or for changes without administer access.
DWORD printerKey(HANDLE handle, LPCWSTR keyName, bool change, std::u16string* path,
                 std::u16string* printerName = nullptr) {
  // The lock is held just for this lookup. Path and name are handed back as strings of the
  // caller's own, so the registry work that follows runs without SpoolerMutex.
  std::lock_guard g(SpoolerMutex());
  auto h = LookupPrinterHandle(handle);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!h->printer) return ERROR_NOT_SUPPORTED;
  if (change && !(h->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  // With an empty name the path would stop at the printer's own key, and DeletePrinterKeyW would
  // pass that to RegDeleteTreeW.
  if (!keyName || !*keyName) return ERROR_INVALID_PARAMETER;
  *path = PrinterKeyPath(*h->printer) + u"\\" + keyName;
  if (printerName) *printerName = h->printer->name;
  return ERROR_SUCCESS;
}

// Looks in the registry first and asks the port if nothing is stored there and askPort is set.
// Both GetPrinterData forms and GetPrinterDataExW come through here, so the size and error rules
// are the same for all of them.
DWORD getData(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
              LPDWORD needed, bool askPort) {
  if (!needed) return ERROR_INVALID_PARAMETER;
  std::u16string path, printerName;
  DWORD e = printerKey(printer, keyName, false, &path, &printerName);
  if (e != ERROR_SUCCESS) return e;
  HKEY k;
  LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k);
  if (r == ERROR_SUCCESS) {
    DWORD n = 0;
    // Asks for the size first, so needed and type are filled in even when the caller's buffer is
    // too small. A 10-byte value with a size of 4 gives needed 10 and ERROR_MORE_DATA, and data
    // stays untouched.
    r = RegQueryValueExW(k, valueName, nullptr, type, nullptr, &n);
    if (r == ERROR_SUCCESS) {
      *needed = n;
      if (size < n || !data) {
        r = ERROR_MORE_DATA;
      } else {
        r = RegQueryValueExW(k, valueName, nullptr, type, data, &n);
      }
    }
    RegCloseKey(k);
  }
  // This error covers a missing key as well as a missing value, so a printer without any stored
  // driver data still reaches the port. A stored value that is merely too big for the buffer does
  // not.
  if (r == ERROR_FILE_NOT_FOUND && askPort) {
    // One load into a local keeps the null test and the call on the same pointer, even if
    // SetPortDataProvider swaps it in between. The provider is called without SpoolerMutex held by
    // this function.
    if (PortDataProvider p = g_portData.load())
      return p(printerName, valueName ? valueName : u"", type, data, size, needed);
  }
  return static_cast<DWORD>(r);
}

// Creates the key when it is absent, so the first value under a new key name needs no separate
// step.
DWORD setData(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::u16string path;
  DWORD e = printerKey(printer, keyName, true, &path);
  if (e != ERROR_SUCCESS) return e;
  // Comes after the handle and access checks, so a call rejected there does not use up the
  // countdown, and before the registry is touched, so an injected failure changes nothing.
  if (DWORD injected = takeWriteFailure()) return injected;
  HKEY k;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  r = RegSetValueExW(k, valueName, 0, type, data, size);
  RegCloseKey(k);
  return static_cast<DWORD>(r);
}

DWORD deleteData(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName) {
  std::u16string path;
  DWORD e = printerKey(printer, keyName, true, &path);
  if (e != ERROR_SUCCESS) return e;
  if (DWORD injected = takeWriteFailure()) return injected;
  HKEY k;
  // Opens rather than creates: deleting from a key that does not exist returns the open error and
  // leaves no empty key behind.
  LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &k);
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  r = RegDeleteValueW(k, valueName);
  RegCloseKey(k);
  return static_cast<DWORD>(r);
}

// The types whose bytes are text. The ANSI functions convert these and pass other types through
// byte for byte.
bool isStringType(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ || t == REG_MULTI_SZ; }

}  // namespace

std::u16string PrinterKeyPath(const Printer& printer) {
  std::u16string name = printer.name;
  // A backslash separates registry keys, so a name such as \\srv\hp would spread over several
  // levels. It becomes ,,srv,hp and stays a single key.
  for (auto& c : name)
    if (c == u'\\') c = u',';
  return kPrintersKey + name;
}

// Storing null switches the port lookup off, since getData tests the pointer before calling it.
void SetPortDataProvider(PortDataProvider provider) { g_portData.store(provider); }

}  // namespace tavo::spool

using namespace tavo::spool;

extern "C" {

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  return getData(printer, kDriverDataKey, valueName, type, data, size, needed, true);
}

DWORD GetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, LPDWORD type, LPBYTE data, DWORD size,
                        LPDWORD needed) {
  // The driver-data key is GetPrinterDataW's own: the port answers there too.
  const bool driverKey = keyName && tavo::EqualsNoCase(keyName, kDriverDataKey);
  return getData(printer, keyName, valueName, type, data, size, needed, driverKey);
}

// Reads the complete wide value before looking at the caller's buffer, because the ANSI size is
// known only after the conversion.
DWORD GetPrinterDataA(HANDLE printer, LPCSTR valueName, LPDWORD type, LPBYTE data, DWORD size, LPDWORD needed) {
  if (!needed) return ERROR_INVALID_PARAMETER;
  std::u16string name = valueName ? tavo::nls::FromAnsi(valueName) : std::u16string();
  DWORD t = 0, n = 0;
  DWORD e = getData(printer, kDriverDataKey, name.c_str(), &t, nullptr, 0, &n, true);
  // ERROR_MORE_DATA is the registry's normal answer to this size query, as getData treats a null
  // buffer as too small. ERROR_SUCCESS can come only from a port provider.
  if (e != ERROR_MORE_DATA && e != ERROR_SUCCESS) return e;
  std::vector<BYTE> wide(n);
  e = getData(printer, kDriverDataKey, name.c_str(), &t, wide.data(), n, &n, true);
  if (e != ERROR_SUCCESS) return e;
  if (isStringType(t)) {
    // Takes the length from the byte count, not from a terminator, so the nulls inside a
    // REG_MULTI_SZ are kept. A stored "RAW" with its terminator is 8 bytes and gives 4 units; an
    // odd last byte is dropped.
    std::u16string w(n / 2, u'\0');
    std::memcpy(w.data(), wide.data(), w.size() * 2);
    std::string a = tavo::nls::ToAnsi(w);
    wide.assign(a.begin(), a.end());
  }
  if (type) *type = t;
  *needed = static_cast<DWORD>(wide.size());
  if (!data || size < wide.size()) return ERROR_MORE_DATA;
  std::memcpy(data, wide.data(), wide.size());
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  return setData(printer, kDriverDataKey, valueName, type, data, size);
}

DWORD SetPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName, DWORD type, const BYTE* data,
                        DWORD size) {
  return setData(printer, keyName, valueName, type, data, size);
}

DWORD SetPrinterDataA(HANDLE printer, LPCSTR valueName, DWORD type, const BYTE* data, DWORD size) {
  // setData makes the same check, but for string types that would be too late: the conversion
  // below reads data first.
  if (!data && size) return ERROR_INVALID_PARAMETER;
  std::u16string name = valueName ? tavo::nls::FromAnsi(valueName) : std::u16string();
  if (!isStringType(type)) return setData(printer, kDriverDataKey, name.c_str(), type, data, size);
  // Converts size bytes, embedded nulls included, so string lists survive. The size passed on is
  // counted again from the result, two bytes for each UTF-16 unit.
  std::u16string text = tavo::nls::FromAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  return setData(printer, kDriverDataKey, name.c_str(), type, reinterpret_cast<const BYTE*>(text.data()),
                 static_cast<DWORD>(text.size() * 2));
}

DWORD DeletePrinterDataW(HANDLE printer, LPCWSTR valueName) {
  return deleteData(printer, kDriverDataKey, valueName);
}

DWORD DeletePrinterDataExW(HANDLE printer, LPCWSTR keyName, LPCWSTR valueName) {
  return deleteData(printer, keyName, valueName);
}

DWORD DeletePrinterKeyW(HANDLE printer, LPCWSTR keyName) {
  std::u16string path;
  DWORD e = printerKey(printer, keyName, true, &path);
  if (e != ERROR_SUCCESS) return e;
  if (DWORD injected = takeWriteFailure()) return injected;
  // Removes the key with its values and everything below it, where deleteData removes a single
  // value.
  return static_cast<DWORD>(RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str()));
}

DWORD EnumPrinterDataW(HANDLE printer, DWORD index, LPWSTR valueName, DWORD nameSize, LPDWORD nameNeeded,
                       LPDWORD type, LPBYTE data, DWORD dataSize, LPDWORD dataNeeded) {
  if (!nameNeeded || !dataNeeded) return ERROR_INVALID_PARAMETER;
  std::u16string path;
  DWORD e = printerKey(printer, kDriverDataKey, false, &path);
  if (e != ERROR_SUCCESS) return e;
  HKEY k;
  // A key that cannot be opened counts as an empty list, so a caller's loop ends normally.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return ERROR_NO_MORE_ITEMS;
  LONG r;
  // Both sizes 0 asks for buffers that fit any value of the key. If the longest name has 9
  // characters, nameNeeded is (9 + 1) * 2 = 20 bytes. The index is still checked, so the end of
  // the list shows here too.
  if (nameSize == 0 && dataSize == 0) {
    DWORD count = 0, maxName = 0, maxData = 0;
    r = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxName, &maxData,
                         nullptr, nullptr);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
    if (index >= count) return ERROR_NO_MORE_ITEMS;
    *nameNeeded = (maxName + 1) * 2;
    *dataNeeded = maxData;
    return ERROR_MORE_DATA;
  }
  // The caller counts the name in bytes and the registry in characters.
  DWORD chars = nameSize / 2;
  DWORD n = dataSize;
  r = RegEnumValueW(k, index, valueName, &chars, nullptr, type, data, &n);
  if (r == ERROR_MORE_DATA) {  // report both sizes
    // Reads the entry again with room for the longest value name the registry allows, to learn the
    // true name length and data size whichever of the two buffers was short.
    WCHAR big[16384];
    DWORD bc = 16384, bn = 0;
    RegEnumValueW(k, index, big, &bc, nullptr, nullptr, nullptr, &bn);
    chars = bc;
    n = bn;
  }
  RegCloseKey(k);
  if (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
    *nameNeeded = (chars + 1) * 2;
    *dataNeeded = n;
  }
  return static_cast<DWORD>(r);
}

// Returns all values of a key in one buffer: each value becomes a packed record, and
// DeliverRecords lays them out and sets the pointers.
DWORD EnumPrinterDataExW(HANDLE printer, LPCWSTR keyName, LPBYTE values, DWORD size, LPDWORD needed,
                         LPDWORD count) {
  if (!needed || !count) return ERROR_INVALID_PARAMETER;
  std::u16string path;
  DWORD e = printerKey(printer, keyName, false, &path);
  if (e != ERROR_SUCCESS) return e;
  HKEY k;
  LONG r = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k);
  if (r != ERROR_SUCCESS) return static_cast<DWORD>(r);
  std::vector<RecordPacker> records;
  for (DWORD i = 0;; ++i) {
    WCHAR name[16384];
    DWORD chars = 16384, n = 0, t = 0;
    if (RegEnumValueW(k, i, name, &chars, nullptr, &t, nullptr, &n) != ERROR_SUCCESS) break;
    std::vector<BYTE> d(n);
    // The first call replaced chars with the name's length, so the full capacity must be restored
    // or the second call would find the name buffer too short.
    chars = 16384;
    if (RegEnumValueW(k, i, name, &chars, nullptr, nullptr, d.data(), &n) != ERROR_SUCCESS) break;
    RecordPacker p(sizeof(PRINTER_ENUM_VALUESW));
    p.Text(offsetof(PRINTER_ENUM_VALUESW, pValueName), std::u16string(name, chars));
    // Counted in bytes with the terminator, so a 5-character name gives 12.
    p.Put<DWORD>(offsetof(PRINTER_ENUM_VALUESW, cbValueName), (chars + 1) * 2);
    p.Put<DWORD>(offsetof(PRINTER_ENUM_VALUESW, dwType), t);
    p.Block(offsetof(PRINTER_ENUM_VALUESW, pData), d.data(), d.size(), 8);
    p.Put<DWORD>(offsetof(PRINTER_ENUM_VALUESW, cbData), n);
    records.push_back(std::move(p));
  }
  RegCloseKey(k);
  *count = 0;
  // DeliverRecords has already set needed when it fails, and count stays 0, so the caller can
  // retry with a larger buffer.
  if (!DeliverRecords(records, sizeof(PRINTER_ENUM_VALUESW), values, size, needed)) return ERROR_MORE_DATA;
  *count = static_cast<DWORD>(records.size());
  return ERROR_SUCCESS;
}

// Arms takeWriteFailure: n = 1 fails the next change that gets past its handle checks. Zero or
// less cancels a pending failure.
void tavo_sim_FailPrinterDataWrite(int n, DWORD error) {
  WriteFailure& w = writeFailure();
  std::lock_guard g(w.lock);
  w.countdown = n > 0 ? n : 0;
  w.error = error;
}

}  // extern "C"

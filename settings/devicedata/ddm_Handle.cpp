// Device-data handle: opening a printer into a handle, saving it back,
// closing it, and the handle's image.
#include "settings/devicedata/ddm_Handle.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// winsync.h before winreg.h: both name SYNCHRONIZE.
#include "platform/winsync.h"
#include "driver/common/ModuleHelpers.h"
#include "driver/common/drv_Devmode.h"
#include "driver/common/prndata_Chunked.h"
#include "driver/common/ureg_UserStore.h"
#include "platform/winerror.h"
#include "platform/winini.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winnls.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_ansi.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"
#include "settings/devicedata/DdmDLL.h"

#ifndef LOAD_WITH_ALTERED_SEARCH_PATH
// With this flag the loader looks for a library's own dependencies in the directory of the path it
// was given. BindAccessLibrary needs that, because it loads from the printer driver directory.
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#endif

namespace {

constexpr char16_t kUserBase[] = u"Software\\Quillon\\Printer Driver Data\\";
constexpr char16_t kMachinePrinters[] = u"System\\CurrentControlSet\\Control\\Print\\Printers\\";
// Item that marks whether the blocks are kept per user. Open reads it to choose where to load from
// and then overwrites it with the scope it was asked for.
constexpr WORD kIdPerUser = 439;
// Access mask asked of OpenPrinterA for a printer-wide save.
constexpr DWORD kFullAccess = 0xF000C;
// With the pause of 10 ms after each failed try, ddm_OpenUserKey gives up after about 100 ms.
constexpr INT kKeyTries = 10;

// A stored blob takes two values: the bytes themselves and a DWORD with their count. Reading and
// writing must use the same pair.
struct NamedBlock {
  const char16_t* data;
  const char16_t* size;
};
constexpr NamedBlock kNdev{u"N_Dev", u"N_DevSize"};
constexpr NamedBlock kTmb{u"TMBInfo", u"TMBInfoSize"};
constexpr NamedBlock kSp{u"SPInfo", u"SPInfoSize"};
constexpr char16_t kUsiValue[] = u"UserSettingInfo";

// Converts in two passes, the first only to measure. Null or a failed conversion gives an empty
// string.
std::u16string Wide(const char* ansi) {
  std::u16string out;
  if (!ansi) return out;
  int n = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(CP_ACP, 0, ansi, -1, reinterpret_cast<LPWSTR>(out.data()), n);
  // n counts the NUL, which must not stay inside the string, or text appended later would stand
  // behind it. "abc" gives n = 4 and a string of 3.
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Counterpart of Wide. Characters that the ANSI code page lacks are replaced in the conversion, so
// a round trip need not give the same text.
std::string Narrow(const char16_t* wide) {
  std::string out;
  if (!wide) return out;
  int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(static_cast<size_t>(n));
  WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide), -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// A level-N spooler record as bytes; empty on failure.
template <typename Call>
std::vector<BYTE> Fetch(Call call) {
  DWORD needed = 0;
  // Called without a buffer only to learn the size. Its result is ignored, since the spooler
  // reports a too small buffer as a failure; a size still at 0 means a real error.
  call(nullptr, 0, &needed);
  if (!needed) return {};
  std::vector<BYTE> buffer(needed);
  if (!call(buffer.data(), needed, &needed)) return {};
  // Strings and sub-records lie in the same buffer, and the record's pointers lead into it. The
  // vector must therefore live as long as the record is used.
  return buffer;
}

// ---- Per-user key values --------------------------------------------------

HKEY OpenUser(HANDLE printer, const char16_t* sub, bool write) {
  void* key = nullptr;
  // The caller closes a returned key with RegCloseKey.
  return ddm_OpenUserKey(printer, sub, write, &key) ? static_cast<HKEY>(key) : nullptr;
}

// The data value of a sized pair in the per-user key (size value first for
// the length). FALSE when missing.
BOOL ReadUserBlob(HANDLE printer, const NamedBlock& names, BYTE** data, DWORD* size) {
  *data = nullptr;
  *size = 0;
  HKEY key = OpenUser(printer, nullptr, false);
  if (!key) return FALSE;
  DWORD n = 0, type = 0, bytes = sizeof n;
  BOOL ok = FALSE;
  // The stored count is used for an allocation, so it must be a REG_DWORD between 1 and
  // PD_MAX_BLOB before it is believed.
  if (RegQueryValueExW(key, names.size, nullptr, &type, reinterpret_cast<BYTE*>(&n), &bytes) == ERROR_SUCCESS &&
      type == REG_DWORD && n > 0 && n <= PD_MAX_BLOB) {
    BYTE* buffer = ddm_Alloc(n);
    DWORD got = n;
    // The data must have exactly the announced length; a shorter or longer value is treated as
    // missing.
    if (buffer && RegQueryValueExW(key, names.data, nullptr, &type, buffer, &got) == ERROR_SUCCESS && got == n) {
      *data = buffer;
      *size = n;
      ok = TRUE;
    } else {
      // Also reached when the allocation failed: ddm_Free ignores null.
      ddm_Free(buffer);
    }
  }
  RegCloseKey(key);
  return ok;
}

// Data before size; when the size cannot be written the old data goes back,
// so the pair always describes one blob.
BOOL WriteUserBlob(HANDLE printer, const NamedBlock& names, const BYTE* data, DWORD size) {
  HKEY key = OpenUser(printer, nullptr, true);
  if (!key) return FALSE;
  std::vector<BYTE> old;
  DWORD oldType = 0, oldSize = 0;
  // Keeps the earlier bytes together with their type, so that they can be put back below exactly
  // as they were.
  bool hadOld = RegQueryValueExW(key, names.data, nullptr, &oldType, nullptr, &oldSize) == ERROR_SUCCESS;
  if (hadOld) {
    old.resize(oldSize);
    if (RegQueryValueExW(key, names.data, nullptr, &oldType, old.data(), &oldSize) != ERROR_SUCCESS) hadOld = false;
  }
  BOOL ok = RegSetValueExW(key, names.data, 0, REG_BINARY, data, size) == ERROR_SUCCESS;
  if (ok && RegSetValueExW(key, names.size, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size) !=
                ERROR_SUCCESS) {
    // The new data is in place but its count is not. Without an earlier value to restore, the data
    // is deleted, so that it does not stand there without its size.
    ok = FALSE;
    if (hadOld)
      RegSetValueExW(key, names.data, 0, oldType, old.data(), oldSize);
    else
      RegDeleteValueW(key, names.data);
  }
  RegCloseKey(key);
  return ok;
}

// On either path the caller receives a ddm_Alloc block and owns it.
BOOL ReadBlob(HANDLE printer, const NamedBlock& names, bool perUser, BYTE** data, DWORD* size) {
  if (perUser) return ReadUserBlob(printer, names, data, size);
  BYTE* chunked = nullptr;
  DWORD n = 0;
  *data = nullptr;
  *size = 0;
  // A successful read of zero bytes counts as missing.
  if (!pd_ReadChunked(printer, &chunked, &n, names.data, names.size) || !n) {
    if (chunked) GlobalFree(chunked);
    return FALSE;
  }
  // The chunked reader's buffer is released with GlobalFree, while blocks in the handle are
  // released with ddm_Free from the process heap. The bytes are copied so that the two are never
  // mixed.
  BYTE* copy = ddm_Alloc(n);
  if (copy) std::memcpy(copy, chunked, n);
  GlobalFree(chunked);
  if (!copy) return FALSE;
  *data = copy;
  *size = n;
  return TRUE;
}

// Same choice of place as in ReadBlob: the user's registry key, or the chunked printer data.
BOOL WriteBlob(HANDLE printer, const NamedBlock& names, bool perUser, const BYTE* data, DWORD size) {
  if (perUser) return WriteUserBlob(printer, names, data, size);
  return pd_WriteChunked(printer, data, size, names.data, names.size);
}

// ---- Opening ----------------------------------------------------------------

// The access library's name: kinds 2 and 3 from the configuration library's
// string 32766, kind 0 from the driver table file.
std::string AccessLibraryName(DdmAccessHandle* h, const DRIVER_INFO_3A* driver) {
  if (h->driverKind != DDM_KIND_ANSI) {
    HMODULE config = driver->pConfigFile ? LoadLibraryA(driver->pConfigFile) : nullptr;
    if (!config) return {};
    auto load = tavo_proc<RES_LoadStringFn>(config, RES_LOADSTRING_EXPORT);
    WCHAR name[64] = {};
    INT n = load ? load(32766, name, 64) : 0;
    // The name already stands in the local buffer, so the configuration library can go before the
    // name is used.
    FreeLibrary(config);
    return n > 0 ? Narrow(reinterpret_cast<const char16_t*>(name)) : std::string();
  }
  // The first dependent file with the extension "TBL".
  std::string table;
  // The dependent files form one multi-string: names one after another, each with its NUL, ended
  // by an empty one.
  for (const char* f = driver->pDependentFiles; f && *f; f += std::strlen(f) + 1) {
    size_t len = std::strlen(f);
    // The extension is compared without regard to case. The casts matter because toupper is
    // undefined for negative char values.
    if (len >= 4 && f[len - 4] == '.' && std::toupper(static_cast<unsigned char>(f[len - 3])) == 'T' &&
        std::toupper(static_cast<unsigned char>(f[len - 2])) == 'B' &&
        std::toupper(static_cast<unsigned char>(f[len - 1])) == 'L') {
      table = f;
      break;
    }
  }
  if (table.empty()) return {};
  // A name without a backslash is completed with the printer driver directory; one with a
  // backslash is taken as a path.
  if (table.find('\\') == std::string::npos) {
    std::vector<BYTE> dir = Fetch([](BYTE* b, DWORD n, DWORD* need) {
      return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, b, n, need);
    });
    if (dir.empty()) return {};
    table = std::string(reinterpret_cast<const char*>(dir.data())) + "\\" + table;
  }
  // The table's keys hold underscores where the driver name has blanks: "Model A 10" is looked up
  // as "Model_A_10".
  std::string key = h->driverName;
  for (char& c : key)
    if (c == ' ') c = '_';
  char name[64] = {};
  GetPrivateProfileStringA("DMAccessDLL", key.c_str(), "NotFound", name, sizeof name, table.c_str());
  std::string result = name;
  // 12 characters are the length of an 8.3 file name: 8 + 1 + 3. A longer entry is refused, as is
  // an empty or missing one.
  if (result.empty() || result == "NotFound" || result.size() > 12) return {};
  return result;
}

// Loads the access library and fills the handle's table of entry points. Required entries that are
// missing make it fail; the others stay null and are tested where they are used.
BOOL BindAccessLibrary(DdmAccessHandle* h, const std::string& name) {
  std::vector<BYTE> dir = Fetch([](BYTE* b, DWORD n, DWORD* need) {
    return GetPrinterDriverDirectoryA(nullptr, nullptr, 1, b, n, need);
  });
  if (dir.empty()) return FALSE;
  std::string path = reinterpret_cast<const char*>(dir.data());
  // Drivers of different kinds lie in different places below the driver directory: "\2\" and "\3\"
  // for the two wide kinds, the directory itself for the ANSI kind.
  path += h->driverKind == DDM_KIND_WIDE ? "\\2\\" : h->driverKind == DDM_KIND_USER ? "\\3\\" : "\\";
  path += name;
  HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(Wide(path.c_str()).c_str()), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return FALSE;
  // Stored before the checks below, so that ddm_Destroy unloads the library if one of them fails.
  h->accessModule.set(module);
  DmaAccessProcs& p = h->procs;
  struct Slot {
    DdmPtr<void>* slot;
    const char* name;
  };
  // The order counts: the first six entries are required and are checked by index below. New
  // optional entries belong behind them.
  const Slot slots[] = {
      {&p.GetValue, "DMA_GetValue"},
      {&p.GetStringData, "DMA_GetStringData"},
      {&p.GetLogFontData, "DMA_GetLogFontData"},
      {&p.SetValue, "DMA_SetValue"},
      {&p.SetStringData, "DMA_SetStringData"},
      {&p.SetLogFontData, "DMA_SetLogFontData"},
      {&p.GetUserSettingInfo, "DMA_GetUserSettingInfo"},
      {&p.SetUserSettingInfo, "DMA_SetUserSettingInfo"},
      {&p.ReplaceDocProp, "DMA_ReplaceDocProp"},
      {&p.ExtractDocProp, "DMA_ExtractDocProp"},
      {&p.ExtractOneTime, "DMA_ExtractOneTime"},
      {&p.QueryStructSize, "DMA_QueryStructSize"},
      {&p.GetNameFromInfo, "DMA_GetNameFromInfo"},
      {&p.AccessibleData, "DMA_AccessibleData"},
      {&p.ApplyData, "DMA_ApplyData"},
      {&p.DeleteData, "DMA_DeleteData"},
      {&p.SetFaxAddressNum, "DMA_SetFaxAddressNum"},
      {&p.GetFaxAddressNum, "DMA_GetFaxAddressNum"},
      {&p.EnumDMAID_ByTargetInfo, "DMA_EnumDMAID_ByTargetInfo"},
      {&p.GetStringData_StrLength, "DMA_GetStringData_StrLength"},
      {&p.SetStringData_StrLength, "DMA_SetStringData_StrLength"},
  };
  for (const Slot& s : slots) s.slot->set(tavo_proc<void*>(module, s.name));
  for (int i = 0; i < 6; ++i)
    if (!slots[i].slot->get()) return FALSE;
  // The user-setting pair: the setter is required when the getter exists.
  if (p.GetUserSettingInfo.get() && !p.SetUserSettingInfo.get()) return FALSE;
  // A setter without its getter is dropped, so ReadUserSettingInfo and Save treat the pair as
  // absent.
  if (!p.GetUserSettingInfo.get()) p.SetUserSettingInfo.set(nullptr);
  return TRUE;
}

// The DEVMODE with room for the extension behind it.
BOOL ReadDevmode(DdmAccessHandle* h, HANDLE printer) {
  // The source depends on kind and scope. A kind-3 driver opened printer-wide gives its global
  // defaults through level 8; otherwise the driver is asked through DocumentProperties, in the
  // ANSI or the wide form.
  std::vector<BYTE> dm;
  if (h->driverKind == DDM_KIND_USER && h->openFlags == 0) {
    std::vector<BYTE> info = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(printer, 8, b, n, need); });
    if (info.empty()) return FALSE;
    const DEVMODEW* w = reinterpret_cast<const PRINTER_INFO_8W*>(info.data())->pDevMode;
    if (!w) return FALSE;
    const BYTE* b = reinterpret_cast<const BYTE*>(w);
    // The record is dmSize public bytes followed by dmDriverExtra private ones. It is copied
    // because info goes away with this block.
    dm.assign(b, b + w->dmSize + w->dmDriverExtra);
  } else if (h->driverKind == DDM_KIND_ANSI) {
    // With mode 0 the call returns the size the DEVMODE needs.
    LONG n = DocumentPropertiesA(nullptr, printer, h->printerName, nullptr, nullptr, 0);
    if (n <= 0) return FALSE;
    dm.resize(static_cast<size_t>(n));
    if (DocumentPropertiesA(nullptr, printer, h->printerName, reinterpret_cast<LPDEVMODEA>(dm.data()), nullptr,
                            DM_OUT_BUFFER) != IDOK)
      return FALSE;
  } else {
    std::u16string name = Wide(h->printerName);
    LONG n = DocumentPropertiesW(nullptr, printer, reinterpret_cast<LPWSTR>(name.data()), nullptr, nullptr, 0);
    if (n <= 0) return FALSE;
    dm.resize(static_cast<size_t>(n));
    if (DocumentPropertiesW(nullptr, printer, reinterpret_cast<LPWSTR>(name.data()),
                            reinterpret_cast<LPDEVMODEW>(dm.data()), nullptr, DM_OUT_BUFFER) != IDOK)
      return FALSE;
  }
  // The private part starts behind the public one the DEVMODE names.
  const DWORD publicSize = h->driverKind == DDM_KIND_ANSI ? reinterpret_cast<const DEVMODEA*>(dm.data())->dmSize
                                                          : reinterpret_cast<const DEVMODEW*>(dm.data())->dmSize;
  // At least two bytes must follow the public part, because the version is read from there.
  if (dm.size() < size_t{publicSize} + 2 || publicSize < 148) return FALSE;
  h->devmodeSize = static_cast<DWORD>(dm.size());
  // The buffer takes the larger of two sizes: the DEVMODE plus an extension, or the full record.
  // PlaceExtension can then append without growing it, and the bytes not filled are zero.
  BYTE* buffer = ddm_Alloc(std::max<size_t>(dm.size() + DRV_EXTENSION_SIZE, DRV_DEVMODE_FULL_SIZE));
  if (!buffer) return FALSE;
  std::memcpy(buffer, dm.data(), dm.size());
  // The private part begins with its version, which ReadPrinterData later compares with that of
  // the printer data.
  std::memcpy(&h->devmodeVersion, buffer + publicSize, 2);
  h->devmode.set(buffer);
  return TRUE;
}

BOOL ReadPrinterData(DdmAccessHandle* h, HANDLE printer, const DRIVER_INFO_3A* driver) {
  BYTE* block = nullptr;
  DWORD size = 0;
  if (h->driverKind != DDM_KIND_ANSI && driver->pConfigFile) {
    // A configuration library of another driver may offer a converted block.
    HMODULE config = LoadLibraryA(driver->pConfigFile);
    using UpgradeFn = BOOL (*)(HANDLE, void*, DWORD*, INT);
    auto upgrade = config ? tavo_proc<UpgradeFn>(config, "GetUpgradedPrinterData") : nullptr;
    DWORD n = 0;
    // The first call passes no buffer and only asks for the size, which is bounded before anything
    // is allocated.
    if (upgrade && upgrade(printer, nullptr, &n, 0) && n >= 4 && n <= PD_MAX_BLOB) {
      block = ddm_Alloc(n);
      if (block && upgrade(printer, block, &n, 0))
        size = n;
      else
        ddm_Free(block), block = nullptr;
    }
    if (config) FreeLibrary(config);
  }
  // Without a converted block the stored one is read, always from the printer-wide place.
  if (!block && !ReadBlob(printer, {u"PrinterData", u"PrinterDataSize"}, false, &block, &size)) return FALSE;
  // The version lies in bytes 2 and 3, so fewer than 4 bytes cannot be used.
  if (size < 4) {
    ddm_Free(block);
    return FALSE;
  }
  // DMA calls read the block as a whole DrvPrinterData.
  if (size < DRV_PRINTERDATA_SIZE) {
    BYTE* full = ddm_Alloc(DRV_PRINTERDATA_SIZE);
    if (!full) {
      ddm_Free(block);
      return FALSE;
    }
    std::memcpy(full, block, size);
    ddm_Free(block);
    block = full;
  }
  h->printerData.set(block);
  // Keeps the length that was read, not the padded one, so Save writes back as many bytes as came
  // in.
  h->printerDataSize = size;
  std::memcpy(&h->printerDataVersion, block + 2, 2);
  // Both records must carry the same version. On a mismatch the block already belongs to the
  // handle, and ddm_Destroy frees it.
  return h->printerDataVersion == h->devmodeVersion;
}

// Appends the extension bytes of the "N_Dev" block behind the DEVMODE.
void PlaceExtension(DdmAccessHandle* h) {
  // The block must be at least as long as its header, or the subtraction below would wrap around;
  // Open checks this first.
  DWORD header = ddm_BlockHeaderSize(h, true);
  DWORD n = std::min<DWORD>(ddm_BlockDataSize(h, h->ndev, true), DRV_EXTENSION_SIZE);
  // The size named in the header is only a claim. With a 24-byte header, a block of 100 bytes that
  // names 200 yields at most 76.
  n = std::min<DWORD>(n, h->ndev.size - header);
  std::memcpy(h->devmode.get() + h->devmodeSize, h->ndev.data.get() + header, n);
}

BOOL ReadUserSettingInfo(DdmAccessHandle* h, HANDLE printer) {
  auto set = DdmProc<DMA_SetUserSettingInfoFn>(h->procs.SetUserSettingInfo);
  auto get = DdmProc<DMA_GetUserSettingInfoFn>(h->procs.GetUserSettingInfo);
  // An access library without this pair keeps no such settings, which is no error.
  if (!set || !get) return TRUE;
  if (HKEY key = OpenUser(printer, nullptr, false)) {
    DWORD type = 0, n = 0;
    // A missing or too short value is passed over, and the library's current settings are used as
    // they are.
    if (RegQueryValueExW(key, kUsiValue, nullptr, &type, nullptr, &n) == ERROR_SUCCESS && n >= 2) {
      std::vector<BYTE> stored(n + sizeof(UserSettingInfo), 0);  // short copies read as zero past their end
      if (RegQueryValueExW(key, kUsiValue, nullptr, &type, stored.data(), &n) != ERROR_SUCCESS ||
          set(h, reinterpret_cast<const WORD*>(stored.data())) != DDM_OK) {
        RegCloseKey(key);
        return FALSE;
      }
    }
    RegCloseKey(key);
  }
  DWORD n = 0;
  // The size query is expected to answer DDM_ERR_BUFFER with the size in n; anything else counts
  // as a failure.
  if (get(h, nullptr, &n) != DDM_ERR_BUFFER || !n) return FALSE;
  BYTE* copy = ddm_Alloc(n);
  if (!copy) return FALSE;
  if (get(h, reinterpret_cast<WORD*>(copy), &n) != DDM_OK) {
    ddm_Free(copy);
    return FALSE;
  }
  // Read back from the library rather than kept as stored. Save compares against this copy to see
  // whether anything changed.
  ddm_ReplaceBlock(&h->userSettingInfo, copy, n);
  return TRUE;
}

std::u16string MachineDriverDataKey(const DdmAccessHandle* h) {
  return std::u16string(kMachinePrinters) + Wide(h->printerName) + u"\\PrinterDriverData";
}

BOOL ReadFontTable(DdmAccessHandle* h, HANDLE printer) {
  BYTE* data = nullptr;
  DWORD size = 0;
  if (h->driverKind != DDM_KIND_ANSI) {
    // On success the block passes to the handle.
    if (ReadBlob(printer, {u"FontSubTable", u"FontSubTableSize"}, false, &data, &size))
      ddm_ReplaceBlock(&h->fontTable, data, size);
    return TRUE;  // a missing table is no error
  }
  HKEY key = nullptr;
  // For the ANSI kind the pair lies directly in the printer's machine-wide registry key and does
  // not go through the chunked printer data.
  std::u16string path = MachineDriverDataKey(h);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return TRUE;
  DWORD n = 0, type = 0, bytes = sizeof n;
  if (RegQueryValueExW(key, u"FontSubTableSize", nullptr, &type, reinterpret_cast<BYTE*>(&n), &bytes) ==
          ERROR_SUCCESS &&
      n > 0 && n <= PD_MAX_BLOB) {
    data = ddm_Alloc(n);
    DWORD got = n;
    // Same rule as in ReadUserBlob: data of another length than announced is dropped, and the
    // handle stays without a table.
    if (data && RegQueryValueExW(key, u"FontSubTable", nullptr, &type, data, &got) == ERROR_SUCCESS && got == n)
      ddm_ReplaceBlock(&h->fontTable, data, n);
    else
      ddm_Free(data);
  }
  RegCloseKey(key);
  return TRUE;
}

BOOL WriteFontTable(DdmAccessHandle* h, HANDLE printer) {
  const BYTE* data = h->fontTable.data.get();
  // Nothing held means nothing to write, and the stored table stays as it is.
  if (!data || !h->fontTable.size) return TRUE;
  if (h->driverKind != DDM_KIND_ANSI)
    return pd_WriteChunked(printer, data, h->fontTable.size, u"FontSubTable", u"FontSubTableSize");
  HKEY key = nullptr;
  std::u16string path = MachineDriverDataKey(h);
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(path.c_str()), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  DWORD n = h->fontTable.size;
  // The size is written only after the data went through.
  BOOL ok = RegSetValueExW(key, u"FontSubTable", 0, REG_BINARY, data, n) == ERROR_SUCCESS &&
            RegSetValueExW(key, u"FontSubTableSize", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) ==
                ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Opens a printer into a new handle. After the allocation each step runs only while ok still
// holds, so a failure anywhere falls through to one clean-up at the end, which closes the printer
// and frees whatever the handle holds by then.
DdmAccessHandle* Open(const char* name, INT flags) {
  // At most 259 characters, so that the name and its NUL fit the handle's field.
  if (!name || (flags != 0 && flags != 1) || std::strlen(name) >= 260) return nullptr;
  HANDLE printer = nullptr;
  if (!OpenPrinterA(name, &printer, nullptr)) return nullptr;
  // ddm_Alloc zeroes the handle. ddm_Destroy can therefore run on a half-filled one, and the names
  // copied below without their NUL still end in one.
  auto* h = reinterpret_cast<DdmAccessHandle*>(ddm_Alloc(sizeof(DdmAccessHandle)));
  bool ok = h != nullptr;
  if (ok) {
    std::memcpy(h->printerName, name, std::strlen(name));
    h->openFlags = static_cast<WORD>(flags);
  }
  std::vector<BYTE> driverInfo = Fetch([&](BYTE* b, DWORD n, DWORD* need) {
    return GetPrinterDriverA(printer, nullptr, 3, b, n, need);
  });
  std::vector<BYTE> printerInfo = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterA(printer, 2, b, n, need); });
  const auto* driver = reinterpret_cast<const DRIVER_INFO_3A*>(driverInfo.data());
  ok = ok && !driverInfo.empty() && !printerInfo.empty();
  if (ok) {
    // The driver's cVersion fixes the kind, which later decides on ANSI or wide calls, the
    // library's directory, the header sizes and whether per-user storage exists.
    switch (driver->cVersion) {
      case 0:
      case 1024: h->driverKind = DDM_KIND_ANSI; break;
      case 2: h->driverKind = DDM_KIND_WIDE; break;
      case 3: h->driverKind = DDM_KIND_USER; break;
      default: ok = false;
    }
    const char* driverName = reinterpret_cast<const PRINTER_INFO_2A*>(printerInfo.data())->pDriverName;
    // The strict comparison leaves room for the NUL in the handle's field.
    ok = ok && driverName && std::strlen(driverName) < sizeof h->driverName && driver->pDependentFiles;
    if (ok) std::memcpy(h->driverName, driverName, std::strlen(driverName));
  }
  std::string access = ok ? AccessLibraryName(h, driver) : std::string();
  // The order is needed: ReadPrinterData compares its version with the one ReadDevmode stored, and
  // the DMA calls below need the bound library and both records.
  ok = ok && !access.empty() && BindAccessLibrary(h, access) && ReadDevmode(h, printer) &&
       ReadPrinterData(h, printer, driver);
  if (ok) {
    // Filled in before the access library is handed the handle for the first time.
    h->interfaceVersion = DDM_INTERFACE_VERSION;
    h->handleSize = DDM_HANDLE_SIZE;
  }
  bool perUser = false;
  if (ok && h->driverKind == DDM_KIND_USER) {
    INT stored = 0;
    // Loading follows the stored mark, saving the requested scope. If a user opens with flags 1
    // while the mark is not 1, the blocks come from the printer-wide place, and Save then writes
    // them to the user's key.
    if (DdmProc<DMA_GetValueFn>(h->procs.GetValue)(h, kIdPerUser, &stored) == DDM_OK) perUser = stored == 1;
    DdmProc<DMA_SetValueFn>(h->procs.SetValue)(h, kIdPerUser, flags == 1 ? 1 : 0);
  }
  if (ok) {
    BYTE* data = nullptr;
    DWORD size = 0;
    // This block is required, and PlaceExtension relies on its complete header.
    ok = ReadBlob(printer, kNdev, perUser, &data, &size) && size >= ddm_BlockHeaderSize(h, true);
    if (ok) {
      ddm_ReplaceBlock(&h->ndev, data, size);
      PlaceExtension(h);
    } else {
      // Covers both a failed read, where data is null, and a block that is too short.
      ddm_Free(data);
    }
  }
  if (ok) {
    BYTE* data = nullptr;
    DWORD size = 0;
    // These two blocks are optional; a missing one leaves its place in the handle empty.
    if (ReadBlob(printer, kTmb, perUser, &data, &size)) ddm_ReplaceBlock(&h->tmb, data, size);
    if (ReadBlob(printer, kSp, perUser, &data, &size)) ddm_ReplaceBlock(&h->sp, data, size);
  }
  ok = ok && ReadUserSettingInfo(h, printer) && ddm_LoadLists(h, printer, perUser) && ReadFontTable(h, printer);
  // The printer stays open only while the handle is filled. Save opens it again by name.
  ClosePrinter(printer);
  if (!ok && h) {
    ddm_Destroy(h);
    return nullptr;
  }
  return h;
}

BOOL WriteDevmode(DdmAccessHandle* h, HANDLE printer) {
  BYTE* dm = h->devmode.get();
  if (h->driverKind == DDM_KIND_USER) {
    PRINTER_INFO_8W info{reinterpret_cast<LPDEVMODEW>(dm)};
    // Level 9 sets the current user's defaults, level 8 the global ones. One structure serves
    // both, since each consists of a single DEVMODE pointer.
    return SetPrinterW(printer, h->openFlags == 1 ? 9 : 8, reinterpret_cast<LPBYTE>(&info), 0);
  }
  if (h->driverKind == DDM_KIND_WIDE) {
    // Level 2 sets many printer properties at once, so the current ones are fetched and only the
    // DEVMODE is exchanged.
    std::vector<BYTE> info = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(printer, 2, b, n, need); });
    if (info.empty()) return FALSE;
    auto* p = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
    p->pDevMode = reinterpret_cast<LPDEVMODEW>(dm);
    // Leaves the security descriptor out of the write.
    p->pSecurityDescriptor = nullptr;
    return SetPrinterW(printer, 2, info.data(), 0);
  }
  PRINTER_INFO_2A info{};
  std::vector<BYTE> current = Fetch([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterA(printer, 2, b, n, need); });
  if (current.empty()) return FALSE;
  // The copied structure still points to strings inside current, which must live until SetPrinterA
  // has returned.
  info = *reinterpret_cast<const PRINTER_INFO_2A*>(current.data());
  info.pDevMode = reinterpret_cast<LPDEVMODEA>(dm);
  info.pSecurityDescriptor = nullptr;
  return SetPrinterA(printer, 2, reinterpret_cast<LPBYTE>(&info), 0);
}

// "N_Dev" with the current extension (and the fax list block, when the
// access library knows it) for writing.
std::vector<BYTE> CurrentNdev(DdmAccessHandle* h) {
  DWORD header = ddm_BlockHeaderSize(h, true);
  DWORD ext = std::min<DWORD>(ddm_BlockDataSize(h, h->ndev, true), DRV_EXTENSION_SIZE);
  std::vector<BYTE> out(h->ndev.data.get(), h->ndev.data.get() + h->ndev.size);
  // The same three limits as in PlaceExtension, so exactly the bytes placed at opening are taken
  // back.
  ext = std::min<DWORD>(ext, h->ndev.size - header);
  std::memcpy(out.data() + header, h->devmode.get() + h->devmodeSize, ext);
  if (h->procs.QueryStructSize.get() && h->procs.GetFaxAddressNum.get()) {
    // Cuts off what followed the extension, so that the rebuilt fax block replaces the stored one
    // and does not come behind it.
    out.resize(header + ext);
    DWORD faxSize = 0;
    BYTE* fax = ddm_BuildFaxBlock(h, &faxSize);
    if (fax) out.insert(out.end(), fax, fax + faxSize);
    ddm_Free(fax);
  }
  return out;
}

INT Save(DdmAccessHandle* h, INT flags) {
  if (!h) return DDM_ERR_FAILED;
  // A handle opened printer-wide holds the global settings, which must not be written as a user's
  // own.
  if (flags == 1 && h->driverKind == DDM_KIND_USER && h->openFlags == 0) return DDM_ERR_FAILED;
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSA defaults{nullptr, nullptr, kFullAccess};
  // Only a printer-wide save asks for full access; a user's save opens the printer with default
  // rights.
  if (!OpenPrinterA(h->printerName, &printer, flags == 0 ? &defaults : nullptr)) return DDM_ERR_FAILED;
  // The place of the blocks follows how the handle was opened, not which save was called: SaveData
  // on a handle opened with flags 1 still writes them to the user's key.
  const bool userKey = h->driverKind == DDM_KIND_USER && h->openFlags == 1;
  bool ok = true;
  // For kinds 0 and 2 a user's save skips the DEVMODE and the blocks, and goes on with the user
  // settings and lists.
  if (h->driverKind == DDM_KIND_USER || flags == 0) {
    ok = WriteDevmode(h, printer);
    if (ok) {
      std::vector<BYTE> ndev = CurrentNdev(h);
      ok = WriteBlob(printer, kNdev, userKey, ndev.data(), static_cast<DWORD>(ndev.size()));
      if (ok) {
        // The held block now matches what was stored.
        BYTE* copy = ddm_Alloc(ndev.size());
        if (copy) {
          std::memcpy(copy, ndev.data(), ndev.size());
          ddm_ReplaceBlock(&h->ndev, copy, static_cast<DWORD>(ndev.size()));
        }
      }
    }
    if (ok && h->tmb.data.get()) ok = WriteBlob(printer, kTmb, userKey, h->tmb.data.get(), h->tmb.size);
    if (ok && h->sp.data.get()) ok = WriteBlob(printer, kSp, userKey, h->sp.data.get(), h->sp.size);
    // The printer data is shared by all users, so only SaveData writes it, and always to the
    // printer-wide place.
    if (ok && flags == 0)
      ok = pd_WriteChunked(printer, h->printerData.get(), h->printerDataSize, u"PrinterData", u"PrinterDataSize");
  }
  auto get = DdmProc<DMA_GetUserSettingInfoFn>(h->procs.GetUserSettingInfo);
  if (ok && get) {
    DWORD n = 0;
    std::vector<BYTE> now;
    ok = get(h, nullptr, &n) == DDM_ERR_BUFFER && n > 0;
    if (ok) {
      now.resize(n);
      ok = get(h, reinterpret_cast<WORD*>(now.data()), &n) == DDM_OK;
    }
    if (ok) {
      HKEY key = OpenUser(printer, nullptr, false);
      DWORD type = 0, size = 0;
      bool stored = key && RegQueryValueExW(key, kUsiValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
      if (key) RegCloseKey(key);
      const DdmBlock& kept = h->userSettingInfo;
      bool unchanged = !kept.data.get() ||
                       (kept.size == now.size() && std::memcmp(kept.data.get(), now.data(), now.size()) == 0);
      // A value that exists is written again each time. One that does not is created only if the
      // settings differ from the copy taken at opening, so opening and saving alone does not
      // create it.
      if (stored || !unchanged) {
        key = OpenUser(printer, nullptr, true);
        ok = key && RegSetValueExW(key, kUsiValue, 0, REG_BINARY, now.data(), static_cast<DWORD>(now.size())) ==
                        ERROR_SUCCESS;
        if (key) RegCloseKey(key);
      }
    }
  }
  // The lists and the font table are written only with a library that exports DMA_GetNameFromInfo,
  // the font table in addition only by SaveData.
  if (ok && h->procs.GetNameFromInfo.get()) {
    ok = ddm_SaveLists(h, printer, userKey);
    if (ok && flags == 0) ok = WriteFontTable(h, printer);
  }
  ClosePrinter(printer);
  return ok ? DDM_OK : DDM_ERR_FAILED;
}

}  // namespace

// ---- Shared helpers -----------------------------------------------------------

DWORD ddm_BlockHeaderSize(const DdmAccessHandle* h, bool ndev) {
  // The "N_Dev" header is 4 bytes longer than that of the other blocks, in the ANSI form as well
  // as in the wide one.
  if (h->driverKind == DDM_KIND_ANSI) return ndev ? 16 : 12;
  return ndev ? 24 : 20;
}

DWORD ddm_BlockDataSize(const DdmAccessHandle* h, const DdmBlock& block, bool ndev) {
  DWORD header = ddm_BlockHeaderSize(h, ndev);
  // A missing block, or one shorter than its header, counts as holding no data.
  if (!block.data.get() || block.size < header) return 0;
  DWORD size = 0;
  // The data size is the last DWORD of the header: at offset 20 of a 24-byte one. It is what the
  // block claims, so callers still have to limit it by block.size.
  std::memcpy(&size, block.data.get() + header - 4, 4);
  return size;
}

BYTE* ddm_Alloc(size_t size) {
  if (!size) size = 1;
  // Zero-filled memory is part of the contract: Open relies on it for null pointers and string
  // ends, the record readers for padding.
  return static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
}

void ddm_Free(void* p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

void ddm_ReplaceBlock(DdmBlock* block, BYTE* data, DWORD size) {
  // Takes over data, which must come from ddm_Alloc. The old block is freed first, so data must
  // not be the block already held. Null empties the entry.
  ddm_Free(block->data.get());
  block->data.set(data);
  block->size = data ? size : 0;
  block->zero = 0;
}

BOOL ddm_UserKeyPath(HANDLE printer, const char16_t* subKey, char16_t* out, INT capacity) {
  BYTE id[UREG_ID_SIZE];
  // The user's key is named after an id kept with the printer, so without a readable id there is
  // no path.
  if (!ureg_ReadPrinterId(printer, id)) return FALSE;
  return ureg_BuildKeyPath(kUserBase, id, subKey, out, capacity);
}

BOOL ddm_OpenUserKey(HANDLE printer, const char16_t* subKey, bool write, void** key) {
  char16_t path[UREG_PATH_CHARS];
  *key = nullptr;
  if (!ddm_UserKeyPath(printer, subKey, path, UREG_PATH_CHARS)) return FALSE;
  HKEY k = nullptr;
  // Each failure leads to another try, also when a key opened for reading does not exist.
  for (INT attempt = 0; attempt < kKeyTries; ++attempt) {
    DWORD disposition = 0;
    LSTATUS e = write ? RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                        &disposition)
                      : RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k);
    if (e == ERROR_SUCCESS) {
      // A new key holds the printer's attribute word as its default value.
      DWORD type = 0, n = 0;
      // Only the printer's own key gets this value, not a subkey, and only if it has no default
      // value yet.
      if (write && !subKey && RegQueryValueExW(k, nullptr, nullptr, &type, nullptr, &n) == ERROR_FILE_NOT_FOUND) {
        DWORD attributes = 0;
        // Level 5 is asked only if level 4 gives nothing; if both fail, 0 is stored.
        for (DWORD level : {4u, 5u}) {
          std::vector<BYTE> info = Fetch([&](BYTE* b, DWORD size, DWORD* need) {
            return GetPrinterW(printer, level, b, size, need);
          });
          if (info.empty()) continue;
          attributes = level == 4 ? reinterpret_cast<const PRINTER_INFO_4W*>(info.data())->Attributes
                                  : reinterpret_cast<const PRINTER_INFO_5W*>(info.data())->Attributes;
          break;
        }
        RegSetValueExW(k, nullptr, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&attributes), sizeof attributes);
      }
      *key = k;
      return TRUE;
    }
    Sleep(10);
  }
  return FALSE;
}

// Frees the handle with all it owns. Members never filled are null and are skipped, which lets
// Open use it after a failure at any step.
void ddm_Destroy(DdmAccessHandle* h) {
  if (!h) return;
  if (HMODULE m = static_cast<HMODULE>(h->accessModule.get())) FreeLibrary(m);
  ddm_Free(h->devmode.get());
  ddm_Free(h->printerData.get());
  ddm_ReplaceBlock(&h->ndev, nullptr, 0);
  ddm_ReplaceBlock(&h->tmb, nullptr, 0);
  ddm_ReplaceBlock(&h->sp, nullptr, 0);
  ddm_ReplaceBlock(&h->fontTable, nullptr, 0);
  ddm_ReplaceBlock(&h->userSettingInfo, nullptr, 0);
  ddm_FreeLists(h);
  // The file is deleted before the memory that holds its name is freed.
  if (char* temp = h->tempFileName.get()) {
    DeleteFileA(temp);
    ddm_Free(temp);
  }
  ddm_Free(h);
}

// ---- Exports ------------------------------------------------------------------

DdmAccessHandle* DdmDLL_Initialize(const char* printerName) { return Open(printerName, 0); }

DdmAccessHandle* DdmDLL_InitializeEx(const char* printerName, INT flags) { return Open(printerName, flags); }

INT DdmDLL_SaveData(DdmAccessHandle* handle) { return Save(handle, 0); }

INT DdmDLL_SaveDataForUser(DdmAccessHandle* handle) { return Save(handle, 1); }

INT DdmDLL_Termination(DdmAccessHandle* handle) {
  if (!handle) return DDM_ERR_FAILED;
  // The handle's memory is gone after this, and the caller's pointer must not be used again.
  ddm_Destroy(handle);
  return DDM_OK;
}

INT DdmDLL_ExtractData(DdmAccessHandle* handle, DWORD* size, void* out) {
  if (!handle || !size) return DDM_ERR_FAILED;
  if (!out) {
    // A size query must come with *size at 0; a null buffer with any other size is taken as an
    // error.
    if (*size) return DDM_ERR_FAILED;
    *size = DDM_HANDLE_SIZE;
    return DDM_ERR_BUFFER;
  }
  if (*size < DDM_HANDLE_SIZE) return DDM_ERR_BUFFER;
  // The image is a plain copy of the bytes, pointers included. It owns nothing, and ReplaceData
  // takes it back only while the handle still holds the same blocks.
  std::memcpy(out, handle, DDM_HANDLE_SIZE);
  return DDM_OK;
}

INT DdmDLL_ReplaceData(DdmAccessHandle* handle, DWORD size, const void* image) {
  if (!handle) return DDM_ERR_FAILED;
  if (size != DDM_HANDLE_SIZE) return DDM_ERR_SIZE;
  if (!image) return DDM_ERR_FAILED;
  DdmAccessHandle in;
  // Works on a local copy, since the caller's bytes need not be aligned for the structure.
  std::memcpy(&in, image, sizeof in);
  if (in.devmodeVersion != handle->devmodeVersion || in.printerDataVersion != handle->printerDataVersion ||
      std::memcmp(in.driverName, handle->driverName, sizeof in.driverName) != 0)
    return DDM_ERR_VERSION;
  // Everything from the record pointers on must be the handle's own: an
  // image can only name blocks this handle holds.
  DdmAccessHandle mine;
  std::memcpy(&mine, handle, sizeof mine);
  // The open flags may differ from the handle's, so they are made equal before the comparison and
  // checked for 0 or 1 on their own.
  mine.openFlags = in.openFlags;
  if (std::memcmp(reinterpret_cast<const BYTE*>(&in) + offsetof(DdmAccessHandle, devmode),
                  reinterpret_cast<const BYTE*>(&mine) + offsetof(DdmAccessHandle, devmode),
                  DDM_HANDLE_SIZE - offsetof(DdmAccessHandle, devmode)) != 0 ||
      (in.openFlags != 0 && in.openFlags != 1) || in.printerName[259] != 0)
    return DDM_ERR_FAILED;
  // Only these two fields are taken over. They decide where the next save goes: Save opens the
  // printer by this name and chooses the user's or the printer-wide place by these flags.
  std::memcpy(handle->printerName, in.printerName, sizeof in.printerName);
  handle->openFlags = in.openFlags;
  return DDM_OK;
}

/*
 * Answers questions about a printer by finding its driver's data file through the spooler, opening
 * that file as a model image plus base image, and looking up items, options, papers and keys in
 * them. Item and paper lookups search both images; device values, feature words and driver strings
 * come from the model image alone. Most paper functions chain the same steps: item default or
 * given value, then option record, then the paper record it targets. Records are temporary, so
 * strings that outlive them are copied first. Many functions preset the error output to failure
 * and overwrite it once a reader status is known.
 */
#include "driver/common/ddd_Access.h"

#include "driver/common/policy_File.h"

#include <cstring>

#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

using namespace ddd_fmt;

namespace {

// Makes an output optional: a null pointer drops the value. The cast narrows silently, so the
// output type has to be wide enough for the value.
template <typename T, typename V>
void Set(T* out, V v) {
  if (out) *out = static_cast<T>(v);
}

// A spooler query into a new block (size query first).
template <typename Query>
BYTE* QueryBlock(Query query) {
  DWORD needed = 0;
  // The size query is expected to fail with ERROR_INSUFFICIENT_BUFFER. Success, another error or a
  // size of zero leaves nothing to fetch, and the caller gets null.
  if (query(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
  auto* block = static_cast<BYTE*>(ddd_Alloc(needed));
  if (!block) return nullptr;
  if (!query(block, needed, &needed)) {
    ddd_FreeMemory(block);
    return nullptr;
  }
  return block;
}

// The strings in the structure lie in the same block, so callers copy what they keep before
// freeing it.
DRIVER_INFO_2W* DriverInfo(HANDLE printer) {
  if (!printer) return nullptr;
  return reinterpret_cast<DRIVER_INFO_2W*>(QueryBlock([printer](BYTE* b, DWORD n, DWORD* need) {
    return GetPrinterDriverW(printer, nullptr, 2, b, n, need);
  }));
}

// The policy file beside the database; without one the policy stays null.
DddPolicy* LoadPolicy(DddDatabase* db, LPCWSTR dataFilePath) { return policy_LoadFor(db, dataFilePath); }
void FreePolicy(DddPolicy* policy) { policy_Free(policy); }

}  // namespace

INT ddd_ClientError(WORD status) {
  switch (status) {
    case DDD_OK: return DDD_ERR_NONE;
    case DDD_NOT_FOUND: return DDD_ERR_NOT_FOUND;
    case DDD_NO_MEMORY: return DDD_ERR_NO_MEMORY;
    default: return DDD_ERR_FAIL;
  }
}

// ---- Opening and closing ------------------------------------------------------------

DddDatabase* ddd_AllocDatabase() { return static_cast<DddDatabase*>(ddd_Alloc(sizeof(DddDatabase))); }

// Releases the policy and the structure but does not close the images. An opened database
// therefore goes through ddd_Close; this one serves as the last step there and as cleanup after a
// failed open.
void ddd_FreeDatabase(DddDatabase* db) {
  if (!db) return;
  FreePolicy(db->policy);
  ddd_FreeMemory(db);
}

LPWSTR ddd_GetDataFilePath(HANDLE printer) {
  DRIVER_INFO_2W* info = DriverInfo(printer);
  LPWSTR path = info && info->pDataFile ? ddd_DupString(info->pDataFile) : nullptr;
  ddd_FreeMemory(info);
  return path;
}

// A missing path and an unreadable file end alike, in null with the new structure freed. The
// policy comes last because its loader receives the database with the images already open, and a
// null policy does not fail the open.
DddDatabase* ddd_OpenFile(LPCWSTR path) {
  DddDatabase* db = ddd_AllocDatabase();
  if (!db) return nullptr;
  if (!path || ddd_OpenImages(path, &db->model, &db->base) != DDD_OK) {
    ddd_FreeDatabase(db);
    return nullptr;
  }
  db->policy = LoadPolicy(db, path);
  return db;
}

DddDatabase* ddd_Open(HANDLE printer) {
  LPWSTR path = ddd_GetDataFilePath(printer);
  if (!path) return nullptr;
  DddDatabase* db = ddd_OpenFile(path);
  ddd_FreeMemory(path);
  return db;
}

// The images are closed first, while the structure that holds them still exists. The structure is
// freed even when closing reports an error, so db must not be used again after either result.
BOOL ddd_Close(DddDatabase* db) {
  if (!db) return FALSE;
  WORD st = ddd_CloseImages(&db->model, &db->base);
  ddd_FreeDatabase(db);
  return st == DDD_OK;
}

// ---- Item values ------------------------------------------------------------------------

BOOL ddd_GetItemValue(DddDatabase* db, WORD ddmid, ULONG_PTR* value, WORD* type, INT* error) {
  // Preset so that the argument check below already reports a failure; the reader status replaces
  // it afterwards.
  Set(error, DDD_ERR_FAIL);
  if (!db || !value) return FALSE;
  void* block = nullptr;
  WORD t = 0;
  WORD st = ddd_ReadItemDefault(&db->model, &db->base, ddmid, &block, &t);
  Set(error, ddd_ClientError(st));
  if (st != DDD_OK) return FALSE;
  Set(type, t);
  // The block itself becomes the result here and passes to the caller, who needs the returned type
  // to free it correctly. Other types are copied into a number and their block is freed below.
  if (t == kValText) {
    *value = reinterpret_cast<ULONG_PTR>(block);
    return TRUE;
  }
  // Shorter values zero-extended; the copy holds at least four bytes.
  DWORD v = 0;
  std::memcpy(&v, block, 4);
  // Masking drops the bytes behind a short value and does not extend the sign: a kValShort of -1
  // is returned as 65535.
  if (t == kValShort || t == kValWord) v &= 0xFFFF;
  else if (t == kValByte) v &= 0xFF;
  *value = v;
  ddd_FreeMemory(block);
  return TRUE;
}

// Only text values own memory. For a number the result is FALSE and nothing is freed, so FALSE is
// no sign of a leak.
BOOL ddd_FreeItemValue(ULONG_PTR value, WORD type) {
  if (type == kValText && value) {
    ddd_FreeMemory(reinterpret_cast<void*>(value));
    return TRUE;
  }
  return FALSE;
}

BOOL ddd_GetItemDefaultValue(DddDatabase* db, WORD ddmid, void** value, INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db || !value) return FALSE;
  WORD st = ddd_ReadItemDefault(&db->model, &db->base, ddmid, value, nullptr);
  Set(error, ddd_ClientError(st));
  return st == DDD_OK;
}

BOOL ddd_GetItemInfo(DddDatabase* db, WORD ddmid, BYTE* kind, WORD* optionCount, LPCWSTR* name,
                     DddRecord** record, INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db || !record) return FALSE;
  *record = nullptr;
  WORD type = 0;
  void* found = nullptr;
  WORD st = ddd_FindItemRecord(DDD_READ_FULL, &db->model, &db->base, ddmid, nullptr, &type, &found);
  Set(error, ddd_ClientError(st));
  if (st != DDD_OK) return FALSE;
  if (type == kRecHeader) {  // the model name is no item
    ddd_FreeMemory(found);
    Set(error, DDD_ERR_FAIL);
    return FALSE;
  }
  DddRecord* r = static_cast<DddRecord*>(found);
  // Other record kinds leave kind and optionCount untouched, so callers set them beforehand, as
  // ddd_FindPaper does with its count of 0.
  if (r->type == kRecDeviceItem || r->type == kRecItem) {
    Set(kind, r->u.item.kind);
    Set(optionCount, r->u.item.options.count);
  }
  Set(name, ddd_GetRecordName(r));
  *record = r;
  return TRUE;
}

BOOL ddd_GetOptionInfo(DddDatabase* db, WORD ddmid, WORD n, DddRecord** info, INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db || !info) return FALSE;
  WORD st = ddd_ReadOptionRecordInfo(&db->model, &db->base, ddmid, n, info);
  Set(error, ddd_ClientError(st));
  return st == DDD_OK;
}

BOOL ddd_ReadOptionInfo(const DddRecord* info, const void** value, LPCWSTR* name, WORD* valueType,
                        const DddRecord** constraints) {
  if (!info || info->type != kRecOptionInfo) return FALSE;
  const DddOptionInfoBody& b = info->u.optionInfo;
  Set(value, b.value);
  Set(name, b.name);
  Set(valueType, b.valueType);
  Set(constraints, b.constraints);
  return TRUE;
}

// Takes the pointer by value, so the caller's own variable still holds the old address afterwards
// and must not be used. ddd_ReleaseRecordRef passes the caller's variable on instead, and counts a
// null one as success.
BOOL ddd_ReleaseRecord(DddRecord* record) { return ddd_FreeRecord(&record, -1) == DDD_OK; }

BOOL ddd_ReleaseRecordRef(DddRecord** record) {
  if (!record || !*record) return TRUE;
  return ddd_FreeRecord(record, -1) == DDD_OK;
}

BOOL ddd_HasItemValue(DddDatabase* db, WORD ddmid, const void* value) {
  if (!db) return FALSE;
  WORD type = 0;
  void* found = nullptr;
  if (ddd_FindItemRecord(DDD_READ_HEAD, &db->model, &db->base, ddmid, value, &type, &found) != DDD_OK)
    return FALSE;
  // A header match comes back as a plain block and anything else as a record, so each has its own
  // way of being freed. The type decides which.
  if (type == kRecHeader) {
    ddd_FreeMemory(found);
  } else {
    auto* r = static_cast<DddRecord*>(found);
    ddd_FreeRecord(&r, -1);
  }
  return TRUE;
}

// Works in two steps: finds the option of the item that carries the value, then follows that
// option to the record it refers to. The caller owns the returned record; the intermediate option
// is freed here whether or not the second step succeeds.
DddRecord* ddd_GetOptionTarget(DddDatabase* db, WORD ddmid, const void* value, WORD* type, INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db) return nullptr;
  WORD t = 0;
  void* found = nullptr;
  WORD st = ddd_FindItemRecord(DDD_READ_HEAD, &db->model, &db->base, ddmid, value, &t, &found);
  // A header has no options to follow. The error output keeps the DDD_ERR_FAIL set at the top,
  // because the status is translated only further down.
  if (st == DDD_OK && t == kRecHeader) {
    ddd_FreeMemory(found);
    return nullptr;
  }
  DddRecord* option = static_cast<DddRecord*>(found);
  DddRecord* target = nullptr;
  if (st == DDD_OK) {
    st = ddd_ReadOptionTarget(DDD_READ_HEAD, &db->model, &db->base, option, type, &target);
    ddd_FreeRecord(&option, -1);
  }
  Set(error, ddd_ClientError(st));
  return target;
}

BOOL ddd_GetPaperDimensions(DddDatabase* db, WORD ddmid, const void* value, WORD* width, WORD* length,
                            WORD* width2, WORD* length2, INT* error) {
  WORD type = 0;
  DddRecord* paper = ddd_GetOptionTarget(db, ddmid, value, &type, error);
  if (!paper) return FALSE;
  // The lookup can succeed and still lead to a record of another kind. Its union must not be read
  // as a paper, so this case turns the reported success back into a failure.
  BOOL ok = paper->type == kRecPaper;
  if (ok) {
    Set(width, paper->u.paper.pairs[0].width);
    Set(length, paper->u.paper.pairs[0].length);
    Set(width2, paper->u.paper.pairs[1].width);
    Set(length2, paper->u.paper.pairs[1].length);
  } else {
    Set(error, DDD_ERR_FAIL);
  }
  ddd_FreeRecord(&paper, -1);
  return ok;
}

namespace {
// Paper record of the item's default option.
DddRecord* DefaultPaper(DddDatabase* db, WORD ddmid, INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db) return nullptr;
  void* value = nullptr;
  WORD st = ddd_ReadItemDefault(&db->model, &db->base, ddmid, &value, nullptr);
  DddRecord* paper = nullptr;
  if (st == DDD_OK) {
    WORD type = 0;
    paper = ddd_GetOptionTarget(db, ddmid, value, &type, error);
    // The default value serves only to find the option and is no longer needed once the target has
    // been read.
    ddd_FreeMemory(value);
    if (paper && paper->type != kRecPaper) {
      // The function ends by returning this variable, so the null result for a non-paper target
      // depends on ddd_FreeRecord clearing it.
      ddd_FreeRecord(&paper, -1);
      Set(error, DDD_ERR_FAIL);
    }
  } else {
    Set(error, ddd_ClientError(st));
  }
  return paper;
}
}  // namespace

BOOL ddd_GetDefaultPaperSize(DddDatabase* db, WORD ddmid, WORD* width, WORD* length, INT* error) {
  DddRecord* paper = DefaultPaper(db, ddmid, error);
  if (!paper) return FALSE;
  Set(width, paper->u.paper.pairs[0].width);
  Set(length, paper->u.paper.pairs[0].length);
  ddd_FreeRecord(&paper, -1);
  return TRUE;
}

LPWSTR ddd_GetDefaultPaperName(DddDatabase* db, WORD ddmid, INT* error) {
  DddRecord* paper = DefaultPaper(db, ddmid, error);
  if (!paper) return nullptr;
  // A paper without a name yields an empty string, which keeps null reserved for failure.
  LPWSTR name = ddd_DupString(paper->u.paper.name.text ? paper->u.paper.name.text : u"");
  if (!name) Set(error, DDD_ERR_NO_MEMORY);
  ddd_FreeRecord(&paper, -1);
  return name;
}

// Sizes of the same orientation are compared side by side, all others crosswise. 2100 x 2970
// against 2970 x 2100 takes the crosswise path and matches. A square also goes there, where
// swapping its equal sides changes nothing. A difference of 10 still matches, 11 does not.
BOOL ddd_SizesMatch(LONG w1, LONG l1, LONG w2, LONG l2) {
  auto near = [](LONG a, LONG b) { return (a > b ? a - b : b - a) <= 10; };
  bool landscape = l1 < w1 && l2 < w2, portrait = w1 < l1 && w2 < l2;
  if (landscape || portrait) return near(w1, w2) && near(l1, l2);
  return near(l1, w2) && near(w1, l2);
}

BOOL ddd_FindPaper(DddDatabase* db, WORD ddmid, INT mode, const DddPaperInfo* key, DddPaperInfo* result,
                   INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db || !key || !result || mode < DDD_FIND_BY_CODE || mode > DDD_FIND_BY_NAME) return FALSE;
  if (mode == DDD_FIND_BY_NAME && !key->name) return FALSE;
  DddRecord* item = nullptr;
  WORD count = 0;
  if (!ddd_GetItemInfo(db, ddmid, nullptr, &count, nullptr, &item, error)) return FALSE;
  // Only the option count was wanted. The loop reads each option afresh, so the item need not stay
  // allocated.
  ddd_ReleaseRecord(item);
  // Options are numbered from 1, and the first match wins.
  for (WORD n = 1; n <= count; ++n) {
    WORD type = 0;
    DddRecord* option = nullptr;
    WORD st = ddd_GetItemOptionRecord(DDD_READ_HEAD, &db->model, &db->base, ddmid, n, &type, &option);
    DddRecord* paper = nullptr;
    if (st == DDD_OK) {
      st = ddd_ReadOptionTarget(DDD_READ_HEAD, &db->model, &db->base, option, &type, &paper);
      ddd_FreeRecord(&option, -1);
    }
    if (st == DDD_NOT_FOUND) continue;  // an option that names no paper
    // Any status other than not-found ends the whole search, even if a later option would have
    // matched.
    if (st != DDD_OK) {
      Set(error, ddd_ClientError(st));
      return FALSE;
    }
    bool match = false;
    if (paper->type == kRecPaper) {
      const DddDimPair& p = paper->u.paper.pairs[0];
      if (mode == DDD_FIND_BY_CODE) match = paper->id == key->paperCode;
      else if (mode == DDD_FIND_BY_SIZE) match = ddd_SizesMatch(p.width, p.length, key->width, key->length);
      else {
        LPCWSTR a = paper->u.paper.name.text ? paper->u.paper.name.text : u"", b = key->name;
        while (*a && *a == *b) ++a, ++b;
        // Equal only if both strings ended together: "A4" against "A4 Plus" stops at the end of
        // the first, where the second still has a space. The comparison is case-sensitive.
        match = *a == *b;
      }
    }
    if (match) {
      // The result is overwritten without freeing a name it may already hold; that is up to the
      // caller. If the copy fails, the code and sizes are still filled in, but the call returns
      // FALSE.
      result->name = ddd_DupString(paper->u.paper.name.text ? paper->u.paper.name.text : u"");
      result->paperCode = paper->id;
      result->width = paper->u.paper.pairs[0].width;
      result->length = paper->u.paper.pairs[0].length;
      ddd_FreeRecord(&paper, -1);
      Set(error, result->name ? DDD_ERR_NONE : DDD_ERR_NO_MEMORY);
      return result->name != nullptr;
    }
    ddd_FreeRecord(&paper, -1);
  }
  Set(error, DDD_ERR_NOT_FOUND);
  return FALSE;
}

void ddd_FreePaperInfo(DddPaperInfo* info) {
  if (!info) return;
  ddd_FreeMemory(info->name);
  // Cleared so that a second call does not free the same block again. The structure itself stays
  // with the caller.
  info->name = nullptr;
}

// ---- Device values -------------------------------------------------------------------------

LPWSTR ddd_GetModelName(DddDatabase* db, INT* error) {
  Set(error, DDD_ERR_FAIL);
  if (!db) return nullptr;
  DddRecord* h = nullptr;
  WORD st = ddd_ReadHeader(&db->model, &h);
  Set(error, ddd_ClientError(st));
  if (st != DDD_OK) return nullptr;
  // The name lies inside the header record, so it is copied before the record is freed.
  LPWSTR name = ddd_DupString(h->u.header.modelName);
  ddd_FreeRecord(&h, -1);
  if (!name) Set(error, DDD_ERR_NO_MEMORY);
  return name;
}

// The numbers after the image are the key, its element size in bytes and the element index. The
// size has to agree with kKeyTable, here key 4 with 2 bytes.
DWORD ddd_GetMaxCopies(DddDatabase* db) { return db ? ddd_GetKeyValue(&db->model, 4, 2, 0) : 0; }

WORD ddd_GetColorType(DddDatabase* db) {
  if (!db) return 0xFFFF;
  DWORD v = ddd_GetKeyValue(&db->model, 5, 1, 0);
  if (v == 0) return 0xFFFF;
  return v == 2 ? 2 : 1;
}

INT ddd_GetKey7(DddDatabase* db) {
  BYTE b = 0;
  // -1 cannot be confused with a stored value, since a byte gives 0 to 255.
  if (!db || ddd_ReadKey(&db->model, 7, 1, 0, &b) != DDD_OK) return -1;
  return b;
}

INT ddd_GetModelClass(DddImage* model) {
  BYTE b = 0;
  if (ddd_ReadKey(model, 23, 1, 0, &b) != DDD_OK) return 1;
  return b == 0 ? 1 : b == 1 ? 2 : 0;
}

BOOL ddd_GetFeatureFlags(DddImage* model, DWORD words[2]) {
  if (!model || !model->loaded || !words) return FALSE;
  words[0] = ddd_GetKeyValue(model, 26, 4, 0);
  words[1] = 0;
  // Per database: the model's own format version decides.
  if (model->formatVersion >= kFeatureWord1Format && ddd_GetKeyCount(model, 39) > 0)
    words[1] = ddd_GetKeyValue(model, 39, 4, 0);
  return TRUE;
}

// Selector 0xFFFF0021 gives n = 33 and so tests bit 1 of the second word. Below 0xFFFF0000 a mask
// with several bits is true as soon as one of them is set.
BOOL ddd_TestFeatureBit(const DWORD words[2], DWORD selector) {
  if (selector >= 0xFFFF0000u) {
    DWORD n = selector - 0xFFFF0000u;
    if (n < 32) return (words[0] >> n) & 1;
    if (n < 64) return (words[1] >> (n - 32)) & 1;
    return FALSE;
  }
  return (words[0] & selector) != 0;
}

BOOL ddd_HasFeature(DddImage* model, DWORD selector) {
  DWORD words[2];
  // The order matters: when the flags cannot be read, words stays uninitialised and the second
  // test is skipped.
  return ddd_GetFeatureFlags(model, words) && ddd_TestFeatureBit(words, selector);
}

WORD ddd_GetDriverString(DddImage* model, WORD index, LPWSTR* text) {
  if (!text) return DDD_FAIL;
  *text = nullptr;
  // Index 3 reads key 20, while index 7 reads element 1 of key 36.
  if (index <= 5) return ddd_ReadKeyString(model, static_cast<WORD>(17 + index), 0, text);
  if (index <= 14) return ddd_ReadKeyString(model, 36, static_cast<WORD>(index - 6), text);
  return DDD_FAIL;
}

WORD ddd_GetRegistryPath(DddImage* model, WORD index, LPWSTR* text) {
  if (!text) return DDD_FAIL;
  *text = nullptr;
  if (index > 1) return DDD_FAIL;
  return ddd_ReadKeyString(model, index == 0 ? 30 : 33, 0, text);
}

LPWSTR drv_DriverDirOfPath(LPCWSTR path) {
  if (!path) return nullptr;
  SIZE_T n = 0;
  while (path[n]) ++n;
  auto up = [](WCHAR c) { return static_cast<WCHAR>(c >= u'a' && c <= u'z' ? c - 32 : c); };
  // The bound keeps the four-character comparison inside the string. The first match counts even
  // when it is not at the end of the path.
  for (SIZE_T i = 0; i + 4 <= n; ++i) {
    if (path[i] == u'.' && up(path[i + 1]) == u'D' && up(path[i + 2]) == u'L' && up(path[i + 3]) == u'L') {
      // Walks back to just behind the previous backslash: for "C:\drv\a.dll" it stops at 7 and the
      // result is "C:\drv\". The backslash is kept, so ddd_GetDLLName can append a file name
      // directly.
      SIZE_T slash = i;
      while (slash > 0 && path[slash - 1] != u'\\') --slash;
      if (slash == 0) return nullptr;
      auto* dir = static_cast<LPWSTR>(ddd_Alloc((slash + 1) * sizeof(WCHAR)));
      if (!dir) return nullptr;
      // Copies no terminator; the spare character in the allocation has to be zero already, so
      // this relies on ddd_Alloc returning zeroed memory.
      std::memcpy(dir, path, slash * sizeof(WCHAR));
      return dir;
    }
  }
  return nullptr;
}

LPWSTR drv_GetDriverDir(HANDLE printer) {
  DRIVER_INFO_2W* info = DriverInfo(printer);
  LPWSTR dir = info ? drv_DriverDirOfPath(info->pDriverPath) : nullptr;
  ddd_FreeMemory(info);
  return dir;
}

LPWSTR ddd_GetDLLName(HANDLE printer, WORD index) {
  LPWSTR dir = drv_GetDriverDir(printer);
  if (!dir) return nullptr;
  DddDatabase* db = ddd_Open(printer);
  LPWSTR name = nullptr, full = nullptr;
  // An empty driver string counts as no DLL, so the result is null and not the bare directory.
  if (db && ddd_GetDriverString(&db->model, index, &name) == DDD_OK && name && name[0]) {
    SIZE_T a = 0, b = 0;
    while (dir[a]) ++a;
    while (name[b]) ++b;
    full = static_cast<LPWSTR>(ddd_Alloc((a + b + 1) * sizeof(WCHAR)));
    if (full) {
      std::memcpy(full, dir, a * sizeof(WCHAR));
      std::memcpy(full + a, name, b * sizeof(WCHAR));
    }
  }
  ddd_FreeMemory(name);
  ddd_Close(db);
  ddd_FreeMemory(dir);
  return full;
}

BOOL drv_MarkUserModeDriver(HANDLE printer) {
  DddDatabase* db = ddd_Open(printer);
  if (!db) return FALSE;
  LPWSTR text = nullptr;
  WORD st = ddd_GetDriverString(&db->model, 2, &text);
  // The text is a block of its own and outlives the database, which can be closed before the
  // spooler calls.
  ddd_Close(db);
  if (st != DDD_OK || !text) {
    ddd_FreeMemory(text);
    return FALSE;
  }
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(QueryBlock([printer](BYTE* b, DWORD n, DWORD* need) {
    return GetPrinterW(printer, 2, b, n, need);
  }));
  BOOL ok = FALSE;
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  // The given handle may lack the rights to write printer data, so it only supplies the name, and
  // the printer is opened again under that name with full access.
  if (info && info->pPrinterName && OpenPrinterW(info->pPrinterName, &admin, &defaults)) {
    SIZE_T chars = 0;
    while (text[chars]) ++chars;
    ok = SetPrinterDataW(admin, u"SPLUserModePrinterDriver", REG_SZ, reinterpret_cast<const BYTE*>(text),
                         static_cast<DWORD>(chars * 2)) == ERROR_SUCCESS;
    ClosePrinter(admin);
  }
  ddd_FreeMemory(info);
  ddd_FreeMemory(text);
  return ok;
}

// ---- Custom papers ------------------------------------------------------------------------------

BOOL item_IsCustomPaperCode(WORD code) { return (code >= 262 && code <= 266) || (code >= 287 && code <= 301); }

// Joins two separate code ranges into one run of slots: 262-266 become 0-4 and 287-301 become
// 5-19, so code 290 is slot 8. Any other code gives 0xFFFF.
WORD item_CustomPaperSlot(WORD code) {
  if (code >= 262 && code <= 266) return static_cast<WORD>(code - 262);
  if (code >= 287 && code <= 301) return static_cast<WORD>(code - 287 + 5);
  return 0xFFFF;
}

// Exact inverse of item_CustomPaperSlot: slot 8 gives 287 + 8 - 5 = 290. The two functions and
// item_IsCustomPaperCode repeat the same ranges and must change together.
WORD item_CustomPaperCode(WORD slot) {
  if (slot <= 4) return static_cast<WORD>(262 + slot);
  if (slot <= 19) return static_cast<WORD>(287 + slot - 5);
  return 0xFFFF;
}

BOOL item_IsCustomPaperSizeItem(WORD ddmid) { return ddmid >= 5889 && ddmid <= 5928; }
BOOL item_IsFaxItem(WORD ddmid) { return (ddmid >= 297 && ddmid <= 319) || (ddmid >= 1286 && ddmid <= 1288); }

BOOL util_IsAtLeast(LONG a, LONG b) { return a >= b; }

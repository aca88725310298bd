/*
 * Keeps blobs in the printer's data as a size value plus chunks numbered from 1, and builds the
 * font substitution table and a list of TrueType faces on top. Writers store the size before the
 * chunks; readers derive the number of chunks from the size and demand exact lengths. The table
 * functions prefer a stored table and otherwise build one from the database's font records. The
 * two enumeration callbacks share one FsubSession, whose list grows until fsub_FreeFontLists
 * releases it. Blocks handed out come from GlobalAlloc and belong to the caller.
 */
#include "driver/common/prndata_Chunked.h"

#include <cstdio>
#include <cstring>

#include "platform/winerror.h"
#include "platform/winmem.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_data.h"

namespace {

struct ValueNames {
  LPCWSTR sizeName, baseName;
};

// The index parameters of the pd_ functions select a row, so the order must match the PD_
// constants. The names are also the stored ones: data written under an old name is not found under
// a new one.
constexpr ValueNames kValues[PD_VALUE_COUNT] = {
    {u"FontSubTableSize", u"FontSubTable"},
    {u"SysTTFontListSize", u"SysTTFontList"},
    {u"PrinterDataSize", u"PrinterData"},
    {u"UserSettingInfoSize", u"UserSettingInfo"},
    {u"PaperMarginArraySize", u"PaperMarginArray"},
};

// base + decimal chunk number ("%s%d").
bool ChunkName(LPCWSTR base, DWORD k, WCHAR (&name)[MAX_PATH]) {
  SIZE_T n = 0;
  while (base[n]) ++n;
  char digits[12];
  int d = std::snprintf(digits, sizeof(digits), "%u", static_cast<unsigned>(k));
  // The count from snprintf leaves out the zero, hence the + 1. A name that is too long is
  // refused, since a cut one could lose its chunk number.
  if (n + static_cast<SIZE_T>(d) + 1 > MAX_PATH) return false;
  std::memcpy(name, base, n * sizeof(WCHAR));
  for (int i = 0; i < d; ++i) name[n + i] = static_cast<WCHAR>(digits[i]);
  name[n + d] = 0;
  return true;
}

bool ReadSize(HANDLE printer, LPCWSTR sizeName, DWORD* n) {
  DWORD type = 0, needed = 0, value = 0;
  // A value of any other length than 4 is not taken as a size. On failure *n keeps what the caller
  // put there.
  if (GetPrinterDataW(printer, sizeName, &type, reinterpret_cast<BYTE*>(&value), 4, &needed) != ERROR_SUCCESS ||
      needed != 4)
    return false;
  *n = value;
  return true;
}

bool WriteSize(HANDLE printer, LPCWSTR sizeName, DWORD n) {
  return SetPrinterDataW(printer, sizeName, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4) == ERROR_SUCCESS;
}

bool WriteChunk(HANDLE printer, LPCWSTR base, DWORD k, const BYTE* data, DWORD n) {
  WCHAR name[MAX_PATH];
  return ChunkName(base, k, name) && SetPrinterDataW(printer, name, REG_BINARY, data, n) == ERROR_SUCCESS;
}

bool ReadChunks(HANDLE printer, LPCWSTR base, BYTE* out, DWORD n) {
  // Chunks are full except perhaps the last: a value of two and a half chunks is read as full,
  // full, half. A size of 0 reads nothing and succeeds.
  for (DWORD k = 1, done = 0; done < n; ++k) {
    DWORD part = n - done < PD_CHUNK_SIZE ? n - done : PD_CHUNK_SIZE;
    WCHAR name[MAX_PATH];
    DWORD type = 0, needed = 0;
    // A chunk of another length than expected does not belong to this size, so the whole read
    // fails. out may then be partly filled.
    if (!ChunkName(base, k, name) ||
        GetPrinterDataW(printer, name, &type, out + done, part, &needed) != ERROR_SUCCESS || needed != part)
      return false;
    done += part;
  }
  return true;
}

// The last number is included, and to = 0 deletes nothing. Failures are ignored, as this only
// clears up after a failed write.
void DeleteChunks(HANDLE printer, LPCWSTR base, DWORD from, DWORD to) {
  for (DWORD k = from; k <= to; ++k) {
    WCHAR name[MAX_PATH];
    if (ChunkName(base, k, name)) DeletePrinterDataW(printer, name);
  }
}

// Size and chunks in that order; false at the first failing write.
bool WriteAll(HANDLE printer, const BYTE* data, DWORD n, LPCWSTR base, LPCWSTR sizeName) {
  // From here until the last chunk is written, the stored size and chunks may not belong together.
  // pd_WriteChunked therefore takes its copy before calling this.
  if (!WriteSize(printer, sizeName, n)) return false;
  for (DWORD k = 1, done = 0; done < n; ++k) {
    DWORD part = n - done < PD_CHUNK_SIZE ? n - done : PD_CHUNK_SIZE;
    if (!WriteChunk(printer, base, k, data + done, part)) return false;
    done += part;
  }
  return true;
}

}  // namespace

// Rounds up: 0 bytes need no chunk, PD_CHUNK_SIZE bytes one, and one byte more needs two.
DWORD pd_ChunkCount(DWORD n) { return (n + PD_CHUNK_SIZE - 1) / PD_CHUNK_SIZE; }

BOOL pd_WriteChunked(HANDLE printer, const void* data, DWORD n, LPCWSTR baseName, LPCWSTR sizeName) {
  // An empty blob is allowed, even with null data; only its size of 0 is then written.
  if (!printer || !baseName || !sizeName || (n && !data) || pd_ChunkCount(n) > PD_MAX_CHUNKS) return FALSE;
  // Keep the value as stored now, so a write that fails part-way can put it back.
  BYTE* old = nullptr;
  DWORD oldSize = 0;
  bool hadSize = ReadSize(printer, sizeName, &oldSize);
  bool haveOld = false;
  if (hadSize && pd_ChunkCount(oldSize) <= PD_MAX_CHUNKS) {
    // At least one byte is requested, so null means only that memory ran out.
    old = static_cast<BYTE*>(GlobalAlloc(GPTR, oldSize ? oldSize : 1));
    // Without room for the copy nothing is written at all, because a failure could not be undone.
    if (!old) return FALSE;
    // An old size of 0 counts as readable, so a failed write puts that 0 back.
    haveOld = ReadChunks(printer, baseName, old, oldSize);
  }
  bool ok = WriteAll(printer, static_cast<const BYTE*>(data), n, baseName, sizeName);
  if (!ok) {
    if (haveOld) {
      WriteAll(printer, old, oldSize, baseName, sizeName);
    } else {
      // Nothing readable was there: leave no size that names a half-written blob.
      DeletePrinterDataW(printer, sizeName);
      DeleteChunks(printer, baseName, 1, pd_ChunkCount(n));
    }
  }
  if (old) GlobalFree(old);
  return ok ? TRUE : FALSE;
}

BOOL pd_ReadChunked(HANDLE printer, BYTE** data, DWORD* n, LPCWSTR baseName, LPCWSTR sizeName) {
  if (!data || !n) return FALSE;
  *data = nullptr;
  *n = 0;
  DWORD size = 0;
  if (!printer || !baseName || !sizeName || !ReadSize(printer, sizeName, &size) ||
      pd_ChunkCount(size) > PD_MAX_CHUNKS)
    return FALSE;
  // A stored size of 0 is a success with *data null, so TRUE alone does not promise a block.
  if (size == 0) return TRUE;
  auto* out = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
  if (!out) return FALSE;
  if (!ReadChunks(printer, baseName, out, size)) {
    GlobalFree(out);
    return FALSE;
  }
  *data = out;
  *n = size;
  return TRUE;
}

BOOL pd_ValueNames(INT index, LPCWSTR* sizeName, LPCWSTR* baseName) {
  if (index < 0 || index >= PD_VALUE_COUNT) return FALSE;
  if (sizeName) *sizeName = kValues[index].sizeName;
  if (baseName) *baseName = kValues[index].baseName;
  return TRUE;
}

BOOL pd_WriteValue(HANDLE printer, const void* data, DWORD n, INT index) {
  // Unlike pd_WriteChunked this refuses an empty value; pd_ReadValue would report a stored size of
  // 0 as a failure.
  if (!printer || n == 0 || index < 0 || index >= PD_VALUE_COUNT) return FALSE;
  return pd_WriteChunked(printer, data, n, kValues[index].baseName, kValues[index].sizeName);
}

BOOL pd_ReadValue(HANDLE printer, DWORD* n, INT index, BYTE** buffer, BOOL inPlace, DWORD capacity) {
  if (!printer || !n || !buffer || index < 0 || index >= PD_VALUE_COUNT) return FALSE;
  const ValueNames& v = kValues[index];
  DWORD size = 0;
  if (!ReadSize(printer, v.sizeName, &size) || size == 0 || pd_ChunkCount(size) > PD_MAX_CHUNKS) return FALSE;
  if (inPlace) {
    // In this mode the caller owns the buffer and capacity is its size in bytes. A value that does
    // not fit is refused before anything is read into it.
    if (!*buffer || size > capacity) return FALSE;
    if (!ReadChunks(printer, v.baseName, *buffer, size)) return FALSE;
    *n = size;
    return TRUE;
  }
  *buffer = nullptr;
  // A new block replaces whatever *buffer held, without freeing it. The caller releases it with
  // GlobalFree.
  auto* out = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
  if (!out) return FALSE;
  if (!ReadChunks(printer, v.baseName, out, size)) {
    GlobalFree(out);
    return FALSE;
  }
  *buffer = out;
  *n = size;
  return TRUE;
}

BOOL pd_DeleteValue(HANDLE printer, INT index) {
  if (!printer || index < 0 || index >= PD_VALUE_COUNT) return FALSE;
  const ValueNames& v = kValues[index];
  DWORD size = 0;
  if (!ReadSize(printer, v.sizeName, &size)) return TRUE;  // nothing stored
  if (size == 0) return FALSE;
  // The size goes last because it is the only record of how many chunks there are.
  for (DWORD k = 1; k <= pd_ChunkCount(size); ++k) {
    WCHAR name[MAX_PATH];
    if (!ChunkName(v.baseName, k, name) || DeletePrinterDataW(printer, name) != ERROR_SUCCESS) return FALSE;
  }
  return DeletePrinterDataW(printer, v.sizeName) == ERROR_SUCCESS;
}

// ---- Font substitution table ------------------------------------------------------

DWORD fsub_TableBytes(LPCWSTR table) {
  if (!table) return 0;
  DWORD i = 0;
  // The table is pairs of strings, closed by an empty string where a face would start. For the
  // pair "A", "B", i moves from 0 to 2 to 4 and stops at the closing zero.
  while (table[i]) {
    while (table[i]) ++i;  // face
    ++i;
    while (table[i]) ++i;  // device font
    ++i;
  }
  // i stands on the closing zero and + 1 counts it: 10 bytes for the pair above, 2 for an empty
  // table.
  return (i + 1) * sizeof(WCHAR);
}

LPWSTR fsub_BuildDefaultTable(DddDatabase* db) {
  if (!db) return nullptr;
  // Both are byte counts, as are f and d below.
  DWORD capacity = 1279, used = 0;
  auto* table = static_cast<BYTE*>(GlobalAlloc(GPTR, capacity));
  if (!table) return nullptr;
  for (WORD n = 1;; ++n) {
    DddRecord* font = nullptr;
    WORD st = ddd_ReadRecordAt(DDD_READ_HEAD, &db->model, &db->base, ddd_fmt::kRecFont, n, &font);
    if (st == DDD_NOT_FOUND) break;
    LPCWSTR deviceName = st == DDD_OK ? ddd_GetRecordName(font) : nullptr;
    // One unreadable font gives up the whole table, since the caller could not tell a partial
    // table from a full one.
    if (!deviceName) {
      ddd_FreeRecord(&font, -1);
      GlobalFree(table);
      return nullptr;
    }
    SIZE_T dc = 0;
    while (deviceName[dc]) ++dc;
    DWORD d = static_cast<DWORD>((dc + 1) * sizeof(WCHAR));  // with its zero
    LPCWSTR alias = nullptr;
    // Each alias gives its own pair with the same device name: aliases A1 and A2 of font F add A1,
    // F, A2, F. A font without aliases adds nothing.
    for (WORD a = 1; ddd_GetFontAlias(font, a, &alias) == DDD_OK; ++a) {
      SIZE_T c = 0;
      while (alias[c]) ++c;
      DWORD f = static_cast<DWORD>((c + 1) * sizeof(WCHAR));
      // A loop, because one long pair may need more than one step of 1280 bytes. The 2 bytes held
      // back are for the closing empty string.
      while (used + f + d > capacity - 2) {
        auto* grown = static_cast<BYTE*>(GlobalAlloc(GPTR, capacity + 1280));
        if (!grown) {
          ddd_FreeRecord(&font, -1);
          GlobalFree(table);
          return nullptr;
        }
        // Only the used bytes are copied; the rest of the new block is zero from GPTR.
        std::memcpy(grown, table, used);
        GlobalFree(table);
        table = grown;
        capacity += 1280;
      }
      std::memcpy(table + used, alias, f);
      used += f;
      std::memcpy(table + used, deviceName, d);
      used += d;
    }
    if (ddd_FreeRecord(&font, -1) != DDD_OK) {
      GlobalFree(table);
      return nullptr;
    }
  }
  // The closing empty string: the buffer is zero-filled and always keeps two spare bytes.
  return reinterpret_cast<LPWSTR>(table);
}

LPWSTR fsub_ReadStoredTable(HANDLE printer) {
  DWORD n = 0;
  BYTE* data = nullptr;
  if (!pd_ReadValue(printer, &n, PD_FONT_SUB_TABLE, &data, FALSE, 0)) return nullptr;
  // A stored table must end in its closing empty string inside the value.
  DWORD chars = n / 2;
  auto* t = reinterpret_cast<LPWSTR>(data);
  // The table may be shorter than the value: bytes after its closing empty string are accepted.
  bool ok = n % 2 == 0 && chars >= 1 && t[chars - 1] == 0 && fsub_TableBytes(t) <= n;
  if (!ok) {
    GlobalFree(data);
    return nullptr;
  }
  return t;
}

LPWSTR fsub_LoadTable(HANDLE printer) {
  LPWSTR stored = fsub_ReadStoredTable(printer);
  if (stored) return stored;
  DddDatabase* db = ddd_Open(printer);
  LPWSTR table = fsub_BuildDefaultTable(db);
  // The table holds copies of the names, so the database can be closed first. A table built here
  // is returned but not stored; fsub_EnsureStored does that.
  ddd_Close(db);
  return table;
}

BOOL fsub_SaveTable(HANDLE printer, LPCWSTR table) {
  if (!table) return FALSE;
  // The length is found by walking the text, so the table must end in its empty string.
  return pd_WriteValue(printer, table, fsub_TableBytes(table), PD_FONT_SUB_TABLE);
}

BOOL fsub_EnsureStored(HANDLE printer, DddDatabase* db) {
  LPWSTR stored = fsub_ReadStoredTable(printer);
  if (stored) {
    // Read only to learn that a usable table exists. One that fails the checks counts as missing
    // and is overwritten below.
    GlobalFree(stored);
    return TRUE;
  }
  LPWSTR table = fsub_BuildDefaultTable(db);
  if (!table) return FALSE;
  BOOL ok = fsub_SaveTable(printer, table);
  GlobalFree(table);
  return ok;
}

// ---- TrueType faces for the substitution editor ------------------------------------

int CALLBACK fsub_EnumFamilyProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
  auto* session = reinterpret_cast<FsubSession*>(data);
  // 0 ends the enumeration and 1 goes on to the next font.
  if (font == nullptr || session == nullptr) return 0;
  if ((type & TRUETYPE_FONTTYPE) == 0) return 1;
  // The inner result is passed on, so a 0 from fsub_EnumFaceProc after a failed allocation also
  // ends the outer enumeration.
  return EnumFontFamiliesW(session->dc, font->lfFaceName, fsub_EnumFaceProc, data);
}

int CALLBACK fsub_EnumFaceProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
  auto* session = reinterpret_cast<FsubSession*>(data);
  if (font == nullptr || session == nullptr || session->fonts == nullptr) return 0;
  if ((type & TRUETYPE_FONTTYPE) == 0) return 1;
  FsubFontList* list = session->fonts;
  // The full name the enumeration reports with the logical font.
  const WCHAR* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName;
  // Stops at 63 characters to stay within the 64 of elfFullName. Names that agree that far count
  // as the same face.
  SIZE_T n = 0;
  while (n < 63 && full[n] != 0) ++n;
  for (FsubFontNode* node = list->head; node != nullptr; node = node->next) {
    SIZE_T k = 0;
    while (k < n && node->name[k] == full[k]) ++k;
    // Both ends must match: with "Arial Bold" listed, "Arial" agrees for all 5 characters but the
    // listed name goes on, so it is new.
    if (k == n && node->name[n] == 0) return 1;  // already listed
  }
  auto* node = static_cast<FsubFontNode*>(GlobalAlloc(GPTR, sizeof(FsubFontNode)));
  auto* name = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (node == nullptr || name == nullptr) {
    if (node != nullptr) GlobalFree(node);
    if (name != nullptr) GlobalFree(name);
    // Tells the caller that the list is incomplete. The faces found so far stay in it for
    // fsub_FreeFontLists.
    list->ok = FALSE;
    return 0;
  }
  std::memcpy(name, full, n * sizeof(WCHAR));
  node->name = name;
  // Appended at the end: the editor shows the faces in the order found.
  FsubFontNode** link = &list->head;
  while (*link != nullptr) link = &(*link)->next;
  *link = node;
  ++list->count;
  // Counts the zero of each name, so the sum is the room that all names need one after another.
  list->nameBytes += static_cast<DWORD>((n + 1) * sizeof(WCHAR));
  return 1;
}

void fsub_FreeFontLists(FsubSession* session) {
  if (session == nullptr || session->fonts == nullptr) return;
  FsubFontList* list = session->fonts;
  for (FsubFontNode* node = list->head; node != nullptr;) {
    // Fetched before the node is freed, as it cannot be read afterwards.
    FsubFontNode* next = node->next;
    GlobalFree(node->name);
    GlobalFree(node);
    node = next;
  }
  list->head = nullptr;
  list->count = 0;
  if (list->table != nullptr) GlobalFree(list->table);
  if (list->deviceFonts != nullptr) {
    for (DWORD i = 0; i < list->deviceFontCount; ++i)
      if (list->deviceFonts[i] != nullptr) GlobalFree(list->deviceFonts[i]);
    GlobalFree(list->deviceFonts);
  }
  GlobalFree(list);
  // A second call now returns at the top, and a later fsub_EnumFaceProc stops at once. The session
  // itself stays with the caller.
  session->fonts = nullptr;
}


// The journal store: a temporary file with its registry record, the page
// cursor over it, growable record arrays and the journal's vint numbers.
#include <cstdio>
#include <cstring>

#include "driver/graphics/gd_Channel.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/wininfo.h"
#include "platform/winwindow.h"
#include "platform/winmem.h"
#include "platform/winreg.h"
#include "platform/winstring.h"
#include "platform/wintime.h"

// ---- Record arrays ------------------------------------------------------------------

INT ra_Init(DrvRecordArray* a) {
  // The old pointer is overwritten, not freed, so an array that owns storage must go through
  // ra_Free instead.
  if (a == nullptr) return -1;
  *a = {};
  return 0;
}

INT ra_Free(DrvRecordArray* a) {
  if (a == nullptr) return -1;
  // The reset after this leaves a null pointer, so freeing twice does no harm and later puts, gets
  // and growth return -1.
  if (a->elements != nullptr) GlobalFree(a->elements);
  *a = {};
  return 0;
}

INT ra_Create(DrvRecordArray* a, WORD elementSize, WORD slots) {
  // As in ra_Init, earlier storage is not released here.
  if (a == nullptr) return -1;
  *a = {};
  if (elementSize == 0 || slots == 0) return -1;
  a->elements = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, SIZE_T{elementSize} * slots));
  if (a->elements == nullptr) return -1;
  a->slots = slots;
  a->elementSize = elementSize;
  // The first slot count is also the growth step: an array made with 16 slots grows to 32, then
  // 48.
  a->growth = slots;
  return 0;
}

INT ra_Grow(DrvRecordArray* a) {
  if (a == nullptr || a->elements == nullptr || a->growth == 0) return -1;
  // The sum is taken in a DWORD so that it cannot wrap a WORD: 40000 + 40000 gives 80000 and is
  // refused, with the array left as it was.
  const DWORD slots = DWORD{a->slots} + a->growth;
  if (slots > 0xFFFF) return -1;
  // The old block is given up only after the new one is allocated and filled, so a failed
  // allocation loses nothing. Added slots start as zeros, and pointers into the old block are
  // invalid after success.
  auto* grown = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, SIZE_T{a->elementSize} * slots));
  if (grown == nullptr) return -1;
  std::memcpy(grown, a->elements, SIZE_T{a->elementSize} * a->slots);
  GlobalFree(a->elements);
  a->elements = grown;
  a->slots = static_cast<WORD>(slots);
  return 0;
}

WORD ra_Slots(const DrvRecordArray* a) { return a ? a->slots : 0; }
WORD ra_ElementSize(const DrvRecordArray* a) { return a ? a->elementSize : 0; }

INT ra_Put(DrvRecordArray* a, WORD index, const void* element) {
  // The index is checked against the allocated slots and the array does not grow by itself; a
  // caller that gets past the end must call ra_Grow first.
  if (a == nullptr || a->elements == nullptr || index >= a->slots || element == nullptr) return -1;
  std::memcpy(a->elements + SIZE_T{index} * a->elementSize, element, a->elementSize);
  return 0;
}

INT ra_Get(const DrvRecordArray* a, WORD index, void* element) {
  // The caller's buffer must hold elementSize bytes. A slot never put reads back as zeros, because
  // storage is allocated zero-filled.
  if (a == nullptr || a->elements == nullptr || index >= a->slots || element == nullptr) return -1;
  std::memcpy(element, a->elements + SIZE_T{index} * a->elementSize, a->elementSize);
  return 0;
}

INT ra_Clear(DrvRecordArray* a, WORD index, BYTE fill) {
  // The fill value is repeated in each byte, so 0xFF turns a WORD field into 0xFFFF.
  if (a == nullptr || a->elements == nullptr || index >= a->slots) return -1;
  std::memset(a->elements + SIZE_T{index} * a->elementSize, fill, a->elementSize);
  return 0;
}

// ---- Store --------------------------------------------------------------------------

namespace {

// base + "TempFile\" + the path with '\' -> '/'; false when it does not fit.
bool recordKey(const JnlStore* s, LPCWSTR path, WCHAR key[520]) {
  // The backslash separates registry keys, so replacing it in the path keeps the whole path as one
  // subkey name. No separator is added after the base, which must therefore end with its own.
  const int baseLen = lstrlenW(s->registryBase);
  const int pathLen = lstrlenW(path);
  constexpr char16_t kTemp[] = u"TempFile\\";
  const int tempLen = 9;
  if (baseLen + tempLen + pathLen + 1 > 520) return false;
  std::memcpy(key, s->registryBase, baseLen * 2);
  std::memcpy(key + baseLen, kTemp, tempLen * 2);
  for (int i = 0; i < pathLen; ++i) key[baseLen + tempLen + i] = path[i] == u'\\' ? u'/' : path[i];
  key[baseLen + tempLen + pathLen] = 0;
  return true;
}

// Only ASCII letters are folded, so the result does not depend on the locale; other letters have
// to match exactly.
char16_t upper(char16_t ch) { return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch; }

bool isHex(char16_t ch) { return (ch >= u'0' && ch <= u'9') || (upper(ch) >= u'A' && upper(ch) <= u'F'); }

}  // namespace

BOOL jst_IsOwnTempFile(LPCWSTR path) {
  if (path == nullptr) return FALSE;
  WCHAR dir[261];
  const DWORD n = GetTempPathW(261, dir);
  // GetTempPathW returns 0 on failure and the needed size when the buffer is too small; in both
  // cases dir holds no usable folder.
  if (n == 0 || n > 260) return FALSE;
  const int len = lstrlenW(path);
  if (len <= static_cast<int>(n)) return FALSE;
  for (DWORD i = 0; i < n; ++i)
    if (upper(path[i]) != upper(dir[i])) return FALSE;
  // "MQP", one to four hex digits, ".TMP", in the folder itself.
  const char16_t* name = path + n;
  const int nameLen = len - static_cast<int>(n);
  if (nameLen < 9 || nameLen > 11) return FALSE;
  if (upper(name[0]) != u'M' || upper(name[1]) != u'Q' || upper(name[2]) != u'P') return FALSE;
  // A backslash is no hex digit, so a path into a subfolder of the temporary folder fails here
  // too.
  for (int i = 3; i < nameLen - 4; ++i)
    if (!isHex(name[i])) return FALSE;
  const char16_t* ext = name + nameLen - 4;
  return ext[0] == u'.' && upper(ext[1]) == u'T' && upper(ext[2]) == u'M' && upper(ext[3]) == u'P';
}

INT jst_Init(JnlStore* s, BOOL purge, HMODULE resourceModule) {
  // Nothing is closed or deleted here; a store with an open file has to go through jst_Delete. The
  // registry base is read before it is set, so a new store must arrive with a zeroed or valid one.
  if (s == nullptr) return -1;
  if (purge) jst_Purge(s);
  s->resourceModule = resourceModule;
  s->file = INVALID_HANDLE_VALUE;
  s->fileName[0] = 0;
  s->size = 0;
  s->position = 0;
  s->open = 0;
  // A base already set is kept, so it survives the reset at the end of jst_Delete.
  if (s->registryBase[0] == 0) lstrcpynW(s->registryBase, JST_DEFAULT_REGISTRY_BASE, JST_REGISTRY_BASE_CHARS);
  return 0;
}

INT jst_Create(JnlStore* s) {
  if (s == nullptr) return -1;
  // A store can be reused without an explicit delete, but jst_Init must have run once, since the
  // test relies on INVALID_HANDLE_VALUE marking a store without a file.
  if (s->file != INVALID_HANDLE_VALUE || s->fileName[0] != 0) jst_Delete(s);
  WCHAR name[260];
  if (fio_MakeTempName(name) != 0) return -1;
  s->file = fio_Open(name, FIO_CREATE);
  if (s->file == INVALID_HANDLE_VALUE) {
    DeleteFileW(name);
    s->fileName[0] = 0;
    return -1;
  }
  lstrcpynW(s->fileName, name, 260);
  jst_AddRecord(s, s->fileName);  // a missing record only costs the purge of a crashed job's file
  s->size = 0;
  s->position = 0;
  s->open = 1;
  return 0;
}

INT jst_Delete(JnlStore* s) {
  if (s == nullptr) return -1;
  INT r = 0;
  // The handle is closed first because an open handle can block or delay the deletion.
  if (s->file != INVALID_HANDLE_VALUE && fio_Close(s->file) != 0) r = -1;
  s->file = INVALID_HANDLE_VALUE;
  if (s->fileName[0] != 0) {
    if (DeleteFileW(s->fileName)) {
      // The record goes only once the file is gone; a file that could not be deleted stays listed
      // for a later jst_Purge.
      jst_RemoveRecord(s, s->fileName);
    } else {
      r = -1;
    }
  }
  jst_Init(s, FALSE, s->resourceModule);
  return r;
}

INT jst_IsOpen(const JnlStore* s) {
  // The answer is 1 or -1, never 0, so callers must compare with 1; used as a truth value, -1
  // would pass for open.
  return s != nullptr && s->file != INVALID_HANDLE_VALUE && s->open == 1 ? 1 : -1;
}

// Writes at the current position and returns the full length or -1. A short write opens the retry
// dialog, so the call can block on the user.
INT jst_Write(JnlStore* s, const void* bytes, DWORD length) {
  if (jst_IsOpen(s) != 1) return -1;
  if (length == 0) return 0;
  const BYTE* p = static_cast<const BYTE*>(bytes);
  DWORD total = 0;
  for (;;) {
    DWORD n = 0;
    // Progress is judged by n alone. If 60 of 100 bytes get through, position and total advance by
    // 60 and a retry writes the remaining 40.
    fio_Write(s->file, p + total, length - total, &n);
    s->position += n;
    // Overwriting earlier bytes, as jcur_AddRecord does, leaves the size alone; it grows only when
    // the position passes it.
    if (s->position > s->size) s->size = s->position;
    total += n;
    if (total == length) return static_cast<INT>(total);
    if (jst_AskRetry(s) != 1) {
      // After a cancel, each later read, write or seek fails at once without another dialog. The
      // handle and name stay for jst_Delete to clean up.
      s->open = 0;
      return -1;
    }
    // Puts the file pointer back to the tracked position before the rest is written.
    if (fio_Seek(s->file, static_cast<LONG>(s->position)) != static_cast<LONG>(s->position)) return -1;
  }
}

INT jst_Read(JnlStore* s, void* buffer, DWORD length) {
  // A read reaching past the size is refused whole, not shortened.
  if (jst_IsOpen(s) != 1 || s->position + length > s->size) return -1;
  DWORD n = 0;
  if (fio_Read(s->file, buffer, length, &n) != 0 || n != length) return -1;
  s->position += n;
  return static_cast<INT>(n);
}

LONG jst_Seek(JnlStore* s, DWORD offset) {
  // An offset equal to the size is valid: it is the place to append.
  if (jst_IsOpen(s) != 1 || offset > s->size) return -1;
  if (fio_Seek(s->file, static_cast<LONG>(offset)) != static_cast<LONG>(offset)) return -1;
  s->position = offset;
  return static_cast<LONG>(offset);
}

LONG jst_SeekEnd(JnlStore* s) { return s == nullptr ? -1 : jst_Seek(s, s->size); }

LONG jst_Size(const JnlStore* s) { return jst_IsOpen(s) == 1 ? static_cast<LONG>(s->size) : -1; }

INT jst_SetRegistryBase(JnlStore* s, LPCWSTR text) {
  // A text as long as the limit is refused because the terminator needs the last place.
  if (s == nullptr || text == nullptr || lstrlenW(text) >= JST_REGISTRY_BASE_CHARS) return -1;
  lstrcpynW(s->registryBase, text, JST_REGISTRY_BASE_CHARS);
  return 0;
}

// The record is a key named after the path, with the local time as its default value. jst_Purge
// works from the key name alone and does not read the time.
INT jst_AddRecord(const JnlStore* s, LPCWSTR path) {
  WCHAR key[520];
  if (s == nullptr || path == nullptr || !recordKey(s, path, key)) return -1;
  HKEY h = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != 0) return -1;
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char text[64];
  std::snprintf(text, sizeof text, "[%04d,%02d/%02d,%02d:%02d:%02d]", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  WCHAR wide[64];
  int i = 0;
  for (; text[i] != 0; ++i) wide[i] = static_cast<WCHAR>(text[i]);
  wide[i] = 0;
  // The size is in bytes and includes the terminator: 21 characters give 44.
  const LSTATUS st = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide), (i + 1) * 2);
  RegCloseKey(h);
  return st == 0 ? 0 : -1;
}

INT jst_RemoveRecord(const JnlStore* s, LPCWSTR path) {
  WCHAR key[520];
  if (s == nullptr || path == nullptr || !recordKey(s, path, key)) return -1;
  return RegDeleteKeyW(HKEY_LOCAL_MACHINE, key) == 0 ? 0 : -1;
}

INT jst_Purge(const JnlStore* s) {
  if (s == nullptr) return -1;
  WCHAR base[520];
  const int baseLen = lstrlenW(s->registryBase);
  if (baseLen + 10 > 520) return -1;
  std::memcpy(base, s->registryBase, baseLen * 2);
  // Ten characters are copied, the nine of the text and its terminator.
  std::memcpy(base + baseLen, u"TempFile\\", 10 * 2);
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, base, 0, KEY_ALL_ACCESS, &h) != 0) return -1;
  INT r = 0;
  DWORD index = 0;
  for (;;) {
    WCHAR name[261];
    // RegEnumKeyExW replaces n with the length of the name found, so it has to be reset to the
    // buffer size each round.
    DWORD n = 261;
    const LSTATUS st = RegEnumKeyExW(h, index, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (st == ERROR_NO_MORE_ITEMS) break;
    if (st != 0) {
      r = -1;
      break;
    }
    WCHAR path[261];
    // Undoes the slash replacement of recordKey; running to i equal to n brings the terminator
    // along.
    for (DWORD i = 0; i <= n && i < 261; ++i) path[i] = name[i] == u'/' ? u'\\' : name[i];
    path[260] = 0;
    // Anyone can write under the key: only the driver's own temporary files
    // are deleted; a record naming any other file is dropped, the file kept.
    if (!jst_IsOwnTempFile(path)) {
      if (RegDeleteKeyW(h, name) != 0) {
        r = -1;
        break;
      }
      // Deleting a key shifts the ones after it, so the enumeration starts again at 0. It still
      // ends, as each restart leaves one key fewer.
      index = 0;
      continue;
    }
    HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    bool removeKey = true;
    if (f != INVALID_HANDLE_VALUE) {
      // This handle was opened without delete sharing, so it must be closed before DeleteFileW can
      // succeed.
      fio_Close(f);
      removeKey = DeleteFileW(path) != 0;
    }
    if (!removeKey) {
      // The file still exists, so its record stays and is stepped over; without the increment the
      // loop would meet the same key forever.
      ++index;
      continue;
    }
    if (RegDeleteKeyW(h, name) != 0) {
      r = -1;
      break;
    }
    index = 0;
  }
  RegCloseKey(h);
  return r;
}

INT jst_AskRetry(JnlStore* s) {
  if (s == nullptr) return 0;
  WCHAR caption[512], format[512], text[512];
  // Caption and text come from the module's strings 6 and 5, with built-in Japanese wording when
  // either cannot be loaded.
  if (chn_ModuleString(s->resourceModule, 6, caption, 512) <= 0) lstrcpynW(caption, u"警告", 512);
  if (chn_ModuleString(s->resourceModule, 5, format, 512) <= 0)
    lstrcpynW(format,
              u"印刷作業ファイルに書き込めませんでした。\n%cドライブに十分な空きがあるかどうか確認してください。"
              u"\n\n[OK]を押すと再試行します。\n[キャンセル]を押すと印刷を中止します。",
              512);
  // The drive of the temporary file, a space for a path without one.
  WCHAR drive = u' ';
  if (s->fileName[0] != 0 && s->fileName[1] == u':') {
    drive = s->fileName[0];
    if (drive >= u'a' && drive <= u'z') drive = static_cast<WCHAR>(drive - u'a' + u'A');
  }
  // The text's one placeholder "%c" takes the drive; the text is data, so
  // nothing else in it is read as a format.
  INT o = 0;
  bool placed = false;
  // Stopping at 511 keeps room for the terminator. With a file on d:, "%c" becomes "D"; a second
  // "%c" is copied as it stands, and "%%" becomes "%".
  for (INT i = 0; format[i] != 0 && o < 511; ++i) {
    if (!placed && format[i] == u'%' && format[i + 1] == u'c') {
      text[o++] = drive;
      ++i;
      placed = true;
    } else if (format[i] == u'%' && format[i + 1] == u'%') {
      text[o++] = u'%';
      ++i;
    } else {
      text[o++] = format[i];
    }
  }
  text[o] = 0;
  return MessageBoxW(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND) == IDOK
             ? 1
             : 0;
}

// ---- Cursor ----------------------------------------------------------------------------

INT jcur_Init(JnlCursor* c, JnlStore* s) {
  // State 0 is idle, 1 reading and 2 writing; 0xFFFFFFFF marks that there is no record yet.
  if (c == nullptr || s == nullptr) return -1;
  c->state = 0;
  c->end = 0;
  c->position = 0;
  c->firstRecord = 0xFFFFFFFFu;
  c->lastHeader = 0xFFFFFFFFu;
  c->nextStop = -1;
  return 0;
}

INT jcur_BeginWrite(JnlCursor* c, JnlStore* s) {
  if (c == nullptr || s == nullptr || c->state != 0) return -1;
  // A page is appended at the end of the store, and c->end holds its start until records are
  // added. Bytes written to the store before the first record form the block that jcur_ReadBlock
  // returns.
  const LONG end = jst_SeekEnd(s);
  if (end < 0) return -1;
  c->state = 2;
  c->firstRecord = 0xFFFFFFFFu;
  c->lastHeader = 0xFFFFFFFFu;
  c->end = static_cast<DWORD>(end);
  return 0;
}

// Records form a forward chain: each header holds the distance to the next one, which is known
// only when that next record is added and is then patched in.
INT jcur_AddRecord(JnlCursor* c, JnlStore* s, SHORT kind, WORD length, const void* data) {
  if (c == nullptr || s == nullptr || c->state != 2) return -1;
  const DWORD b = s->size;
  if (c->firstRecord == 0xFFFFFFFFu) {
    c->firstRecord = b;
  } else {
    const INT distance = static_cast<INT>(b - c->lastHeader);
    // The distance sits 4 bytes into the header, after kind and length. A record at 100 with 12
    // data bytes and an 8-byte header is followed by one at 120, so 20 is written at 104.
    if (jst_Seek(s, c->lastHeader + 4) < 0 || jst_Write(s, &distance, 4) != 4) return -1;
  }
  c->lastHeader = b;
  // The patch moved the position back into the file; without this seek the new header would
  // overwrite the previous record.
  if (jst_SeekEnd(s) < 0) return -1;
  // Distance 0 marks the last record until another follows; jcur_NextRecord takes it as running to
  // the page end.
  const JnlRecordHeader h{kind, length, 0};
  if (jst_Write(s, &h, sizeof h) != sizeof h) return -1;
  c->end = s->size;
  if (length > 0 && (data == nullptr || jst_Write(s, data, length) != length)) return -1;
  c->end = s->size;
  return c->end == s->size ? 0 : -1;
}

LONG jcur_EndWrite(JnlCursor* c, JnlStore* s) {
  if (c == nullptr || s == nullptr || c->state != 2) return -1;
  c->state = 0;
  c->end = s->size;
  // For a page without records the marker casts to -1, the same value as a refused call.
  return static_cast<LONG>(c->firstRecord);
}

INT jcur_BeginRead(JnlCursor* c, JnlStore* s, const JnlIndexEntry* e) {
  if (c == nullptr || s == nullptr || e == nullptr || c->state != 0) return -1;
  c->state = 1;
  c->position = e->start;
  c->end = e->end;
  c->firstRecord = e->firstRecord;
  // The next stop is where plain reading must halt: the first record, or the page end when there
  // is none.
  c->nextStop = e->firstRecord == 0xFFFFFFFFu ? static_cast<INT>(e->end) : static_cast<INT>(e->firstRecord);
  return 0;
}

INT jcur_ReadBlock(JnlCursor* c, JnlStore* s, DWORD length, void* buffer) {
  if (c == nullptr || s == nullptr || c->state != 1) return -1;
  if (c->position > c->end || static_cast<INT>(c->position) > c->nextStop) return -1;
  const DWORD avail = static_cast<DWORD>(c->nextStop) - c->position;
  // The count is cut at the next stop. With 50 bytes before it and a length of 32, successive
  // calls return 32, 18 and 0.
  const DWORD count = length < avail ? length : avail;
  if (count == 0) return 0;
  // The cursor keeps its own position and seeks each time, so other use of the store between calls
  // does not disturb it.
  if (jst_Seek(s, c->position) < 0 || jst_Read(s, buffer, count) != static_cast<INT>(count)) return -1;
  c->position += count;
  return static_cast<INT>(count);
}

INT jcur_NextRecord(JnlCursor* c, JnlStore* s, JnlRecordHeader* header) {
  if (c == nullptr || s == nullptr || header == nullptr || c->state != 1) return -1;
  // The position must be exactly on the next stop, so everything before the record has to be read
  // first; stopping early or overshooting gives -1. At the page end the result is 3.
  if (c->position > c->end || static_cast<INT>(c->position) != c->nextStop) return -1;
  if (c->position >= c->end) return 3;
  if (jst_Seek(s, c->position) < 0 || jst_Read(s, header, sizeof *header) != sizeof *header) return -1;
  c->position += sizeof *header;
  // The next stop still holds this header's start, from which the distance counts: 100 + 20 gives
  // 120.
  c->nextStop = header->distance == 0 ? static_cast<INT>(c->end) : c->nextStop + header->distance;
  return 0;
}

INT jcur_ReadData(JnlCursor* c, JnlStore* s, DWORD length, void* buffer) {
  if (c == nullptr || s == nullptr || c->state != 1) return -1;
  if (length == 0) return 0;
  // Unlike jcur_ReadBlock this reads all or nothing, and its bound is the page end, not the next
  // record. Reading the header's full length brings the cursor to the next stop.
  if (c->position + length > c->end || jst_Seek(s, c->position) < 0 ||
      jst_Read(s, buffer, length) != static_cast<INT>(length))
    return -1;
  c->position += length;
  return 0;
}

INT jcur_EndRead(JnlCursor* c) {
  // The cursor must return to idle here, or the next jcur_BeginRead or jcur_BeginWrite is refused.
  if (c == nullptr || c->state != 1) return -1;
  c->state = 0;
  return 0;
}

// ---- vint ---------------------------------------------------------------------------------

INT jnl_ReadVint(const BYTE* bytes, DWORD length, LONG* value) {
  // The first byte holds a continuation bit 0x80, a sign bit 0x40 and the top six bits; later
  // bytes hold a continuation bit and seven bits each, highest first. C2 2C reads as 2 * 128 + 44
  // = 300, negated to -300, and returns 2.
  if (bytes == nullptr || length == 0 || value == nullptr) return -1;
  const bool negative = (bytes[0] & 0x40) != 0;
  LONGLONG v = bytes[0] & 0x3F;
  DWORD i = 0;
  bool more = (bytes[0] & 0x80) != 0;
  while (more) {
    if (++i >= length) return -1;
    v = (v << 7) | (bytes[i] & 0x7F);
    // Checking in each round keeps overlong input from overflowing v. 0x80000000 itself may pass,
    // as it is the magnitude of the smallest LONG; the range check below refuses it when positive.
    if (v > 0x80000000LL) return -1;
    more = (bytes[i] & 0x80) != 0;
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL || v < -0x80000000LL) return -1;
  *value = static_cast<LONG>(v);
  // Returns the number of bytes used, so a caller can step to the next number.
  return static_cast<INT>(i + 1);
}

INT jnl_WriteVint(LONG value, BYTE out[6]) {
  const bool negative = value < 0;
  // The value is widened before negation because the smallest LONG has no positive counterpart in
  // 32 bits.
  ULONGLONG m = negative ? static_cast<ULONGLONG>(-static_cast<LONGLONG>(value)) : static_cast<ULONGLONG>(value);
  // Seven bits a further byte, six in the first.
  int extra = 0;
  while ((m >> (6 + 7 * extra)) != 0) ++extra;
  // The first byte takes what remains above the further bytes. For 300 one extra byte is needed,
  // 300 >> 7 is 2, and with the continuation bit this becomes 0x82.
  BYTE first = static_cast<BYTE>((m >> (7 * extra)) & 0x3F);
  if (negative) first |= 0x40;
  if (extra > 0) first |= 0x80;
  out[0] = first;
  for (int k = 1; k <= extra; ++k) {
    BYTE b = static_cast<BYTE>((m >> (7 * (extra - k))) & 0x7F);
    // The last byte goes without the continuation bit, which is what ends the loop in
    // jnl_ReadVint.
    if (k < extra) b |= 0x80;
    out[k] = b;
  }
  // At most 5: a magnitude has up to 32 bits, and four further bytes already give 6 + 28 = 34.
  return extra + 1;
}

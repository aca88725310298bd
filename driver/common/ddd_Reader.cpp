/*
 * Loads a model database and an optional base database into memory, checks both, and turns their
 * stored records, keys and texts into heap structures. Opening runs ddd_OpenImages,
 * ddd_ReadVersion, then ddd_CheckImages; the version must come before records, since readers pick
 * fields by it. Lookups go from the model's directory to a type index, whose entry names the image
 * and offset, and kTypeOps then supplies the reader. Parsing shares one cursor per image, so a
 * seek and the read after it belong together. Some results point into the image data and must be
 * dropped before ddd_ReleaseImage.
 */
#include "driver/common/ddd_Reader.h"

#include <cstring>

#include "driver/common/ModuleHelpers.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

using namespace ddd_fmt;

// ---- Memory -------------------------------------------------------------------

void* ddd_Alloc(SIZE_T bytes) { return GlobalAlloc(GPTR, bytes == 0 ? 1 : bytes); }

// Counterpart of ddd_Alloc. Blocks come zeroed through GPTR and null is accepted here, so the free
// functions can run over a record that was only partly filled.
void ddd_FreeMemory(void* block) {
  if (block) GlobalFree(block);
}

// The copy belongs to the caller, who frees it with ddd_FreeMemory. Null comes back both for a
// null text and for a failed allocation.
LPWSTR ddd_DupString(LPCWSTR text) {
  if (!text) return nullptr;
  SIZE_T n = 0;
  while (text[n]) ++n;
  auto* copy = static_cast<LPWSTR>(ddd_Alloc((n + 1) * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
  return copy;
}

namespace {

// ---- Bounded little-endian reads at the cursor ---------------------------------

bool Loaded(const DddImage* image) { return image && image->loaded && image->data; }

// Compares n with the space left instead of adding it to the cursor, since cursor + n could wrap
// for a huge stored length. With size 100 and cursor 90, n = 10 passes and n = 11 fails.
bool Remaining(const DddImage* image, DWORD n) {
  return Loaded(image) && image->cursor <= image->size && n <= image->size - image->cursor;
}

WORD ReadU8(DddImage* image, BYTE* v) { return ddd_Read(image, v, 1); }

// Builds the value from single bytes, so the cursor needs no alignment: bytes 34 12 give 0x1234.
// On failure neither *v nor the cursor changes.
WORD ReadU16(DddImage* image, WORD* v) {
  BYTE b[2];
  WORD st = ddd_Read(image, b, 2);
  if (st == DDD_OK) *v = static_cast<WORD>(b[0] | (b[1] << 8));
  return st;
}

WORD ReadU32(DddImage* image, DWORD* v) {
  BYTE b[4];
  WORD st = ddd_Read(image, b, 4);
  // The top byte is widened to DWORD before the shift, because shifting a value of 128 or more
  // left by 24 as an int would run into the sign bit.
  if (st == DDD_OK) *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
  return st;
}

// Stopping exactly at the end of the image is allowed; a later read of one byte or more then
// fails.
WORD Skip(DddImage* image, DWORD n) {
  if (!Remaining(image, n)) return DDD_FAIL;
  image->cursor += n;
  return DDD_OK;
}

// Reads at a fixed offset without touching the cursor. The result 0 is also a possible stored
// value, so callers must look at *ok.
DWORD PeekU32At(const DddImage* image, DWORD offset, bool* ok) {
  *ok = Loaded(image) && offset <= image->size && image->size - offset >= 4;
  if (!*ok) return 0;
  const BYTE* b = image->data + offset;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
}

// Returns from the enclosing function on any status but DDD_OK. Memory held only in a local
// variable would leak across it, so the record readers store each allocation in the record body
// first, where ddd_ReadRecord can free it.
#define TRY(expr)                   \
  do {                              \
    WORD st_ = (expr);              \
    if (st_ != DDD_OK) return st_;  \
  } while (0)

// ---- ANSI texts ------------------------------------------------------------------

// New wide string of at most n ANSI bytes (cut at the first NUL).
LPWSTR AnsiToWide(const BYTE* bytes, DWORD n, WORD* byteLength) {
  // A field without a NUL is used up to its full n bytes, which suits the fixed-width header
  // fields.
  DWORD len = 0;
  while (len < n && bytes[len]) ++len;
  int wide = len ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes), static_cast<int>(len),
                                       nullptr, 0)
                 : 0;
  // Empty input is no error: it skips both conversion calls and yields a new string holding just
  // the terminator. Null therefore means a failed conversion or allocation.
  if (len && wide <= 0) return nullptr;
  auto* text = static_cast<LPWSTR>(ddd_Alloc((static_cast<SIZE_T>(wide) + 1) * sizeof(WCHAR)));
  if (!text) return nullptr;
  if (len) MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(bytes), static_cast<int>(len), text, wide);
  if (byteLength) *byteLength = static_cast<WORD>((wide + 1) * sizeof(WCHAR));
  return text;
}

// ---- Scratch slots -----------------------------------------------------------------

DddScratch* GetScratch(DddStringSlots* slots, DWORD n) {
  // Hands out the first slot not in use, growing its buffer when needed. The caller must give it
  // back with ReleaseScratch; null means there are no slots, all are taken, or the allocation
  // failed.
  if (!slots) return nullptr;
  for (DddScratch& s : slots->slot) {
    if (s.inUse) continue;
    DWORD want = n > DDD_SCRATCH_MIN ? n : DDD_SCRATCH_MIN;
    if (!s.buffer || s.capacity < want) {
      // The old contents are not carried over, since a free slot holds nothing that is still
      // needed. Capacity drops to 0 when the new allocation fails, so it matches the null buffer.
      ddd_FreeMemory(s.buffer);
      s.buffer = static_cast<BYTE*>(ddd_Alloc(want));
      s.capacity = s.buffer ? static_cast<WORD>(want > 0xFFFF ? 0xFFFF : want) : 0;
      if (!s.buffer) return nullptr;
    }
    s.inUse = 1;
    return &s;
  }
  return nullptr;
}

// Clears just the mark; the buffer stays allocated for the next string and is freed in FreeSlots.
void ReleaseScratch(DddScratch* s) {
  if (s) s->inUse = 0;
}

// Runs once for a model and base pair, through the image that has ownsSlots set, because both
// images point at the same slots.
void FreeSlots(DddStringSlots* slots) {
  if (!slots) return;
  for (DddScratch& s : slots->slot) ddd_FreeMemory(s.buffer);
  if (slots->resourceModule) FreeLibrary(slots->resourceModule);
  ddd_FreeMemory(slots);
}

// String id of a resource module through the stand-in export; null when the
// module has no such string.
LPWSTR LoadModuleString(HMODULE module, WORD id) {
  auto fn = tavo_proc<RES_LoadStringFn>(module, RES_LOADSTRING_EXPORT);
  if (!fn) return nullptr;
  WCHAR buffer[DDD_MAX_RES_STRING + 1] = {};
  INT n = fn(id, buffer, DDD_MAX_RES_STRING + 1);
  // A negative count means there is no such string and gives null, while 0 gives an empty string.
  // ResolveResourceString turns the null into an empty text once the module itself has been
  // loaded.
  if (n < 0) return nullptr;
  // The index is capped at DDD_MAX_RES_STRING, the last element of the buffer, so a larger count
  // returned by the export cannot write behind it.
  buffer[n > DDD_MAX_RES_STRING ? DDD_MAX_RES_STRING : n] = 0;
  return ddd_DupString(buffer);
}

// Joins the module directory and a file name; false when it reaches MAX_PATH.
bool ModulePath(LPCWSTR file, WCHAR (&path)[MAX_PATH]) {
  WCHAR dir[MAX_PATH + 2] = {};
  if (!file || !sys_GetModuleDirectory(dir, sizeof(dir))) return false;
  SIZE_T a = 0, b = 0;
  while (dir[a]) ++a;
  while (file[b]) ++b;
  // The sum leaves out the terminator, so it must stay below MAX_PATH for the final copy of b + 1
  // characters to fit. No separator is inserted between directory and file name.
  if (a + b >= MAX_PATH) return false;
  std::memcpy(path, dir, a * sizeof(WCHAR));
  std::memcpy(path + a, file, (b + 1) * sizeof(WCHAR));
  return true;
}

// Resource form of a stored string; null when it does not apply or yields
// nothing (the caller then reads the inverted text).
LPWSTR ResolveResourceString(DddImage* image, const BYTE* bytes, DWORD n, bool* empty) {
  *empty = false;
  DddStringSlots* slots = image->slots;
  // Slots with the resource form switched off send every string down the inverted path. That is
  // also the state during the nested read of key 35 below.
  if (!slots || slots->reserved != 0 || !slots->resourceEnabled) return nullptr;
  // Works on the raw bytes, before inversion. An inverted text that ends in its terminator has
  // 0xFF as its last byte, so a raw 0 there marks the resource form.
  if (n <= kResRefTail || bytes[n - 1] != 0) return nullptr;
  // The tail holds module and id, both little-endian, then the zero byte. A tail of 02 00 10 00 00
  // gives module 2 and id 16, so the file name is element 1 of key 35.
  WORD module = static_cast<WORD>(bytes[n - 5] | (bytes[n - 4] << 8));
  WORD id = static_cast<WORD>(bytes[n - 3] | (bytes[n - 2] << 8));
  if (module == 0 || id == 0) return nullptr;
  // Module 1 is shared by both images, so its file name comes from the model even when a base
  // image is being read. Higher numbers take the name from the image that holds the string.
  DddImage* model = image->partner ? image->partner : image;
  // Reading key 35 moves the cursor of whichever image it is read from. Both positions are saved
  // so the record being parsed goes on right behind its string.
  DWORD saved = image->cursor, savedModel = model->cursor;
  LPWSTR result = nullptr;
  // Key 35 is read with the resource form off, so a module name stored as a
  // resource reference cannot recurse.
  slots->resourceEnabled = 0;
  if (module == 1) {
    if (!slots->resourceModule) {
      // This nested read passes through ddd_ReadString while the outer string still holds its
      // scratch slot, so it needs a second free slot to succeed.
      LPWSTR file = ddd_GetKeyString(model, 35, 0);
      WCHAR path[MAX_PATH];
      // The handle is kept in the slots after the first load, so later references to module 1 skip
      // the key lookup. FreeSlots unloads it.
      if (file && ModulePath(file, path)) slots->resourceModule = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
      ddd_FreeMemory(file);
    }
    // When the module could not be loaded, the resource form stays off for both images, and
    // further strings are read as inverted text without trying the load again.
    slots->resourceEnabled = slots->resourceModule ? 1 : 0;
    if (slots->resourceModule) {
      result = LoadModuleString(slots->resourceModule, id);
      if (!result) {
        *empty = true;
        result = ddd_DupString(u"");
      }
    }
  } else {
    LPWSTR file = ddd_GetKeyString(image, 35, static_cast<WORD>(module - 1));
    WCHAR path[MAX_PATH];
    if (file && ModulePath(file, path)) {
      // Modules other than 1 are loaded for this one string and unloaded again, so each reference
      // to them costs a load.
      HMODULE lib = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
      if (lib) {
        result = LoadModuleString(lib, id);
        if (!result) {
          *empty = true;
          result = ddd_DupString(u"");
        }
        FreeLibrary(lib);
      }
    }
    ddd_FreeMemory(file);
    slots->resourceEnabled = 1;
  }
  image->cursor = saved;
  model->cursor = savedModel;
  return result;
}

// ---- Element readers -------------------------------------------------------------------

WORD ReadText(DddImage* image, DddText* out) {
  // A text is stored as a u16 byte count followed by that many bytes. Afterwards out->bytes holds
  // the size of the wide result, not the stored count.
  WORD n = 0;
  TRY(ReadU16(image, &n));
  out->bytes = n;
  return ddd_ReadString(image, &out->text, &out->bytes);
}

void FreeText(DddText* t) {
  ddd_FreeMemory(t->text);
  t->text = nullptr;
  t->bytes = 0;
}

// Id list: u32 byte length, u16 count, count u16 values.
WORD ReadIdList(DddImage* image, DddIdList* out) {
  DWORD bytes = 0;
  WORD count = 0;
  TRY(ReadU32(image, &bytes));
  // Two separate checks: the declared byte length must fit in the image, and so must the ids that
  // the count promises. The second one lets the loop below ignore the status of its reads.
  if (!Remaining(image, bytes)) return DDD_FAIL;
  TRY(ReadU16(image, &count));
  if (!Remaining(image, static_cast<DWORD>(count) * 2)) return DDD_FAIL;
  out->count = 0;
  out->ids = nullptr;
  if (count == 0) return DDD_OK;
  out->ids = static_cast<WORD*>(ddd_Alloc(count * sizeof(WORD)));
  if (!out->ids) return DDD_NO_MEMORY;
  for (WORD i = 0; i < count; ++i) ReadU16(image, &out->ids[i]);
  out->count = count;
  return DDD_OK;
}

// Relies on the stored byte length covering the count field and the ids. For three ids that is 2 +
// 3 * 2 = 8 bytes, which lands where ReadIdList would have stopped.
WORD SkipIdList(DddImage* image) {
  DWORD bytes = 0;
  TRY(ReadU32(image, &bytes));
  return Skip(image, bytes);
}

void FreeIdList(DddIdList* l) {
  ddd_FreeMemory(l->ids);
  l->ids = nullptr;
  l->count = 0;
}

// The join byte follows the operand and exists only in joined lists. Once the operand has been
// read, a failure must free it here, because ReadList does not clean up the entry that failed.
WORD ReadCondition(DddImage* image, DddCondition* c, bool joined) {
  TRY(ReadU16(image, &c->first));
  TRY(ReadU8(image, &c->op));
  TRY(ReadU16(image, &c->ddmid));
  TRY(ddd_ReadTypedValue(image, &c->operand));
  if (joined) {
    WORD st = ReadU8(image, &c->join);
    if (st != DDD_OK) {
      ddd_FreeTypedValue(&c->operand);
      return st;
    }
  }
  return DDD_OK;
}

// Generic list: u32 byte length, u16 count, count entries. The declared
// length must lie inside the image, and each entry takes at least minEntry
// bytes, so a count larger than the file is refused before allocating.
template <typename T, typename ReadFn, typename FreeFn>
WORD ReadList(DddImage* image, WORD* countOut, T** itemsOut, DWORD minEntry, ReadFn readOne, FreeFn freeOne) {
  DWORD bytes = 0;
  WORD count = 0;
  *countOut = 0;
  *itemsOut = nullptr;
  TRY(ReadU32(image, &bytes));
  if (!Remaining(image, bytes)) return DDD_FAIL;
  TRY(ReadU16(image, &count));
  // Multiplied as DWORD: 65535 entries of 9 bytes make 589815, which a WORD could not hold.
  if (!Remaining(image, static_cast<DWORD>(count) * minEntry)) return DDD_FAIL;
  if (count == 0) return DDD_OK;
  T* items = static_cast<T*>(ddd_Alloc(sizeof(T) * count));
  if (!items) return DDD_NO_MEMORY;
  for (WORD i = 0; i < count; ++i) {
    WORD st = readOne(image, &items[i]);
    if (st != DDD_OK) {
      // Frees the entries before i only. A readOne function must therefore leave nothing allocated
      // in its entry when it fails.
      for (WORD k = 0; k < i; ++k) freeOne(&items[k]);
      ddd_FreeMemory(items);
      return st;
    }
  }
  *countOut = count;
  *itemsOut = items;
  // The output count and pointer are set together and only on success, so the list freers never
  // see a count without its array.
  return DDD_OK;
}

// A condition is u16 + byte + u16 + byte type + u16 length: 8 bytes at least.
constexpr DWORD kMinCondition = 8;

// A joined entry carries one more byte, so its smallest size is 9 instead of 8.
WORD ReadCondList(DddImage* image, DddCondList* out, bool joined) {
  return ReadList(
      image, &out->count, &out->items, kMinCondition + (joined ? 1 : 0),
      [joined](DddImage* im, DddCondition* c) { return ReadCondition(im, c, joined); },
      [](DddCondition* c) { ddd_FreeTypedValue(&c->operand); });
}

void FreeCondList(DddCondList* l) {
  for (WORD i = 0; i < l->count; ++i) ddd_FreeTypedValue(&l->items[i].operand);
  ddd_FreeMemory(l->items);
  l->items = nullptr;
  l->count = 0;
}

// The smallest entry is 2 bytes, the length field of an empty text.
WORD ReadTextList(DddImage* image, DddTextList* out) {
  return ReadList(image, &out->count, &out->items, 2, ReadText, FreeText);
}

void FreeTextList(DddTextList* l) {
  for (WORD i = 0; i < l->count; ++i) FreeText(&l->items[i]);
  ddd_FreeMemory(l->items);
  l->items = nullptr;
  l->count = 0;
}

// The smallest entry is 3 bytes: the type byte and the u16 length of an empty value.
WORD ReadValueList(DddImage* image, DddValueList* out) {
  return ReadList(image, &out->count, &out->items, 3, ddd_ReadTypedValue, ddd_FreeTypedValue);
}

void FreeValueArray(WORD count, DddTypedValue* items) {
  for (WORD i = 0; i < count; ++i) ddd_FreeTypedValue(&items[i]);
  ddd_FreeMemory(items);
}

void FreeValueList(DddValueList* l) {
  FreeValueArray(l->count, l->items);
  l->items = nullptr;
  l->count = 0;
}

// u16 count, then count u16 lengths, then count strings of those lengths.
WORD ReadNameArray(DddImage* image, WORD* countOut, LPWSTR** out) {
  WORD count = 0;
  *countOut = 0;
  *out = nullptr;
  TRY(ReadU16(image, &count));
  if (count == 0) return DDD_OK;
  if (!Remaining(image, static_cast<DWORD>(count) * 2)) return DDD_FAIL;
  // The lengths all come before the first string, so they have to be collected before any string
  // can be read.
  auto* lengths = static_cast<WORD*>(ddd_Alloc(count * sizeof(WORD)));
  auto* names = static_cast<LPWSTR*>(ddd_Alloc(count * sizeof(LPWSTR)));
  if (!lengths || !names) {
    ddd_FreeMemory(lengths);
    ddd_FreeMemory(names);
    return DDD_NO_MEMORY;
  }
  for (WORD i = 0; i < count; ++i) ReadU16(image, &lengths[i]);
  WORD st = DDD_OK;
  WORD i = 0;
  for (; i < count && st == DDD_OK; ++i) {
    WORD len = lengths[i];
    st = ddd_ReadString(image, &names[i], &len);
  }
  ddd_FreeMemory(lengths);
  if (st != DDD_OK) {
    // Runs over the full count rather than stopping at the failed entry. Names not yet read are
    // still null in the zeroed array, and freeing null does nothing.
    for (WORD k = 0; k < count; ++k) ddd_FreeMemory(names[k]);
    ddd_FreeMemory(names);
    return st;
  }
  *countOut = count;
  *out = names;
  return DDD_OK;
}

void FreeNameArray(WORD count, LPWSTR* names) {
  for (WORD i = 0; i < count; ++i) ddd_FreeMemory(names[i]);
  ddd_FreeMemory(names);
}

WORD ReadDimPair(DddImage* image, DddDimPair* p) {
  TRY(ReadU16(image, &p->width));
  return ReadU16(image, &p->length);
}

// Model format version of the database an image belongs to.
DWORD FormatOf(const DddImage* image) { return image->formatVersion; }

// ---- Record readers (cursor after the u32 and the id) ------------------------------

WORD ReadItem(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  // The field order here is repeated as a fixed skip in ddd_LocateItemOption, which jumps to the
  // option ids without reading the whole item. A change to the fields up to options must be made
  // in both places.
  DddItemBody& b = r->u.item;
  TRY(ReadText(im, &b.name));
  TRY(ReadU8(im, &b.kind));
  TRY(ReadU16(im, &b.defaultPos));
  TRY(ReadU16(im, &b.ref));
  TRY(ReadIdList(im, &b.options));
  TRY(ReadIdList(im, &b.rules7));
  TRY(ReadIdList(im, &b.rules8));
  TRY(ReadU16(im, &b.constraintList));
  // The gate uses the version of the image that holds the record, so model and base may follow
  // different layouts within one database.
  if (FormatOf(im) >= kGate1024) TRY(ReadText(im, &b.name2));
  return DDD_OK;
}

void FreeItem(DddRecord* r) {
  DddItemBody& b = r->u.item;
  FreeText(&b.name);
  FreeIdList(&b.options);
  FreeIdList(&b.rules7);
  FreeIdList(&b.rules8);
  FreeText(&b.name2);
}

// The dimension record is resolved last because ddd_ResolveDims moves the cursors of the images.
// Anything read from im after that call would start at the wrong place.
WORD ReadTray(INT, DddImage* im, DddImage* model, DddImage* base, DddRecord* r) {
  DddTrayBody& b = r->u.tray;
  TRY(ReadText(im, &b.name));
  TRY(ReadU16(im, &b.dimRef));
  TRY(ReadU16(im, &b.value));
  TRY(ReadIdList(im, &b.papers));
  TRY(ReadIdList(im, &b.states));
  if (FormatOf(im) >= kGate512) TRY(ReadU8(im, &b.byteValue));
  if (FormatOf(im) >= kGate1024) TRY(ReadText(im, &b.name2));
  // The check walks each dimension record by itself.
  if (b.dimRef && !im->checking) TRY(ddd_ResolveDims(model, base, b.dimRef, &b.minSize, &b.maxSize));
  return DDD_OK;
}

void FreeTray(DddRecord* r) {
  DddTrayBody& b = r->u.tray;
  FreeText(&b.name);
  FreeIdList(&b.papers);
  FreeIdList(&b.states);
  FreeText(&b.name2);
}

// One condition without a join byte comes first, then flags and text, then a joined and a plain
// list. A failure in between leaves the earlier parts in the body for FreeConstraint.
WORD ReadConstraint(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddConstraintBody& b = r->u.constraint;
  TRY(ReadCondition(im, &b.head, false));
  TRY(ReadU16(im, &b.flags));
  TRY(ReadText(im, &b.text));
  TRY(ReadCondList(im, &b.joined, true));
  return ReadCondList(im, &b.plain, false);
}

void FreeConstraint(DddRecord* r) {
  DddConstraintBody& b = r->u.constraint;
  ddd_FreeTypedValue(&b.head.operand);
  FreeText(&b.text);
  FreeCondList(&b.joined);
  FreeCondList(&b.plain);
}

WORD ReadPreview(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddPreviewBody& b = r->u.preview;
  TRY(ReadCondList(im, &b.joined, true));
  TRY(ReadU16(im, &b.x));
  TRY(ReadU16(im, &b.y));
  return ReadU16(im, &b.bitmapRef);
}

void FreePreview(DddRecord* r) { FreeCondList(&r->u.preview.joined); }

// Reads every stored field before resolving any reference, since resolving moves the cursors. The
// references of a format that lacks them stay 0 in the zeroed body and are passed over.
WORD ReadPaper(INT, DddImage* im, DddImage* model, DddImage* base, DddRecord* r) {
  DddPaperBody& b = r->u.paper;
  TRY(ReadText(im, &b.name));
  TRY(ReadU8(im, &b.byteValue));
  TRY(ReadU16(im, &b.ref1));
  TRY(ReadU16(im, &b.ref2));
  TRY(ReadU16(im, &b.ref3));
  TRY(ReadU16(im, &b.value1));
  TRY(ReadU16(im, &b.value2));
  if (FormatOf(im) >= kGate512) {
    TRY(ReadU8(im, &b.byteValue2));
    TRY(ReadU16(im, &b.ref4));
  }
  if (FormatOf(im) >= kGate1280) TRY(ReadU16(im, &b.lastValue));
  // The second and third references are swapped against their stored order. For ref2, k is 2, so
  // it fills pairs[4] and pairs[5], while ref3 fills pairs[2] and pairs[3].
  const WORD refs[4] = {b.ref1, b.ref3, b.ref2, b.ref4};  // pairs 1-2, 3-4, 5-6, 7-8
  for (int k = 0; k < 4; ++k) {
    if (refs[k] == 0 || im->checking) continue;
    TRY(ddd_ResolveDims(model, base, refs[k], &b.pairs[2 * k], &b.pairs[2 * k + 1]));
  }
  return DDD_OK;
}

void FreePaper(DddRecord* r) { FreeText(&r->u.paper.name); }

WORD ReadFont(INT mode, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddFontBody& b = r->u.font;
  TRY(ReadText(im, &b.name));
  TRY(ReadText(im, &b.name2));
  TRY(ReadNameArray(im, &b.aliasCount, &b.aliases));
  TRY(ReadNameArray(im, &b.names2Count, &b.names2));
  WORD skip = 0;
  TRY(ReadU16(im, &skip));
  // The u16 read before gives the length of a block that is passed over without being kept.
  TRY(Skip(im, skip));
  DWORD size = 0;
  TRY(ReadU32(im, &size));
  if (!Remaining(im, size)) return DDD_FAIL;
  // The font data is copied only for a full read outside the check. In the other cases it is
  // skipped, data stays null and dataSize stays 0, but the cursor still reaches the fields behind
  // it.
  if (mode == DDD_READ_FULL && size && !im->checking) {
    b.data = static_cast<BYTE*>(ddd_Alloc(size));
    if (!b.data) return DDD_NO_MEMORY;
    TRY(ddd_Read(im, b.data, size));
    b.dataSize = size;
  } else {
    TRY(Skip(im, size));
  }
  TRY(ReadU16(im, &b.value));
  if (FormatOf(im) >= kGate1024) {
    WORD count = 0;
    TRY(ReadU16(im, &count));
    if (!Remaining(im, static_cast<DWORD>(count) * 3)) return DDD_FAIL;
    if (count) {
      b.entries.items = static_cast<DddTypedValue*>(ddd_Alloc(count * sizeof(DddTypedValue)));
      if (!b.entries.items) return DDD_NO_MEMORY;
      for (WORD i = 0; i < count; ++i) {
        TRY(ddd_ReadTypedValue(im, &b.entries.items[i]));
        // The count grows with each value that was read, so after a failure FreeFont releases
        // exactly those and then the array.
        b.entries.count = static_cast<WORD>(i + 1);
      }
    }
  }
  return DDD_OK;
}

void FreeFont(DddRecord* r) {
  DddFontBody& b = r->u.font;
  FreeText(&b.name);
  FreeText(&b.name2);
  FreeNameArray(b.aliasCount, b.aliases);
  FreeNameArray(b.names2Count, b.names2);
  ddd_FreeMemory(b.data);
  FreeValueList(&b.entries);
}

WORD ReadBitmap(INT mode, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddBitmapBody& b = r->u.bitmap;
  TRY(ReadU8(im, &b.format));
  TRY(ReadU16(im, &b.width));
  TRY(ReadU16(im, &b.height));
  WORD skip = 0;
  TRY(ReadU16(im, &skip));
  TRY(Skip(im, skip));
  // A lighter read ends before the pixel data and leaves the cursor there. That is harmless for
  // the next record, which is reached through its own index offset and not by reading on.
  if (mode != DDD_READ_FULL) return DDD_OK;
  // Every format stores its bitmap file; the check measures it whatever the format.
  if (b.format != 1 && b.format != 2 && !im->checking) return DDD_FAIL;
  DWORD total = 0;
  TRY(ReadU32(im, &total));
  // The stored size includes 14 leading bytes, the size of a Windows bitmap file header. A smaller
  // total would wrap in total - 14 below.
  if (total < 14 || !Remaining(im, total)) return DDD_FAIL;
  if (im->checking) return Skip(im, total);
  TRY(Skip(im, 14));
  b.dib = static_cast<BYTE*>(ddd_Alloc(total - 14));
  if (!b.dib) return DDD_NO_MEMORY;
  // The copy starts behind those 14 bytes, so a stored total of 1014 gives a dib of 1000 bytes.
  b.dibSize = total - 14;
  return ddd_Read(im, b.dib, total - 14);
}

void FreeBitmap(DddRecord* r) { ddd_FreeMemory(r->u.bitmap.dib); }

WORD ReadOption(INT mode, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddOptionBody& b = r->u.option;
  TRY(ReadText(im, &b.name));
  TRY(ReadU16(im, &b.targetType));
  TRY(ReadU16(im, &b.targetId));
  // Outside a full read the reference and both rule lists are passed over, which saves two
  // allocations. The cursor must end at the same place in both branches, because the typed value
  // follows.
  if (mode == DDD_READ_FULL) {
    TRY(ReadU16(im, &b.ref));
    TRY(ReadIdList(im, &b.rules7));
    TRY(ReadIdList(im, &b.rules8));
  } else {
    TRY(Skip(im, 2));
    TRY(SkipIdList(im));
    TRY(SkipIdList(im));
  }
  TRY(ddd_ReadTypedValue(im, &b.value));
  return ReadU16(im, &b.constraintList);
}

void FreeOption(DddRecord* r) {
  DddOptionBody& b = r->u.option;
  FreeText(&b.name);
  FreeIdList(&b.rules7);
  FreeIdList(&b.rules8);
  ddd_FreeTypedValue(&b.value);
}

WORD ReadJobAttr(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddJobAttrBody& b = r->u.jobAttr;
  TRY(ReadU16(im, &b.ddmid));
  TRY(ReadCondList(im, &b.joined, true));
  TRY(ReadText(im, &b.keyword));
  TRY(ReadText(im, &b.fixedText));
  if (FormatOf(im) >= kGate1280) TRY(ReadU16(im, &b.value));
  return DDD_OK;
}

void FreeJobAttr(DddRecord* r) {
  DddJobAttrBody& b = r->u.jobAttr;
  FreeCondList(&b.joined);
  FreeText(&b.keyword);
  FreeText(&b.fixedText);
}

// The data is not copied: b.data points into the image and is valid only while that image stays
// loaded. FreeCondData therefore releases just the conditions.
WORD ReadCondData(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddCondDataBody& b = r->u.condData;
  TRY(ReadCondList(im, &b.joined, true));
  TRY(ReadU8(im, &b.b1));
  TRY(ReadU8(im, &b.b2));
  TRY(ReadU16(im, &b.size));
  if (!Remaining(im, b.size)) return DDD_FAIL;
  b.data = im->data + im->cursor;
  return Skip(im, b.size);
}

void FreeCondData(DddRecord* r) { FreeCondList(&r->u.condData.joined); }

WORD ReadDims(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  TRY(ReadDimPair(im, &r->u.dims.pair1));
  return ReadDimPair(im, &r->u.dims.pair2);
}

// Keeps a pointer into the image, which is why kTypeOps pairs this reader with FreeNothing
// although kRecRawBlock uses the same body with memory of its own.
WORD ReadConstraintListRec(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddRawBody& b = r->u.raw;
  TRY(ReadU16(im, &b.size));
  if (!Remaining(im, b.size)) return DDD_FAIL;
  b.data = im->data + im->cursor;
  return Skip(im, b.size);
}

WORD ReadFlag(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddFlagBody& b = r->u.flag;
  TRY(ReadText(im, &b.name));
  TRY(ReadU8(im, &b.flag));
  if (FormatOf(im) >= kGate1024) TRY(ReadText(im, &b.name2));
  return DDD_OK;
}

void FreeFlag(DddRecord* r) {
  FreeText(&r->u.flag.name);
  FreeText(&r->u.flag.name2);
}

WORD ReadDataBlock(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddDataBlockBody& b = r->u.dataBlock;
  TRY(ReadU16(im, &b.value));
  TRY(ReadU8(im, &b.elementType));
  TRY(ReadU16(im, &b.elementSize));
  // Four stored bytes between element size and count are passed over unread.
  TRY(Skip(im, 4));
  TRY(ReadU16(im, &b.count));
  // The product cannot overflow a DWORD: 65535 * 65535 is 4294836225, just below 2^32. The
  // elements stay in the image and are not copied.
  DWORD bytes = static_cast<DWORD>(b.count) * b.elementSize;
  if (!Remaining(im, bytes)) return DDD_FAIL;
  b.elements = im->data + im->cursor;
  return Skip(im, bytes);
}

// On failure the value has already been reset by ddd_ReadTypedValue, so there is nothing to free
// here, as ReadList expects.
WORD ReadPresetEntry(DddImage* im, DddPresetEntry* e) {
  TRY(ReadU16(im, &e->ddmid));
  return ddd_ReadTypedValue(im, &e->value);
}

void FreePresetEntry(DddPresetEntry* e) { ddd_FreeTypedValue(&e->value); }

WORD ReadPreset(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddPresetBody& b = r->u.preset;
  TRY(ReadText(im, &b.name));
  // The smallest entry is 5 bytes: the u16 ddmid, the type byte and the u16 length of an empty
  // value.
  return ReadList(im, &b.entries.count, &b.entries.items, 5, ReadPresetEntry, FreePresetEntry);
}

void FreePreset(DddRecord* r) {
  DddPresetBody& b = r->u.preset;
  FreeText(&b.name);
  for (WORD i = 0; i < b.entries.count; ++i) FreePresetEntry(&b.entries.items[i]);
  ddd_FreeMemory(b.entries.items);
}

// Reads the fixed fields first and the two lists last. If the second list fails, the texts are
// already in the body and FreeDevConfig releases them.
WORD ReadDevConfig(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddDevConfigBody& b = r->u.devConfig;
  TRY(ReadU16(im, &b.value1));
  TRY(ReadU16(im, &b.value2));
  TRY(ReadU8(im, &b.valueType));
  TRY(ReadU16(im, &b.length));
  TRY(ReadU8(im, &b.kind));
  TRY(ReadU16(im, &b.flags));
  TRY(ReadU16(im, &b.value7));
  TRY(ReadTextList(im, &b.texts));
  return ReadValueList(im, &b.entries);
}

void FreeDevConfig(DddRecord* r) {
  FreeTextList(&r->u.devConfig.texts);
  FreeValueList(&r->u.devConfig.entries);
}

WORD ReadTriple(DddImage* im, DddTriple* t) {
  for (WORD& v : t->v) TRY(ReadU16(im, &v));
  return DDD_OK;
}

WORD ReadTriples(INT, DddImage* im, DddImage*, DddImage*, DddRecord* r) {
  DddTriplesBody& b = r->u.triples;
  TRY(ReadCondList(im, &b.joined, true));
  return ReadList(im, &b.triples.count, &b.triples.items, 6, ReadTriple, [](DddTriple*) {});
}

void FreeTriples(DddRecord* r) {
  FreeCondList(&r->u.triples.joined);
  ddd_FreeMemory(r->u.triples.triples.items);
}

void FreeNothing(DddRecord*) {}

void FreeHeader(DddRecord* r) {
  ddd_FreeMemory(r->u.header.description);
  ddd_FreeMemory(r->u.header.modelName);
  ddd_FreeMemory(r->u.header.baseName);
}

// The const is cast away because the same raw body is also used for data lying inside an image.
// Only records of kRecRawBlock come here, and those own their block.
void FreeOwnedRaw(DddRecord* r) { ddd_FreeMemory(const_cast<BYTE*>(r->u.raw.data)); }

void FreeOptionInfo(DddRecord* r) {
  DddOptionInfoBody& b = r->u.optionInfo;
  ddd_FreeMemory(b.name);
  ddd_FreeMemory(b.value);
  // The constraints are a record of their own, freed by the type stored in it.
  if (b.constraints) ddd_FreeRecord(&b.constraints, -1);
}

// Such a record holds a single condition, so its operand is the one part that may own memory.
void FreeConditionRec(DddRecord* r) { ddd_FreeTypedValue(&r->u.condition.operand); }

using ReadFn = WORD (*)(INT, DddImage*, DddImage*, DddImage*, DddRecord*);
using FreeFn = void (*)(DddRecord*);

// Connects a record type with the functions that fill and release its body. Both must agree on
// which pointers the body owns.
struct TypeOps {
  WORD type;
  ReadFn read;
  FreeFn free;
};

// A null reader makes ddd_ReadRecord refuse the type, while ddd_AllocRecord and ddd_FreeRecord
// still accept it. The header is such a case, as ddd_ReadHeader fills it from fixed offsets. A new
// type needs an entry here before it can be allocated at all.
constexpr TypeOps kTypeOps[] = {
    {kRecHeader, nullptr, FreeHeader},
    {kRecDeviceItem, ReadItem, FreeItem},
    {kRecItem, ReadItem, FreeItem},
    {kRecTray, ReadTray, FreeTray},
    {kRecSource, ReadTray, FreeTray},
    {kRecConstraint7, ReadConstraint, FreeConstraint},
    {kRecConstraint8, ReadConstraint, FreeConstraint},
    {kRecPreview, ReadPreview, FreePreview},
    {kRecPaper, ReadPaper, FreePaper},
    {kRecFont, ReadFont, FreeFont},
    {kRecBitmap, ReadBitmap, FreeBitmap},
    {kRecDeviceOption, ReadOption, FreeOption},
    {kRecOption, ReadOption, FreeOption},
    {kRecJobAttr, ReadJobAttr, FreeJobAttr},
    {kRecCondData, ReadCondData, FreeCondData},
    {kRecDims, ReadDims, FreeNothing},
    {kRecConstraintList, ReadConstraintListRec, FreeNothing},
    {kRecFlag, ReadFlag, FreeFlag},
    {kRecDataBlock, ReadDataBlock, FreeNothing},
    {kRecPreset, ReadPreset, FreePreset},
    {kRecDevConfig, ReadDevConfig, FreeDevConfig},
    {kRecTriples, ReadTriples, FreeTriples},
    {kRecCondition, nullptr, FreeConditionRec},
    {kRecRawBlock, nullptr, FreeOwnedRaw},
    {kRecOptionInfo, nullptr, FreeOptionInfo},
};

const TypeOps* OpsOf(WORD type) {
  for (const TypeOps& t : kTypeOps)
    if (t.type == type) return &t;
  return nullptr;
}

}  // namespace

// ---- Opening and closing ------------------------------------------------------------

DWORD ddd_PackVersion(WORD major, WORD minor, WORD build) {
  // Packed values compare in version order: 5, 3, 100 becomes 0x05030064. Major and minor must
  // stay within 255 and build within 65535, which ddd_ParseVersionText enforces.
  return (static_cast<DWORD>(major) << 24) + (static_cast<DWORD>(minor) << 16) + build;
}

// Takes the three numbers behind the first colon, so "ABC:1.2.300" gives 1, 2 and 300. Text behind
// the third number is ignored, and the outputs are written only on success.
BOOL ddd_ParseVersionText(const char* text, DWORD length, WORD* major, WORD* minor, WORD* build) {
  DWORD i = 0;
  while (i < length && text[i] && text[i] != ':') ++i;
  if (i >= length || text[i] != ':') return FALSE;
  ++i;
  DWORD parts[3] = {0, 0, 0};
  for (int p = 0; p < 3; ++p) {
    DWORD start = i;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
      parts[p] = parts[p] * 10 + static_cast<DWORD>(text[i] - '0');
      // Tested after every digit, so a long run of digits is refused before the DWORD can
      // overflow.
      if (parts[p] > 0xFFFF) return FALSE;
      ++i;
    }
    if (p < 2) {
      // One separator character must follow major and minor.
      if (i == start || i >= length || !text[i]) return FALSE;
      ++i;
    } else if (i == start) {
      return FALSE;  // nothing after the second separator
    }
  }
  if (parts[0] > 255 || parts[1] > 255) return FALSE;
  *major = static_cast<WORD>(parts[0]);
  *minor = static_cast<WORD>(parts[1]);
  *build = static_cast<WORD>(parts[2]);
  return TRUE;
}

WORD ddd_ReadHeader(DddImage* image, DddRecord** header) {
  *header = nullptr;
  // The size is checked once here, and the fields are then read straight from their offsets in the
  // header without the cursor.
  if (!Loaded(image) || image->size < kHeaderSize) return DDD_FAIL;
  DddRecord* r = ddd_AllocRecord(image, kRecHeader);
  if (!r) return DDD_NO_MEMORY;
  DddHeader& h = r->u.header;
  const BYTE* d = image->data;
  const char* version = reinterpret_cast<const char*>(d + kVersionOffset);
  if (!ddd_ParseVersionText(version, kVersionWidth, &h.major, &h.minor, &h.build)) {
    ddd_FreeRecord(&r, -1);
    return DDD_FAIL;
  }
  // This number is stored with its highest byte first, unlike the little-endian values elsewhere:
  // bytes 00 00 04 00 give 1024.
  h.formatVersion = (static_cast<DWORD>(d[kFormatOffset]) << 24) | (d[kFormatOffset + 1] << 16) |
                    (d[kFormatOffset + 2] << 8) | d[kFormatOffset + 3];
  h.description = AnsiToWide(d + kDescOffset, kDescWidth, nullptr);
  h.modelName = AnsiToWide(d + kModelOffset, kModelWidth, nullptr);
  h.baseName = AnsiToWide(d + kBaseOffset, kBaseWidth, nullptr);
  // A blank field yields an empty string, not null, so null can be treated as a failure.
  // ddd_FreeRecord releases those texts that were created.
  if (!h.description || !h.modelName || !h.baseName) {
    ddd_FreeRecord(&r, -1);
    return DDD_NO_MEMORY;
  }
  image->cursor = kHeaderSize;
  *header = r;
  return DDD_OK;
}

// Fills textVersion and formatVersion in the image. It has to run before any record is read,
// because the readers compare formatVersion with their gates.
WORD ddd_ReadVersion(DddImage* image) {
  DddRecord* h = nullptr;
  TRY(ddd_ReadHeader(image, &h));
  image->textVersion = ddd_PackVersion(h->u.header.major, h->u.header.minor, h->u.header.build);
  image->formatVersion = h->u.header.formatVersion;
  ddd_FreeRecord(&h, -1);
  // The key section must at least hold key 0 and end inside the file.
  bool ok = false;
  DWORD keys = PeekU32At(image, kKeysOffset, &ok);
  // PeekU32At has confirmed that the length field lies inside the image, so the subtraction that
  // leaves the bytes behind it does not wrap.
  if (!ok || keys > image->size - kKeysDataOffset) return DDD_FAIL;
  return DDD_OK;
}

namespace {
// Every key from 0 to 39 inside the key section, the section inside the file.
WORD CheckKeys(DddImage* image) {
  bool ok = false;
  DWORD keys = PeekU32At(image, kKeysOffset, &ok);
  if (!ok || keys > image->size - kKeysDataOffset) return DDD_FAIL;
  const DWORD end = kKeysDataOffset + keys;
  // The walk begins at the length field itself, so that field is counted as key 0.
  image->cursor = kKeysOffset;
  for (const KeyShape& s : kKeyTable) {
    WORD count = 1;
    if (s.counted) TRY(ReadU16(image, &count));
    for (WORD e = 0; e < count; ++e) {
      WORD size = s.size;
      if (size == kVarSize) TRY(ReadU16(image, &size));
      TRY(Skip(image, size));
    }
    // Skip stops at the end of the image only. This test also keeps each key from running on into
    // the directory behind the key section.
    if (image->cursor > end) return DDD_FAIL;
  }
  return DDD_OK;
}

// Holds the checking mark for as long as the object lives. The destructor clears it on the early
// returns of TRY too, where a mark left set would make later string reads return nothing.
struct Checking {
  DddImage* image;
  explicit Checking(DddImage* im) : image(im) {
    if (image) image->checking = 1;
  }
  ~Checking() {
    if (image) image->checking = 0;
  }
};

// Reads every record the model's index lists, in either image, and frees it at once. With the mark
// set, texts and large data are measured and skipped, and dimension references are left alone.
WORD CheckRecords(DddImage* model, DddImage* base) {
  TRY(ddd_SeekDirectory(model));
  // Nothing is read here; the skip proves that the whole directory lies inside the image.
  TRY(Skip(model, kDirHeadSize + kDirEntries * kDirEntrySize));
  for (WORD type : kDirOrder) {
    TRY(ddd_SeekTypeIndex(model, type));
    WORD count = 0;
    TRY(ReadU16(model, &count));
    if (!Remaining(model, static_cast<DWORD>(count) * kIndexEntrySize)) return DDD_FAIL;
    // Remembered because reading a record from the model moves the same cursor. Each entry is then
    // found by its number instead of by reading on.
    const DWORD entries = model->cursor;
    for (WORD i = 0; i < count; ++i) {
      const BYTE* e = model->data + entries + static_cast<DWORD>(i) * kIndexEntrySize;
      // An index entry has the image byte at 0, the id at 1 and 2, and the offset at 3 to 6.
      const DWORD offset = e[3] | (e[4] << 8) | (e[5] << 16) | (static_cast<DWORD>(e[6]) << 24);
      DddImage* target = ddd_ImageOf(type == kRecDataBlock ? kImageModel : e[0], model, base);
      // Fails as well when an entry names the base image and none is loaded, so a model that
      // depends on its base cannot pass alone.
      if (!target || offset > target->size) return DDD_FAIL;
      target->cursor = offset;
      DddRecord* r = nullptr;
      TRY(ddd_ReadRecord(DDD_READ_FULL, target, model, base, type, &r));
      ddd_FreeRecord(&r, -1);
    }
  }
  return DDD_OK;
}
}  // namespace

// A base that is not loaded is treated as absent. The cursors are left wherever the last record
// ended, so callers must seek before reading.
WORD ddd_CheckImages(DddImage* model, DddImage* base) {
  if (!Loaded(model)) return DDD_FAIL;
  if (!Loaded(base)) base = nullptr;
  Checking m(model), b(base);
  TRY(CheckKeys(model));
  if (base) TRY(CheckKeys(base));
  return CheckRecords(model, base);
}

// Takes a private copy of the bytes, so the caller may free its own. The image must not hold
// loaded data, since the fields are overwritten without a release. The version fields are not set
// here; that is left to ddd_ReadVersion.
WORD ddd_LoadImageMemory(const void* bytes, DWORD size, DddImage* image, DddImage* partner) {
  if (!image || (!bytes && size)) return DDD_FAIL;
  BYTE* copy = static_cast<BYTE*>(ddd_Alloc(size));
  if (!copy) return DDD_NO_MEMORY;
  if (size) std::memcpy(copy, bytes, size);
  DddStringSlots* slots = nullptr;
  if (partner) {
    // An image with a partner borrows its slots, so both share the scratch buffers and the loaded
    // resource module. Only an image without a partner owns them.
    slots = partner->slots;
  } else {
    slots = static_cast<DddStringSlots*>(ddd_Alloc(sizeof(DddStringSlots)));
    if (!slots) {
      ddd_FreeMemory(copy);
      return DDD_NO_MEMORY;
    }
    slots->resourceEnabled = 1;
  }
  image->data = copy;
  image->size = size;
  image->cursor = 0;
  image->loaded = 1;
  image->loadedMarker = copy;
  image->partner = partner;
  image->slots = slots;
  image->ownsSlots = partner ? 0 : 1;
  image->checking = 0;
  return DDD_OK;
}

WORD ddd_LoadImageFile(LPCWSTR path, DddImage* image, DddImage* partner) {
  if (!path || !image) return DDD_FAIL;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return DDD_FAIL;
  DWORD high = 0;
  DWORD size = GetFileSize(file, &high);
  // Sizes are kept in a DWORD, so a file of 4 GB or more, with a high part other than 0, is
  // refused.
  if (size == INVALID_FILE_SIZE || high != 0) {
    CloseHandle(file);
    return DDD_FAIL;
  }
  BYTE* bytes = static_cast<BYTE*>(ddd_Alloc(size));
  if (!bytes) {
    CloseHandle(file);
    return DDD_NO_MEMORY;
  }
  DWORD got = 0;
  // An empty file skips the read, and got stays 0, equal to size. It loads as an image of no
  // bytes, which ddd_ReadVersion then rejects.
  BOOL ok = size == 0 || ReadFile(file, bytes, size, &got, nullptr);
  CloseHandle(file);
  if (!ok || got != size) {
    ddd_FreeMemory(bytes);
    return DDD_FAIL;
  }
  WORD st = ddd_LoadImageMemory(bytes, size, image, partner);
  ddd_FreeMemory(bytes);
  return st;
}

// Resets the whole structure, role included, so a second call finds loaded cleared and returns
// DDD_FAIL instead of freeing twice. Pointers that records hold into the data are dead afterwards.
WORD ddd_ReleaseImage(DddImage* image) {
  if (!image || !image->loaded) return DDD_FAIL;
  ddd_FreeMemory(image->data);
  if (image->ownsSlots) FreeSlots(image->slots);
  *image = DddImage{};
  return DDD_OK;
}

// The base is released first, since it refers to the model as its partner and borrows its slots.
// An absent base counts as success, but an unloaded model gives DDD_FAIL.
WORD ddd_CloseImages(DddImage* model, DddImage* base) {
  WORD a = base && base->loaded ? ddd_ReleaseImage(base) : static_cast<WORD>(DDD_OK);
  WORD b = ddd_ReleaseImage(model);
  return static_cast<WORD>(a | b);
}

namespace {
bool EndsWithDdd(LPCWSTR path, SIZE_T* lastSlash) {
  SIZE_T n = 0, dot = SIZE_MAX;
  *lastSlash = SIZE_MAX;
  for (; path[n]; ++n) {
    if (path[n] == u'.') dot = n;
    if (path[n] == u'\\' || path[n] == u'/') *lastSlash = n;
  }
  // The last dot must be followed by exactly three characters: in "a.ddd" the dot is at 1 and the
  // length is 5, a distance of 4. A dot in front of the last slash belongs to a folder name and
  // does not count.
  if (dot == SIZE_MAX || n - dot != 4 || (*lastSlash != SIZE_MAX && dot < *lastSlash)) return false;
  auto up = [](WCHAR c) { return static_cast<WCHAR>(c >= u'a' && c <= u'z' ? c - 32 : c); };
  return up(path[dot + 1]) == u'D' && up(path[dot + 2]) == u'D' && up(path[dot + 3]) == u'D';
}
}  // namespace

// Either everything needed is open at the end or both images are released. A model that names no
// base is valid and leaves base unloaded.
WORD ddd_OpenImages(LPCWSTR path, DddImage* model, DddImage* base) {
  if (!path || !model || !base) return DDD_FAIL;
  SIZE_T slash = 0;
  if (!EndsWithDdd(path, &slash)) return DDD_FAIL;
  TRY(ddd_LoadImageFile(path, model, nullptr));
  model->role = DDD_ROLE_MODEL;
  WORD st = ddd_ReadVersion(model);
  if (st != DDD_OK) {
    ddd_ReleaseImage(model);
    return st;
  }
  base->role = DDD_ROLE_BASE;
  // Read again from the raw header, as ddd_ReadVersion has already freed its header record.
  LPWSTR name = AnsiToWide(model->data + kBaseOffset, kBaseWidth, nullptr);
  if (!name) {
    ddd_ReleaseImage(model);
    return DDD_NO_MEMORY;
  }
  if (name[0]) {
    // The base file lies beside the model file; its name must not leave that folder.
    SIZE_T dirLen = slash == SIZE_MAX ? 0 : slash + 1, nameLen = 0;
    bool plain = true;
    for (; name[nameLen]; ++nameLen)
      if (name[nameLen] == u'\\' || name[nameLen] == u'/' || name[nameLen] == u':') plain = false;
    st = DDD_FAIL;
    // The sum leaves out the terminator, so staying below MAX_PATH leaves room for it. For
    // "C:\m\x.ddd" the last slash is at 4, so dirLen is 5 and the slash is copied along.
    if (plain && dirLen + nameLen < MAX_PATH) {
      WCHAR full[MAX_PATH];
      std::memcpy(full, path, dirLen * sizeof(WCHAR));
      std::memcpy(full + dirLen, name, (nameLen + 1) * sizeof(WCHAR));
      // Passing the model as partner gives the base the shared slots and lets module 1 find its
      // file name in the model.
      st = ddd_LoadImageFile(full, base, model);
      if (st == DDD_OK) {
        base->role = DDD_ROLE_BASE;
        st = ddd_ReadVersion(base);
      }
    }
  }
  // A file cut off, or one whose directory names bytes it does not have, is refused here
  // rather than half read later.
  if (st == DDD_OK) st = ddd_CheckImages(model, base);
  if (st != DDD_OK) {
    if (base->loaded) ddd_ReleaseImage(base);
    // ddd_ReleaseImage resets the role together with the other fields, so it is set again for the
    // caller.
    base->role = DDD_ROLE_BASE;
    if (model->loaded) ddd_ReleaseImage(model);
  }
  ddd_FreeMemory(name);
  return st;
}

// ---- Cursor -------------------------------------------------------------------------------

WORD ddd_Seek(DddImage* image, BOOL relative, LONG distance) {
  if (!Loaded(image)) return DDD_FAIL;
  // Summed in 64 bits, so neither a negative distance nor a large cursor can wrap. A target equal
  // to the size is accepted and means the end of the image.
  long long target = (relative ? static_cast<long long>(image->cursor) : 0) + distance;
  if (target < 0 || target > image->size) return DDD_FAIL;
  image->cursor = static_cast<DWORD>(target);
  return DDD_OK;
}

// Moves the cursor only when all n bytes were copied; a request that does not fit changes nothing.
WORD ddd_Read(DddImage* image, void* destination, DWORD n) {
  if (!Remaining(image, n)) return DDD_FAIL;
  if (n) std::memcpy(destination, image->data + image->cursor, n);
  image->cursor += n;
  return DDD_OK;
}

WORD ddd_SeekKeys(DddImage* image, DWORD distance) {
  // Keeps the sum within the range of LONG, since a larger value would turn negative in the cast.
  if (distance > 0x7FFFFFFF - kKeysOffset) return DDD_FAIL;
  return ddd_Seek(image, FALSE, static_cast<LONG>(kKeysOffset + distance));
}

// The directory has no stored offset of its own: it begins where the key section ends, so its
// place follows from the section length.
WORD ddd_SeekDirectory(DddImage* image) {
  bool ok = false;
  DWORD keys = PeekU32At(image, kKeysOffset, &ok);
  if (!ok || keys > image->size - kKeysDataOffset) return DDD_FAIL;
  return ddd_Seek(image, FALSE, static_cast<LONG>(kKeysDataOffset + keys));
}

// Ends at the u16 entry count of the type's index. A type without a directory slot gives
// DDD_NOT_FOUND, which callers can tell from a damaged image.
WORD ddd_SeekTypeIndex(DddImage* image, WORD type) {
  int slot = DirSlotOf(type);
  if (slot < 0) return DDD_NOT_FOUND;
  TRY(ddd_SeekDirectory(image));
  // The index offset lies 3 bytes into a directory entry, so one skip goes over the head, the
  // earlier entries and those bytes.
  TRY(Skip(image, kDirHeadSize + static_cast<DWORD>(slot) * kDirEntrySize + 3));
  DWORD offset = 0;
  TRY(ReadU32(image, &offset));
  if (offset > image->size) return DDD_FAIL;
  image->cursor = offset;
  return Skip(image, 4);
}

namespace {
// Cursor at the index entry (first with the id, or number n); count checked
// against the image so a wild count cannot walk past it.
WORD SeekEntry(DddImage* image, WORD type, bool byPosition, WORD key) {
  TRY(ddd_SeekTypeIndex(image, type));
  WORD count = 0;
  TRY(ReadU16(image, &count));
  if (!Remaining(image, static_cast<DWORD>(count) * kIndexEntrySize)) return DDD_FAIL;
  if (byPosition) {
    // Positions start at 1. For key 3 the cursor moves over two entries; 0 or a number above the
    // count is not found.
    if (key == 0 || key > count) return DDD_NOT_FOUND;
    image->cursor += static_cast<DWORD>(key - 1) * kIndexEntrySize;
    return DDD_OK;
  }
  // A plain search from the front, so with duplicate ids the first entry wins. The count check
  // above covers the direct reads from the image data.
  for (WORD i = 0; i < count; ++i) {
    const BYTE* e = image->data + image->cursor;
    WORD id = static_cast<WORD>(e[1] | (e[2] << 8));
    if (id == key) return DDD_OK;
    image->cursor += kIndexEntrySize;
  }
  return DDD_NOT_FOUND;
}
}  // namespace

WORD ddd_SeekRecordById(DddImage* image, WORD type, WORD id) { return SeekEntry(image, type, false, id); }

WORD ddd_SeekRecordAt(DddImage* image, WORD type, WORD n) { return SeekEntry(image, type, true, n); }

DddImage* ddd_ImageOf(BYTE imageByte, DddImage* model, DddImage* base) {
  // Any byte other than kImageModel selects the base. The result is null when the chosen image is
  // not loaded.
  DddImage* target = imageByte == kImageModel ? model : base;
  return Loaded(target) ? target : nullptr;
}

// Looks the record up in the model's index and leaves the cursor of the image holding it at the
// record's start. That may be the base, so the caller needs the image byte to know which cursor to
// read from.
WORD ddd_LocateRecord(BOOL byPosition, DddImage* model, DddImage* base, WORD type, WORD idOrN,
                      BYTE* imageByte) {
  if (!Loaded(model)) return DDD_FAIL;
  TRY(SeekEntry(model, type, byPosition != 0, idOrN));
  BYTE which = 0;
  WORD id = 0;
  DWORD offset = 0;
  TRY(ReadU8(model, &which));
  TRY(ReadU16(model, &id));
  TRY(ReadU32(model, &offset));
  // Data blocks always lie in the model file.
  if (type == kRecDataBlock) which = kImageModel;
  DddImage* target = ddd_ImageOf(which, model, base);
  if (!target || offset > target->size) return DDD_FAIL;
  target->cursor = offset;
  if (imageByte) *imageByte = which;
  return DDD_OK;
}

// With n = 0 this finds the record itself; with n from 1 it finds the nth option listed in an
// item, whose own record may lie in the other image.
WORD ddd_LocateItemOption(DddImage* model, DddImage* base, WORD type, WORD id, WORD n, BYTE* imageByte) {
  BYTE which = 0;
  TRY(ddd_LocateRecord(FALSE, model, base, type, id, &which));
  if (n == 0) {
    if (imageByte) *imageByte = which;
    return DDD_OK;
  }
  if (type != kRecDeviceItem && type != kRecItem) return DDD_FAIL;
  DddImage* im = ddd_ImageOf(which, model, base);
  WORD len = 0, count = 0, optionId = 0;
  TRY(Skip(im, 6));
  TRY(ReadU16(im, &len));
  // Goes over the name, the kind byte, two u16 fields and the byte length of the option list, as
  // ReadItem orders them. A name of 10 bytes makes this 19, and the cursor then stands at the
  // option count.
  TRY(Skip(im, static_cast<DWORD>(len) + 1 + 2 + 2 + 4));
  TRY(ReadU16(im, &count));
  if (n > count) return DDD_NOT_FOUND;
  TRY(Skip(im, static_cast<DWORD>(n - 1) * 2));
  TRY(ReadU16(im, &optionId));
  WORD optionType = type == kRecDeviceItem ? kRecDeviceOption : kRecOption;
  return ddd_LocateRecord(FALSE, model, base, optionType, optionId, imageByte);
}

// ---- Keys -----------------------------------------------------------------------------------

namespace {
// Walks the key table inside the key section [224, 228 + L).
bool WalkToKey(DddImage* image, WORD key, DWORD* sectionEnd) {
  // Keys have no offsets, so each lookup walks over every key before the wanted one. On success
  // the cursor is at the key's first byte, which for a counted key is its count.
  if (key >= kKeyCount || !Loaded(image)) return false;
  bool ok = false;
  DWORD keys = PeekU32At(image, kKeysOffset, &ok);
  if (!ok || keys > image->size - kKeysDataOffset) return false;
  *sectionEnd = kKeysDataOffset + keys;
  image->cursor = kKeysOffset;
  for (WORD k = 0; k < key; ++k) {
    const KeyShape& s = kKeyTable[k];
    WORD count = 1;
    if (s.counted && ReadU16(image, &count) != DDD_OK) return false;
    for (WORD e = 0; e < count; ++e) {
      WORD size = s.size;
      if (size == kVarSize && ReadU16(image, &size) != DDD_OK) return false;
      if (Skip(image, size) != DDD_OK) return false;
    }
    if (image->cursor > *sectionEnd) return false;
  }
  // A section that ends before the wanted key leaves the cursor at its end. Returning false there
  // keeps the directory bytes from being read as a key.
  return image->cursor < *sectionEnd || (key == 0);
}
}  // namespace

BOOL ddd_SeekKey(DddImage* image, WORD key) {
  DWORD end = 0;
  if (!WalkToKey(image, key, &end)) return FALSE;
  // A counted key needs its u16 count inside the section. The cursor stays in front of that count,
  // so ddd_GetKeyCount can read it next.
  if (kKeyTable[key].counted && image->cursor + 2 > end) return FALSE;
  return TRUE;
}

// A key that is not counted reports 1 when present. The result 0 covers both a missing key and an
// empty list.
WORD ddd_GetKeyCount(DddImage* image, WORD key) {
  if (!ddd_SeekKey(image, key)) return 0;
  if (!kKeyTable[key].counted) return 1;
  WORD count = 0;
  return ReadU16(image, &count) == DDD_OK ? count : 0;
}

WORD ddd_ReadKey(DddImage* image, WORD key, WORD elementSize, WORD n, void* destination) {
  if (!destination || elementSize == 0) return DDD_FAIL;
  DWORD end = 0;
  if (!WalkToKey(image, key, &end)) return DDD_NOT_FOUND;
  const KeyShape& s = kKeyTable[key];
  if (s.size == kVarSize) return DDD_FAIL;
  WORD count = 1;
  if (s.counted) TRY(ReadU16(image, &count));
  if (count == 0) return DDD_NOT_FOUND;
  // Moves in steps of the caller's elementSize, not of the table's size, so the two must agree. An
  // n at or beyond the count is not refused; it reads element 0.
  if (n < count) TRY(Skip(image, static_cast<DWORD>(n) * elementSize));
  if (image->cursor + elementSize > end) return DDD_FAIL;
  return ddd_Read(image, destination, elementSize);
}

// Shorter elements are extended with zeros: a two-byte value stored as 2C 01 gives 300. A result
// of 0 may be a stored 0 or a failure, so ddd_ReadKey is the one to use where that matters.
DWORD ddd_GetKeyValue(DddImage* image, WORD key, WORD elementSize, WORD n) {
  if (elementSize > 4) return 0;
  BYTE b[4] = {0, 0, 0, 0};
  if (ddd_ReadKey(image, key, elementSize, n, b) != DDD_OK) return 0;
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24);
}

WORD ddd_ReadKeyArray(DddImage* image, WORD key, WORD elementSize, WORD* count, void** array) {
  if (!count || !array || elementSize == 0) return DDD_FAIL;
  *count = 0;
  *array = nullptr;
  DWORD end = 0;
  if (!WalkToKey(image, key, &end)) return DDD_NOT_FOUND;
  if (kKeyTable[key].size == kVarSize) return DDD_FAIL;
  WORD n = 1;
  if (kKeyTable[key].counted) TRY(ReadU16(image, &n));
  DWORD bytes = static_cast<DWORD>(n) * elementSize;
  if (image->cursor + bytes > end) return DDD_FAIL;
  // An empty list is a success with a count of 0 and a null array. Otherwise the array belongs to
  // the caller, who frees it with ddd_FreeMemory.
  if (n == 0) return DDD_OK;
  void* out = ddd_Alloc(bytes);
  if (!out) return DDD_NO_MEMORY;
  ddd_Read(image, out, bytes);
  *count = n;
  *array = out;
  return DDD_OK;
}

WORD ddd_ReadKeyString(DddImage* image, WORD key, WORD n, LPWSTR* text) {
  if (!text) return DDD_FAIL;
  *text = nullptr;
  DWORD end = 0;
  if (!WalkToKey(image, key, &end)) return DDD_NOT_FOUND;
  const KeyShape& s = kKeyTable[key];
  if (s.size != kVarSize) return DDD_FAIL;
  WORD count = 1;
  if (s.counted) TRY(ReadU16(image, &count));
  // Unlike ddd_ReadKey, an index beyond the count is an error here.
  if (n >= count) return DDD_FAIL;
  // The strings differ in length, so the earlier ones must be passed over one at a time.
  for (WORD e = 0; e < n; ++e) {
    WORD len = 0;
    TRY(ReadU16(image, &len));
    TRY(Skip(image, len));
  }
  WORD len = 0;
  TRY(ReadU16(image, &len));
  if (image->cursor + len > end) return DDD_FAIL;
  WORD st = ddd_ReadString(image, text, &len);
  // ddd_ReadString reports success with a null text for a stored length of 0. An empty string
  // replaces it, so DDD_OK here comes with a text the caller must free.
  if (st == DDD_OK && !*text) {
    *text = ddd_DupString(u"");
    if (!*text) return DDD_NO_MEMORY;
  }
  return st;
}

// Folds all failures into null; the caller frees any other result.
LPWSTR ddd_GetKeyString(DddImage* image, WORD key, WORD n) {
  LPWSTR text = nullptr;
  return ddd_ReadKeyString(image, key, n, &text) == DDD_OK ? text : nullptr;
}

// ---- Strings --------------------------------------------------------------------------------

WORD ddd_ReadString(DddImage* image, LPWSTR* text, WORD* length) {
  if (!image || !text || !length) return DDD_FAIL;
  *text = nullptr;
  WORD n = *length;
  *length = 0;
  // On entry *length is the stored byte count; on success it becomes the size of the wide text in
  // bytes with its terminator. A stored count of 0 is a success with a null text.
  if (n == 0) return DDD_OK;
  if (!Remaining(image, n)) return DDD_FAIL;
  // The check needs only the extent of the text, so the bytes are skipped and the text stays null
  // although the status is DDD_OK.
  if (image->checking) return Skip(image, n);
  // Works on a copy, because inverting the bytes in place would spoil the image for the next read
  // of the same string.
  DddScratch* scratch = GetScratch(image->slots, n);
  if (!scratch) return DDD_NO_MEMORY;
  ddd_Read(image, scratch->buffer, n);
  bool empty = false;
  LPWSTR result = ResolveResourceString(image, scratch->buffer, n, &empty);
  WORD st = DDD_OK;
  if (!result) {
    // Inverted text: it must end inside its n bytes.
    for (WORD i = 0; i < n; ++i) scratch->buffer[i] = static_cast<BYTE>(~scratch->buffer[i]);
    if (!std::memchr(scratch->buffer, 0, n)) {
      st = DDD_FAIL;
    } else {
      result = AnsiToWide(scratch->buffer, n, nullptr);
      if (!result) st = DDD_NO_MEMORY;
    }
  }
  ReleaseScratch(scratch);
  if (st != DDD_OK) return st;
  SIZE_T chars = 0;
  while (result[chars]) ++chars;
  *text = result;
  *length = static_cast<WORD>((chars + 1) * sizeof(WCHAR) > 0xFFFF ? 0xFFFF : (chars + 1) * sizeof(WCHAR));
  return DDD_OK;
}

// ---- Typed values ------------------------------------------------------------------------------

WORD ddd_ReadTypedValue(DddImage* image, DddTypedValue* value) {
  *value = DddTypedValue{};
  BYTE type = 0;
  WORD n = 0;
  TRY(ReadU8(image, &type));
  TRY(ReadU16(image, &n));
  if (n == 0) return DDD_OK;
  if (type == kValBool || type == kValInt) {
    DWORD v = 0;
    if (type == kValBool) {
      BYTE b = 0;
      TRY(ReadU8(image, &b));  // one byte whatever the length says
      v = b != 0;
    } else {
      // A number must be exactly 4 bytes. Both bool and number end up as an owned DWORD with
      // length 4, so they can be read alike.
      if (n != 4) return DDD_FAIL;
      TRY(ReadU32(image, &v));
    }
    auto* block = static_cast<DWORD*>(ddd_Alloc(4));
    if (!block) return DDD_NO_MEMORY;
    *block = v;
    *value = DddTypedValue{type, 4, block, 1};
    return DDD_OK;
  }
  if (type == kValText) {
    WORD len = n;
    LPWSTR text = nullptr;
    TRY(ddd_ReadString(image, &text, &len));
    *value = DddTypedValue{type, len, text, 1};
    return DDD_OK;
  }
  // Other types are not copied: the value points into the image with owned set to 0, so it must
  // not outlive the image.
  if (!Remaining(image, n)) return DDD_FAIL;
  *value = DddTypedValue{type, n, image->data + image->cursor, 0};
  image->cursor += n;
  return DDD_OK;
}

void ddd_FreeTypedValue(DddTypedValue* value) {
  if (!value) return;
  // Only owned blocks are released; values lying in an image are just forgotten. The reset makes a
  // second call harmless.
  if (value->owned) ddd_FreeMemory(const_cast<void*>(value->value));
  *value = DddTypedValue{};
}

WORD ddd_CopyTypedValue(const DddTypedValue* value, void** copy) {
  *copy = nullptr;
  if (!value || !value->value) return DDD_NOT_FOUND;
  SIZE_T bytes = value->length;
  // Text is copied up to its terminator and the stored length is not used. An empty value has
  // already returned DDD_NOT_FOUND.
  if (value->type == kValText) {
    *copy = ddd_DupString(static_cast<LPCWSTR>(value->value));
    return *copy ? DDD_OK : DDD_NO_MEMORY;
  }
  *copy = ddd_Alloc(bytes < 4 ? 4 : bytes);
  // The block has at least 4 zeroed bytes, so a shorter value can be read back as a DWORD: bytes
  // 05 00 come out as 5.
  if (!*copy) return DDD_NO_MEMORY;
  std::memcpy(*copy, value->value, bytes);
  return DDD_OK;
}

// ---- Records ----------------------------------------------------------------------------------------

DddRecord* ddd_AllocRecord(DddImage* image, WORD type) {
  if (!OpsOf(type)) return nullptr;
  auto* r = static_cast<DddRecord*>(ddd_Alloc(sizeof(DddRecord)));
  if (!r) return nullptr;
  r->type = type;
  r->owner = image;
  return r;
}

WORD ddd_FreeRecord(DddRecord** record, INT type) {
  if (!record || !*record) return DDD_FAIL;
  DddRecord* r = *record;
  // Passing -1 releases the record by the type stored in it, as every call in this code does. The
  // caller's pointer is then cleared, so a second call returns DDD_FAIL.
  WORD t = type == -1 ? r->type : static_cast<WORD>(type);
  const TypeOps* ops = (type == -1 || t == r->type) ? OpsOf(t) : nullptr;
  if (ops) ops->free(r);
  ddd_FreeMemory(r);
  *record = nullptr;
  return ops ? DDD_OK : DDD_FAIL;
}

// The image's cursor must already stand at the record's start, normally through ddd_LocateRecord.
// The first 4 bytes are passed over, the id follows, and the type's reader takes the rest.
WORD ddd_ReadRecord(INT mode, DddImage* image, DddImage* model, DddImage* base, WORD type,
                    DddRecord** record) {
  if (!record) return DDD_FAIL;
  *record = nullptr;
  const TypeOps* ops = OpsOf(type);
  if (!ops || !ops->read || !Loaded(image)) return DDD_FAIL;
  DddRecord* r = ddd_AllocRecord(image, type);
  if (!r) return DDD_NO_MEMORY;
  WORD st = Skip(image, 4);
  if (st == DDD_OK) st = ReadU16(image, &r->id);
  if (st == DDD_OK) st = ops->read(mode, image, model, base, r);
  if (st != DDD_OK) {
    // The reader may have stopped after any field, so the free function has to cope with each
    // partial state of the body.
    ddd_FreeRecord(&r, -1);
    return st;
  }
  r->source = image == model ? kImageModel : 1;
  *record = r;
  return DDD_OK;
}

WORD ddd_ReadRecordWithOption(INT mode, DddImage* model, DddImage* base, WORD type, WORD id, WORD n,
                              DddRecord** record) {
  if (!record) return DDD_FAIL;
  *record = nullptr;
  BYTE which = 0;
  TRY(ddd_LocateItemOption(model, base, type, id, n, &which));
  WORD readType = type;
  // The located record is an option when n is not 0, so the type must change with it or the wrong
  // reader would parse the bytes.
  if (n != 0) readType = type == kRecDeviceItem ? kRecDeviceOption : kRecOption;
  TRY(ddd_ReadRecord(mode, ddd_ImageOf(which, model, base), model, base, readType, record));
  (*record)->source = which;
  return DDD_OK;
}

WORD ddd_ReadRecordById(INT mode, DddImage* model, DddImage* base, WORD type, WORD id, WORD n,
                        DddRecord** record) {
  return ddd_ReadRecordWithOption(mode, model, base, type, id, n, record);
}

// Here n is the position in the type's index, counted from 1, and not an option number as in
// ddd_ReadRecordById.
WORD ddd_ReadRecordAt(INT mode, DddImage* model, DddImage* base, WORD type, WORD n, DddRecord** record) {
  if (!record) return DDD_FAIL;
  *record = nullptr;
  BYTE which = 0;
  TRY(ddd_LocateRecord(TRUE, model, base, type, n, &which));
  TRY(ddd_ReadRecord(mode, ddd_ImageOf(which, model, base), model, base, type, record));
  (*record)->source = which;
  return DDD_OK;
}

WORD ddd_GetRecordCount(DddImage* image, WORD type) {
  if (ddd_SeekTypeIndex(image, type) != DDD_OK) return 0;
  WORD count = 0;
  if (ReadU16(image, &count) != DDD_OK) return 0;
  // Counts whose entries would not fit in the image are reported as 0, the same as a missing
  // index.
  return Remaining(image, static_cast<DWORD>(count) * kIndexEntrySize) ? count : 0;
}

WORD ddd_ReadRecordName(DddImage* model, DddImage* base, WORD type, WORD id, WORD n, LPWSTR* name) {
  if (!name) return DDD_FAIL;
  *name = nullptr;
  // Only these types are accepted, because the code below takes the first body field to be a text.
  static constexpr WORD kNamed[] = {3, 4, 5, 6, 10, 11, 13, 14, 19, 21};
  bool named = false;
  for (WORD t : kNamed) named |= t == type;
  if (!named) return DDD_FAIL;
  BYTE which = 0;
  TRY(ddd_LocateItemOption(model, base, type, id, n, &which));
  DddImage* im = ddd_ImageOf(which, model, base);
  WORD len = 0;
  // Goes over the leading u32 and the id to reach the name's length, without reading the rest of
  // the record.
  TRY(Skip(im, 6));
  TRY(ReadU16(im, &len));
  TRY(ddd_ReadString(im, name, &len));
  return *name ? DDD_OK : DDD_NOT_FOUND;
}

// Copies both pairs out and frees the record again. The lookup moves cursors in the images, so
// callers finish their own reading first. If it fails, the outputs are untouched.
WORD ddd_ResolveDims(DddImage* model, DddImage* base, WORD ref, DddDimPair* first, DddDimPair* second) {
  DddRecord* dims = nullptr;
  TRY(ddd_ReadRecordById(DDD_READ_FULL, model, base, kRecDims, ref, 0, &dims));
  *first = dims->u.dims.pair1;
  *second = dims->u.dims.pair2;
  ddd_FreeRecord(&dims, -1);
  return DDD_OK;
}

// An image without a partner is its own model, which holds for the model image and for one loaded
// alone.
const DddImage* ddd_ModelOf(const DddImage* image) {
  if (!image) return nullptr;
  return image->partner ? image->partner : image;
}

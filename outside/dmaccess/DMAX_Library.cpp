// Stand-in for an access library with the optional DMA_* entry points, as
// another driver's table file may name one: single values go to the
// package's own access library (tavojdm, loaded by name); the record lists,
// the outside blocks of the document settings and the settings-image item
// lists are served here.
//
// Record layouts of this stand-in: stamps 308 bytes, fax senders 128, paper
// margins 20, fax destinations 742 after a 1,442-byte list header whose
// count is the DWORD at offset 16; a record's name is the ANSI text at its
// start. Edits go through one working record per handle and kind: value
// calls read and write it, DMA_AccessibleData loads it from a record,
// DMA_ApplyData stores it into one.
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/wintypes.h"
#include "settings/devicedata/ddm_Handle.h"

namespace {

// Splits the DMA_* calls in two: plain values, texts, fonts and user settings pass through the
// function table that Own() fills once, while record lists, fax counts and outside blocks are
// handled here. For records, Find locates a live entry in the handle's list, and the bytes travel
// between that entry and the working copy in g_states. Outside blocks travel between the caller
// and either a settings file or g_blocks. g_lock guards both maps. The name, item-list and block
// calls answer -5 with the needed size when they get no buffer, so callers ask twice.
constexpr WORD kIdTempFile = 374;
constexpr WORD kIdRecordName = 0xB000;  // + kind 2-4: the working record's name (text)
constexpr WORD kIdFaxNumber = 0xB005;   // the working destination's first DWORD
// DMA_ApplyData returns this at step 0 when no live record can be replaced; the caller then
// appends a record and calls again with step 1.
constexpr INT kNeedsRecord = -21;

// Gives 0 for a kind not listed here. Working, NameOf and the name limits all derive from these
// sizes, so a changed layout has to be changed here first.
INT RecordSize(INT kind) {
  switch (kind) {
    case DDM_LIST_STAMPS: return 308;
    case DDM_LIST_FAX_SENDERS: return 128;
    case DDM_LIST_PAPER_MARGINS: return 20;
    case DDM_LIST_FAX_DESTINATIONS: return 742;
    case DDM_LIST_FAX_HEADER: return 1442;
  }
  return 0;
}

// Each pointer stays null when the library or that one export can't be loaded; the forwarding
// calls test their pointer and return -10 then.
struct Jdm {
  DMA_GetValueFn getValue = nullptr;
  DMA_GetStringDataFn getText = nullptr;
  DMA_GetLogFontDataFn getFont = nullptr;
  DMA_SetValueFn setValue = nullptr;
  DMA_SetStringDataFn setText = nullptr;
  DMA_SetLogFontDataFn setFont = nullptr;
  DMA_GetUserSettingInfoFn getUsi = nullptr;
  DMA_SetUserSettingInfoFn setUsi = nullptr;
};

// The static is filled on the first call only, so a failed load is not tried again. The module is
// never freed, which keeps the pointers valid for the life of the process.
const Jdm& Own() {
  static Jdm j = [] {
    Jdm x;
    HMODULE m = LoadLibraryA("tavojdm.dll");
    if (!m) return x;
    x.getValue = tavo_proc<DMA_GetValueFn>(m, "DMA_GetValue");
    x.getText = tavo_proc<DMA_GetStringDataFn>(m, "DMA_GetStringData");
    x.getFont = tavo_proc<DMA_GetLogFontDataFn>(m, "DMA_GetLogFontData");
    x.setValue = tavo_proc<DMA_SetValueFn>(m, "DMA_SetValue");
    x.setText = tavo_proc<DMA_SetStringDataFn>(m, "DMA_SetStringData");
    x.setFont = tavo_proc<DMA_SetLogFontDataFn>(m, "DMA_SetLogFontData");
    x.getUsi = tavo_proc<DMA_GetUserSettingInfoFn>(m, "DMA_GetUserSettingInfo");
    x.setUsi = tavo_proc<DMA_SetUserSettingInfoFn>(m, "DMA_SetUserSettingInfo");
    return x;
  }();
  return j;
}

struct State {
  std::map<INT, std::vector<BYTE>> working;  // per kind
};
// Not recursive: Working takes no lock itself and expects its caller to hold this one. An exported
// function that holds it must not call another one that locks.
std::mutex g_lock;
std::map<const DdmAccessHandle*, State> g_states;
// Outside blocks kept when no settings file is named, per driver name.
std::map<std::string, std::vector<std::vector<BYTE>>> g_blocks;

// The first use for a handle and kind creates a zeroed record, so value calls work before
// DMA_AccessibleData has loaded anything. The reference stays valid while other kinds or handles
// are added, because map nodes don't move.
std::vector<BYTE>& Working(const DdmAccessHandle* h, INT kind) {
  std::vector<BYTE>& w = g_states[h].working[kind];
  if (w.empty()) w.assign(static_cast<size_t>(RecordSize(kind)), 0);
  return w;
}

// The name ends at its NUL or at the limit, whichever comes first. The limit is 63 characters, but
// 19 for the 20-byte paper margins, so the scan never leaves the record.
std::string NameOf(const BYTE* record, INT kind) {
  const size_t max = static_cast<size_t>(RecordSize(kind) < 64 ? RecordSize(kind) - 1 : 63);
  return std::string(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), max));
}

// Index of the live record named by key (kinds 2-4) or numbered by it
// (kind 5, from 1); -1 when none.
INT Find(DdmAccessHandle* h, INT kind, const void* key) {
  DdmRecordList* list = ddm_List(h, kind);
  if (!list || !key) return -1;
  DWORD live = 0;
  for (DWORD i = 0; i < list->count; ++i) {
    if (list->flags.get()[i] & DDM_RECORD_DELETED) continue;
    ++live;
    const BYTE* r = list->records.get() + size_t{i} * list->recordSize;
    if (kind == DDM_LIST_FAX_DESTINATIONS) {
      WORD number = 0;
      // For destinations the key points at a WORD, not at text; number 0 matches nothing because
      // live is at least 1 here.
      std::memcpy(&number, key, 2);
      if (live == number) return static_cast<INT>(i);
    } else if (NameOf(r, kind) == static_cast<const char*>(key)) {
      return static_cast<INT>(i);
    }
  }
  return -1;
}

// An empty result means that no settings file is named or that the item can't be read; both block
// calls then use g_blocks.
std::string TempFile(DdmAccessHandle* h) {
  char path[520] = {};
  DWORD n = sizeof path;
  if (!Own().getText || Own().getText(h, kIdTempFile, path, &n) != 1) return {};
  return path;
}

}  // namespace

// Forwarded to the package's own access library.
TAVO_EXPORT INT DMA_GetValue(DdmAccessHandle* h, WORD id, INT* v) {
  // This one item lives in the working destination, so it is answered here and never reaches the
  // forwarded library.
  if (id == kIdFaxNumber) {
    std::lock_guard g(g_lock);
    std::memcpy(v, Working(h, DDM_LIST_FAX_DESTINATIONS).data(), 4);
    return 1;
  }
  return Own().getValue ? Own().getValue(h, id, v) : -10;
}
TAVO_EXPORT INT DMA_SetValue(DdmAccessHandle* h, WORD id, INT v) {
  if (id == kIdFaxNumber) {
    std::lock_guard g(g_lock);
    std::memcpy(Working(h, DDM_LIST_FAX_DESTINATIONS).data(), &v, 4);
    return 1;
  }
  return Own().setValue ? Own().setValue(h, id, v) : -10;
}
TAVO_EXPORT INT DMA_GetStringData(DdmAccessHandle* h, WORD id, char* b, DWORD* n) {
  return Own().getText ? Own().getText(h, id, b, n) : -10;
}
TAVO_EXPORT INT DMA_SetStringData(DdmAccessHandle* h, WORD id, const char* t, DWORD n) {
  return Own().setText ? Own().setText(h, id, t, n) : -10;
}
TAVO_EXPORT INT DMA_GetLogFontData(DdmAccessHandle* h, WORD id, void* f, DWORD* n) {
  return Own().getFont ? Own().getFont(h, id, f, n) : -10;
}
TAVO_EXPORT INT DMA_SetLogFontData(DdmAccessHandle* h, WORD id, const void* f, DWORD n) {
  return Own().setFont ? Own().setFont(h, id, f, n) : -10;
}
TAVO_EXPORT INT DMA_GetUserSettingInfo(DdmAccessHandle* h, WORD* b, DWORD* n) {
  return Own().getUsi ? Own().getUsi(h, b, n) : -10;
}
TAVO_EXPORT INT DMA_SetUserSettingInfo(DdmAccessHandle* h, const WORD* b) {
  return Own().setUsi ? Own().setUsi(h, b) : -10;
}

TAVO_EXPORT INT DMA_QueryStructSize(INT kind) { return RecordSize(kind); }

// *size counts the terminating NUL: a four-letter name needs 5. A missing or smaller buffer gets
// that number with -5; on success *size is left alone.
TAVO_EXPORT INT DMA_GetNameFromInfo(const void* record, INT kind, DWORD* size, char* name) {
  if (!record || !size || kind < DDM_LIST_STAMPS || kind > DDM_LIST_PAPER_MARGINS) return -10;
  std::string n = NameOf(static_cast<const BYTE*>(record), kind);
  if (!name || *size < n.size() + 1) {
    *size = static_cast<DWORD>(n.size() + 1);
    return -5;
  }
  std::memcpy(name, n.c_str(), n.size() + 1);
  return 1;
}

TAVO_EXPORT INT DMA_GetFaxAddressNum(const void* header, DWORD* count) {
  if (!header || !count) return -10;
  // Copied bytewise, so the header needs no particular alignment.
  std::memcpy(count, static_cast<const BYTE*>(header) + 16, 4);
  return 1;
}

// Only two pairs are accepted: 0,0 clears the count in the handle's own header and 1,1 adds one.
// It changes the number alone, not the destination records.
TAVO_EXPORT INT DMA_SetFaxAddressNum(DdmAccessHandle* h, INT a, INT b) {
  BYTE* header = h ? h->faxHeader.get() : nullptr;
  if (!header) return -10;
  DWORD count = 0;
  std::memcpy(&count, header + 16, 4);
  if (a == 0 && b == 0) count = 0;
  else if (a == 1 && b == 1) ++count;
  else return -10;
  std::memcpy(header + 16, &count, 4);
  return 1;
}

TAVO_EXPORT INT DMA_AccessibleData(DdmAccessHandle* h, INT kind, const void* key, INT) {
  std::lock_guard g(g_lock);
  INT i = Find(h, kind, key);
  if (i < 0) return -10;
  DdmRecordList* list = ddm_List(h, kind);
  const BYTE* r = list->records.get() + size_t(i) * list->recordSize;
  // The working record becomes a copy, so later edits don't show in the list until DMA_ApplyData
  // stores them.
  Working(h, kind).assign(r, r + list->recordSize);
  return 1;
}

TAVO_EXPORT INT DMA_DeleteData(DdmAccessHandle* h, INT kind, const void* key, INT) {
  std::lock_guard g(g_lock);
  INT i = Find(h, kind, key);
  if (i < 0) return -10;
  // The record keeps its place and its bytes; only the flag is set. Indexes of other records stay
  // valid, but later fax destinations move down one number.
  ddm_List(h, kind)->flags.get()[i] |= DDM_RECORD_DELETED;
  return 1;
}

// step 0: the working record replaces the live one named by value, or -21
// when there is none; step 1: it fills the record just appended.
TAVO_EXPORT INT DMA_ApplyData(DdmAccessHandle* h, INT kind, INT step, const void* value) {
  std::lock_guard g(g_lock);
  DdmRecordList* list = h ? ddm_List(h, kind) : nullptr;
  if (!list) return -19;
  std::vector<BYTE>& w = Working(h, kind);
  // The name goes into the working record before the step is looked at, so it is there for step 1
  // even when step 0 ends with -21. Destinations have no name to set this way.
  if (kind != DDM_LIST_FAX_DESTINATIONS && value) {
    std::string name = static_cast<const char*>(value);
    const size_t max = static_cast<size_t>(RecordSize(kind) < 64 ? RecordSize(kind) - 1 : 63);
    if (name.empty() || name.size() > max) return -10;
    // Clearing the full name field first removes the tail of a longer old name and guarantees the
    // NUL.
    std::memset(w.data(), 0, max + 1);
    std::memcpy(w.data(), name.data(), name.size());
  }
  if (step == 0) {
    // Destinations are never replaced at step 0, so applying one always asks for a new record.
    INT i = kind == DDM_LIST_FAX_DESTINATIONS ? -1 : Find(h, kind, value);
    if (i < 0) return kNeedsRecord;
    std::memcpy(list->records.get() + size_t(i) * list->recordSize, w.data(), list->recordSize);
    return 1;
  }
  // Step 1 writes to the last entry, so the caller must have appended it already; an empty list or
  // a differing record size is refused.
  if (step != 1 || !list->count || list->recordSize != w.size()) return -10;
  std::memcpy(list->records.get() + size_t{list->count - 1} * list->recordSize, w.data(), w.size());
  return 1;
}

// Lists the items that make up one kind. The name item's id is the base plus the kind, so kind 3
// gives 0xB003. A call without items, or with too small a count, learns the number of items and
// gets -5.
TAVO_EXPORT INT DMA_EnumDMAID_ByTargetInfo(DdmAccessHandle* h, INT kind, WORD* count, void* items, const void*) {
  struct Item {
    WORD id;
    WORD pad;
    DWORD flags;
  };
  std::vector<Item> list;
  if (kind == DDM_LIST_PLAIN) list = {{0x0123, 0, 0}, {0x019F, 0, 0}};
  else if (kind >= DDM_LIST_STAMPS && kind <= DDM_LIST_PAPER_MARGINS) list = {{WORD(kIdRecordName + kind), 0, 1}};
  else if (kind == DDM_LIST_FAX_DESTINATIONS) list = {{kIdFaxNumber, 0, 0}};
  if (!h || !count || list.empty()) return -10;
  if (!items || *count < list.size()) {
    *count = static_cast<WORD>(list.size());
    return -5;
  }
  std::memcpy(items, list.data(), list.size() * sizeof(Item));
  *count = static_cast<WORD>(list.size());
  return 1;
}

TAVO_EXPORT INT DMA_GetStringData_StrLength(DdmAccessHandle* h, WORD id, char* buffer, DWORD* size) {
  // Matches 0xB002 to 0xB004 only, the names of kinds 2 to 4; 0xB005 is the fax number and goes on
  // to the forwarded call like other ids.
  if (id > kIdRecordName + 1 && id < kIdRecordName + 5) {
    std::lock_guard g(g_lock);
    INT kind = id - kIdRecordName;
    std::string n = NameOf(Working(h, kind).data(), kind);
    if (!buffer || *size < n.size() + 1) {
      *size = static_cast<DWORD>(n.size() + 1);
      return -5;
    }
    std::memcpy(buffer, n.c_str(), n.size() + 1);
    *size = static_cast<DWORD>(n.size() + 1);
    return 1;
  }
  return DMA_GetStringData(h, id, buffer, size);
}

TAVO_EXPORT INT DMA_SetStringData_StrLength(DdmAccessHandle* h, WORD id, const char* text, DWORD size) {
  if (id > kIdRecordName + 1 && id < kIdRecordName + 5) {
    std::lock_guard g(g_lock);
    INT kind = id - kIdRecordName;
    std::vector<BYTE>& w = Working(h, kind);
    const size_t max = static_cast<size_t>(RecordSize(kind) < 64 ? RecordSize(kind) - 1 : 63);
    // size bounds the scan, so the text may come without a NUL. A name over the limit is refused
    // with -6 rather than cut, and the working record stays as it was.
    size_t n = strnlen(text, size);
    if (n > max) return -6;
    std::memset(w.data(), 0, max + 1);
    std::memcpy(w.data(), text, n);
    return 1;
  }
  return DMA_SetStringData(h, id, text, size);
}

// The four outside blocks go to the settings file the document settings
// name (item 374), else they are kept here for the driver.
TAVO_EXPORT INT DMA_ExtractDocProp(DdmAccessHandle* h, DdmDocPropBlocks* blocks) {
  if (!h || !blocks) return -10;
  std::vector<std::vector<BYTE>> copy(4);
  for (int i = 0; i < 4; ++i)
    if (blocks->block[i].data.get())
      copy[i].assign(blocks->block[i].data.get(), blocks->block[i].data.get() + blocks->block[i].size);
  std::string file = TempFile(h);
  if (!file.empty()) {
    std::string host = tavo::MapPath(std::u16string(file.begin(), file.end()));
    FILE* f = std::fopen(host.c_str(), "wb");
    if (!f) return -10;
    bool ok = true;
    for (const auto& b : copy) {
      DWORD n = static_cast<DWORD>(b.size());
      // Each block is a 4-byte length and then its bytes, with an empty block as a bare zero
      // length. Sizes 10, 0, 4 and 0 make a 30-byte file. After one failed write the rest are
      // skipped.
      ok = ok && std::fwrite(&n, 4, 1, f) == 1 && (b.empty() || std::fwrite(b.data(), b.size(), 1, f) == 1);
    }
    // Buffered data may fail to reach the disk only at the close, so its result counts too; it
    // stands first so that the file is closed in either case.
    ok = std::fclose(f) == 0 && ok;
    return ok ? 1 : -10;
  }
  std::lock_guard g(g_lock);
  // Kept by driver name, not by handle: a later extract for the same driver replaces the set, and
  // another handle of that driver can read it back.
  g_blocks[h->driverName] = copy;
  return 1;
}

// Checks its arguments only; the blocks are left untouched.
TAVO_EXPORT INT DMA_ExtractOneTime(DdmAccessHandle* h, DdmDocPropBlocks* blocks) {
  return h && blocks ? 1 : -10;
}

TAVO_EXPORT INT DMA_ReplaceDocProp(DdmAccessHandle* h, DdmDocPropBlocks* blocks) {
  if (!h || !blocks) return -10;
  std::vector<std::vector<BYTE>> held(4);
  std::string file = TempFile(h);
  if (!file.empty()) {
    std::string host = tavo::MapPath(std::u16string(file.begin(), file.end()));
    FILE* f = std::fopen(host.c_str(), "rb");
    if (!f) return -10;
    bool ok = true;
    for (auto& b : held) {
      DWORD n = 0;
      // The length is checked before the resize, so a damaged file can't ask for more than
      // 0x100000 bytes per block.
      ok = ok && std::fread(&n, 4, 1, f) == 1 && n <= 0x100000;
      if (ok) b.resize(n);
      ok = ok && (n == 0 || std::fread(b.data(), n, 1, f) == 1);
    }
    std::fclose(f);
    if (!ok) return -10;
  } else {
    std::lock_guard g(g_lock);
    auto it = g_blocks.find(h->driverName);
    if (it == g_blocks.end()) return -10;
    held = it->second;
  }
  // The first block's pointer alone decides whether this is the size query. The caller then
  // allocates and calls again.
  if (!blocks->block[0].data.get()) {
    for (int i = 0; i < 4; ++i) blocks->block[i].size = static_cast<DWORD>(held[i].size());
    return -5;
  }
  for (int i = 0; i < 4; ++i) {
    // Sizes must match exactly, so blocks that changed between the two calls are refused. Blocks
    // before the mismatch have been copied by then.
    if (blocks->block[i].size != held[i].size()) return -10;
    if (!held[i].empty()) std::memcpy(blocks->block[i].data.get(), held[i].data(), held[i].size());
  }
  return 1;
}

// Resources of modules. A module's build compiles its resource script to a
// standard .res file and links the bytes in as the exported
// "tavo_resource_section" (size in "tavo_resource_size"); this reader takes
// them apart as the .res format lays them out:
//   DWORD DataSize, DWORD HeaderSize, TYPE and NAME (each 0xFFFF + ordinal
//   or a NUL-ended UTF-16 text), DWORD-aligned, DWORD DataVersion,
//   WORD MemoryFlags, WORD LanguageId, DWORD Version, DWORD Characteristics,
//   then DataSize bytes, padded to a DWORD.
#include <algorithm>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "gdi/gdi_objects.h"
#include "platform/wingdi.h"
#include "platform/wininfo.h"
#include "platform/winerror.h"
#include "platform/winload.h"
#include "platform/winnls.h"
#include "windows/resource_internal.h"
#include "windows/window_internal.h"

// One entry of a parsed directory, and what an HRSRC handle points at. The texts are copies, but
// data points straight into the bytes linked into the module, so it is good only while that module
// stays loaded.
struct HRSRC__ {
  WORD typeOrdinal;  // 0 when named
  std::u16string typeName;
  WORD nameOrdinal;
  std::u16string name;
  WORD language;
  const BYTE* data;
  DWORD size;
};


namespace tavo::win {
namespace {

// The parsed directory of one module. Handles given out are addresses of elements of entries, so
// after parse has filled the vector it must not grow, shrink or be reordered.
struct Section {
  HMODULE module;
  const BYTE* bytes;
  size_t size;
  std::vector<HRSRC__> entries;
  std::list<std::pair<const void*, HICON>> sharedIcons;  // by the RT_ICON bytes they came from
};

// Allocated once and never deleted, so it outlives static destruction. A list keeps the address of
// a Section fixed while others are added or erased, which sectionOf relies on when it returns a
// pointer.
std::list<Section>& sections() {
  static auto* s = new std::list<Section>;
  return *s;
}

// Only ASCII a to z are folded; other letters must match exactly.
char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool sameName(const std::u16string& a, LPCWSTR b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (!b[i] || fold(a[i]) != fold(b[i])) return false;
  return b[i] == 0;
}

// Reads one TYPE or NAME field; false when it runs past `end`.
bool readId(const BYTE*& p, const BYTE* end, WORD* ordinal, std::u16string* name) {
  // Lengths are compared as end - p, so no pointer past the end is ever formed. Values are copied
  // with memcpy, which needs no alignment of p.
  if (end - p < 2) return false;
  WORD first;
  std::memcpy(&first, p, 2);
  if (first == 0xFFFF) {
    if (end - p < 4) return false;
    std::memcpy(ordinal, p + 2, 2);
    p += 4;
    return true;
  }
  *ordinal = 0;
  name->clear();
  for (;;) {
    if (end - p < 2) return false;
    WORD c;
    std::memcpy(&c, p, 2);
    p += 2;
    if (!c) return true;
    // Stored already folded to upper case. The text has no length limit of its own; only the end
    // of the header stops it.
    name->push_back(static_cast<char16_t>(fold(static_cast<char16_t>(c))));
  }
}

// Walks the entries from the start and fills entries in file order, which later decides between
// entries of equal language. Every size is checked against the bytes left before it is used.
void parse(Section& s) {
  const BYTE* p = s.bytes;
  const BYTE* end = s.bytes + s.size;
  while (end - p >= 8) {
    DWORD dataSize, headerSize;
    std::memcpy(&dataSize, p, 4);
    std::memcpy(&headerSize, p + 4, 4);
    // The least header is 28 bytes: 8 for the two sizes, 4 for two empty texts and 16 for the
    // fixed fields. headerSize is tested before it is subtracted, so the unsigned difference
    // cannot wrap.
    if (headerSize < 8 + 4 + 16 || headerSize > static_cast<size_t>(end - p) ||
        dataSize > static_cast<size_t>(end - p) - headerSize)
      break;  // a lying entry ends the directory; what came before stays
    const BYTE* h = p + 8;
    const BYTE* hend = p + headerSize;
    HRSRC__ e{};
    if (!readId(h, hend, &e.typeOrdinal, &e.typeName) || !readId(h, hend, &e.nameOrdinal, &e.name)) break;
    // Rounds up to a DWORD from the start of the section. In the first entry, an ordinal type and
    // the name "AB" end at 8 + 4 + 6 = 18, so the fixed fields begin at 20. The result may lie
    // past hend; the signed test below catches that.
    h = s.bytes + ((h - s.bytes + 3) & ~static_cast<ptrdiff_t>(3));
    if (hend - h < 16) break;
    // LanguageId follows DataVersion (4 bytes) and MemoryFlags (2 bytes).
    std::memcpy(&e.language, h + 6, 2);
    e.data = p + headerSize;
    e.size = dataSize;
    // An entry with type ordinal 0 and no type text is skipped, as is the empty entry that opens a
    // standard .res file.
    if (e.typeOrdinal || !e.typeName.empty()) s.entries.push_back(std::move(e));
    // The next entry starts on a DWORD: a 32-byte header with 5 bytes of data gives a step of 40.
    // When the final padding is absent the walk stops at the next test, but the entry is already
    // kept.
    const size_t step = (static_cast<size_t>(headerSize) + dataSize + 3) & ~static_cast<size_t>(3);
    if (step > static_cast<size_t>(end - p)) break;
    p += step;
  }
}

// The section of a module; null (with ERROR_RESOURCE_DATA_NOT_FOUND) when
// it has none. A module loaded anew at the same handle is read anew.
Section* sectionOf(HMODULE module) {
  // GetProcAddress may change the last error, so the caller's value is put back; a lookup that
  // succeeds then leaves it as it was.
  const DWORD saved = GetLastError();
  auto* bytes = reinterpret_cast<const BYTE*>(GetProcAddress(module, "tavo_resource_section"));
  auto* size = reinterpret_cast<const unsigned int*>(GetProcAddress(module, "tavo_resource_size"));
  SetLastError(saved);
  if (!bytes || !size) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard g(Lock());
  auto& l = sections();
  for (auto it = l.begin(); it != l.end(); ++it) {
    if (it->module != module) continue;
    // The same handle with the same address and size counts as the same module, and the parsed
    // entries are reused.
    if (it->bytes == bytes && it->size == *size) return &*it;
    // Erasing frees the entries, so HRSRC handles found in the old section must not be used any
    // more. Its record of shared icons goes too.
    l.erase(it);
    break;
  }
  l.push_back(Section{module, bytes, *size, {}, {}});
  parse(l.back());
  return &l.back();
}

bool idMatches(WORD ordinal, const std::u16string& name, LPCWSTR id) {
  // An ordinal of 0 marks a named entry, so it never matches a numeric id.
  if (IS_INTRESOURCE(id)) return ordinal && ordinal == static_cast<WORD>(reinterpret_cast<ULONG_PTR>(id));
  if (id[0] == u'#') {
    // "#123" names the ordinal.
    unsigned v = 0;
    for (const WCHAR* c = id + 1; *c; ++c) {
      if (*c < u'0' || *c > u'9') return false;
      v = v * 10 + static_cast<unsigned>(*c - u'0');
      // Checked at each digit, so v cannot overflow however long the text is: "#65535" is accepted
      // and "#65536" matches nothing.
      if (v > 0xFFFF) return false;
    }
    return ordinal && ordinal == v;
  }
  return !ordinal && sameName(name, id);
}

// All entries of a type and name, in file order; the error tells which
// part was missing.
std::vector<HRSRC__*> candidates(Section* s, LPCWSTR type, LPCWSTR name, DWORD* error) {
  std::vector<HRSRC__*> out;
  bool typeSeen = false;
  for (auto& e : s->entries) {
    if (!idMatches(e.typeOrdinal, e.typeName, type)) continue;
    typeSeen = true;
    if (idMatches(e.nameOrdinal, e.name, name)) out.push_back(&e);
  }
  *error = out.empty() ? (typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND) : 0;
  return out;
}

// The system's order of languages for a lookup that names none.
HRSRC__* pickLanguage(const std::vector<HRSRC__*>& c) {
  // Languages are tried in the order of the table, and for each one the entries in file order.
  // With a user language of 0x0C07 an exact match wins, then 0x0007, then the later values. If
  // none fits, the first entry is taken, so a non-empty list always gives a result.
  const LANGID ui = GetUserDefaultUILanguage();
  const LANGID order[] = {ui, MAKELANGID(PRIMARYLANGID(ui), 0), 0x0000, 0x0400, GetUserDefaultLangID(),
                          GetSystemDefaultLangID(), 0x0409};
  for (LANGID l : order)
    for (HRSRC__* e : c)
      if (e->language == l) return e;
  return c.empty() ? nullptr : c.front();
}

// Shared by the FindResource functions. Type comes before name here. A numeric id of 0 is the same
// as a null pointer and is refused.
HRSRC find(HMODULE module, LPCWSTR type, LPCWSTR name, bool anyLanguage, WORD language) {
  if (!type || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Section* s = sectionOf(module);
  if (!s) return nullptr;
  std::lock_guard g(Lock());
  DWORD err = 0;
  auto c = candidates(s, type, name, &err);
  if (c.empty()) {
    SetLastError(err);
    return nullptr;
  }
  if (anyLanguage) return pickLanguage(c);
  // A language asked for by number must match exactly; there is no fallback to another one.
  for (HRSRC__* e : c)
    if (e->language == language) return e;
  SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

// The counts include the ending NUL, which the resize cuts off. A failed conversion returns 0, and
// max keeps the size at 1 so that the result is an empty string.
std::u16string widen(LPCSTR s) {
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  std::u16string w(static_cast<size_t>(std::max(n, 1)), u'\0');
  MultiByteToWideChar(CP_ACP, 0, s, -1, w.data(), n);
  w.resize(std::max(n, 1) - 1);
  return w;
}

// The string's entry in its block: length and text; false when the block
// is missing.
bool findString(HINSTANCE instance, UINT id, const WCHAR** text, int* length) {
  // Strings are stored in blocks of 16, numbered from 1. Id 100 is in block 100 / 16 + 1 = 7, at
  // place 100 & 15 = 4.
  HRSRC r = FindResourceW(instance, MAKEINTRESOURCEW((id >> 4) + 1), RT_STRING);
  if (!r) return false;
  const BYTE* p = r->data;
  const BYTE* end = r->data + r->size;
  // Entries have no index: each is a length WORD and that many UTF-16 units, without a NUL, so the
  // ones before must be stepped over. An unused place has length 0 and still counts as found, with
  // empty text.
  for (UINT i = 0; i < 16; ++i) {
    if (end - p < 2) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;
    }
    WORD n;
    std::memcpy(&n, p, 2);
    p += 2;
    if (static_cast<size_t>(end - p) / 2 < n) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return false;  // a block that lies about a length
    }
    if (i == (id & 15)) {
      *text = reinterpret_cast<const WCHAR*>(p);
      *length = n;
      return true;
    }
    p += 2 * static_cast<size_t>(n);
  }
  return false;
}

// DIB resources: header, colour table, bits. Sizes checked against the
// resource before anything is read.
HBITMAP bitmapFrom(HRSRC r) {
  if (r->size < sizeof(BITMAPINFOHEADER)) return nullptr;
  BITMAPINFOHEADER h;
  std::memcpy(&h, r->data, sizeof h);
  // The bounds on width and height also keep the later arithmetic small, and make negating a
  // negative height possible without overflow.
  if (h.biSize < sizeof h || h.biSize > r->size || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
      h.biCompression != BI_RGB || h.biWidth > 16384 || h.biHeight > 16384 || h.biHeight < -16384)
    return nullptr;
  const int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return nullptr;
  // A count of 0 in the header means the full table for the depth, such as 16 colours at 4 bits.
  // The limit of 256 matches the room reserved in info.
  const size_t colours = bpp <= 8 ? (h.biClrUsed ? h.biClrUsed : (1u << bpp)) : 0;
  if (colours > 256) return nullptr;
  // Rows are padded to 32 bits: 10 pixels at 24 bits are 240 bits, which gives 8 DWORDs or 32
  // bytes.
  const size_t stride = ((static_cast<size_t>(h.biWidth) * bpp + 31) / 32) * 4;
  const size_t rows = static_cast<size_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  const size_t bitsAt = h.biSize + colours * 4;
  // Dividing the space left by the stride avoids a product that could overflow. Five rows of 32
  // bytes need 160 bytes after the table.
  if (bitsAt > r->size || (r->size - bitsAt) / stride < rows) return nullptr;
  std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
  std::memcpy(info.data(), r->data, sizeof h);
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  // The resource may carry a longer header. Only its first part is copied, so biSize is set to
  // match and the colour table is moved to directly behind it.
  bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), r->data + h.biSize, colours * 4);
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!b || !bits) return b;
  // The sign of biHeight was passed on unchanged, so the rows are already in the order the section
  // expects.
  std::memcpy(bits, r->data + bitsAt, stride * rows);
  return b;
}

#pragma pack(push, 2)
// Laid out as in the resource. Packing to 2 removes the tail padding that the DWORD would cause,
// which would make the size 16 instead of 14 and put every entry after the first at the wrong
// offset.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupIconEntry) == 14);

// Works in two lookups: the group resource lists the images, and the chosen entry's id then names
// the RT_ICON resource that holds the pixels.
HICON loadIcon(HINSTANCE instance, LPCWSTR name, int cx, int cy, UINT flags) {
  HRSRC g = FindResourceW(instance, name, RT_GROUP_ICON);
  if (!g) return nullptr;
  if (g->size < 6) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  WORD count;
  std::memcpy(&count, g->data + 4, 2);
  // The directory header takes 6 bytes and each entry 14, so a count of 3 needs at least 48 bytes.
  if (count == 0 || (g->size - 6) / sizeof(GroupIconEntry) < count) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Without LR_DEFAULTSIZE a zero stays zero, and that dimension adds nothing to the size
  // difference below.
  if (cx == 0 && (flags & LR_DEFAULTSIZE)) cx = 32;
  if (cy == 0 && (flags & LR_DEFAULTSIZE)) cy = 32;
  int best = 0;
  long bestScore = -1;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry e;
    std::memcpy(&e, g->data + 6 + i * sizeof e, sizeof e);
    // A byte cannot hold 256, so the format writes it as 0.
    const int w = e.width ? e.width : 256, h = e.height ? e.height : 256;
    long score = (cx ? std::abs(w - cx) : 0) + (cy ? std::abs(h - cy) : 0);
    score = score * 64 - e.bitCount;
    if (bestScore < 0 || score < bestScore) {
      bestScore = score;
      best = i;
    }
  }
  GroupIconEntry e;
  std::memcpy(&e, g->data + 6 + best * sizeof e, sizeof e);
  HRSRC img = FindResourceW(instance, MAKEINTRESOURCEW(e.id), RT_ICON);
  if (!img) return nullptr;
  if (flags & LR_SHARED) {
    // The same image asked again is the same handle.
    Section* s = sectionOf(instance);
    std::lock_guard lk(Lock());
    for (auto& i : s->sharedIcons)
      if (i.first == img->data) return i.second;
  }
  // An RT_ICON image: a DIB of twice the height (colour rows, then the AND
  // mask rows), bottom-up; the drawing area makes the icon of it.
  HICON icon = CreateIconFromResourceEx(img->data, img->size, TRUE, 0x30000, cx, cy, 0);
  if (!icon) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  if (flags & LR_SHARED) {
    Section* s = sectionOf(instance);
    std::lock_guard lk(Lock());
    tavo::gdi::ShareIcon(icon);
    s->sharedIcons.emplace_back(img->data, icon);
    return icon;
  }
  return icon;
}

// The system's icons: plain 32 x 32 discs in the colour of their kind.
HICON systemIcon(LPCWSTR name) {
  static HICON icons[5];
  static std::once_flag once;
  // All five icons are made on the first call, whatever name is asked for, and kept for the life
  // of the process.
  std::call_once(once, [] {
    const DWORD colour[5] = {0x3060C0, 0xC02020, 0x2060C0, 0xE0B000, 0x2060C0};
    for (int k = 0; k < 5; ++k) {
      std::vector<DWORD> pixels(32 * 32, 0);  // BGRA rows, top-down
      std::vector<BYTE> mask(32 * 4, 0xFF);    // 1: transparent
      for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
          // Coordinates are doubled so that the centre, 15.5, becomes a whole number. The radius
          // is 15 pixels, or 30 doubled: x = 0 gives dx = -31 and is always outside, while x = 1
          // gives -29 and is inside for dy from -7 to 7.
          const int dx = 2 * x - 31, dy = 2 * y - 31;
          if (dx * dx + dy * dy <= 30 * 30) {
            pixels[y * 32 + x] = 0xFF000000 | colour[k];
            // The mask has 4 bytes a row, leftmost pixel in the highest bit. For x = 10 this
            // clears bit 0x20 of byte 1, making the pixel opaque.
            mask[y * 4 + x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8)));
          }
        }
      HBITMAP colourBitmap = CreateBitmap(32, 32, 1, 32, pixels.data());
      HBITMAP maskBitmap = CreateBitmap(32, 32, 1, 1, mask.data());
      ICONINFO ii{TRUE, 16, 16, maskBitmap, colourBitmap};
      icons[k] = CreateIconIndirect(&ii);
      // CreateIconIndirect copies both bitmaps, so these are released here.
      DeleteObject(colourBitmap);
      DeleteObject(maskBitmap);
      if (icons[k]) tavo::gdi::ShareIcon(icons[k]);
    }
  });
  if (!IS_INTRESOURCE(name)) return nullptr;
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (id < 32512 || id > 32516) return nullptr;
  return icons[id - 32512];
}

}  // namespace

// Searches only sections that an earlier lookup has read. Matches are copied under the lock and
// checked against the loader after it is released. *remaining is written only on success, and the
// last error is kept.
bool ResourceBytesFrom(const void* p, size_t* remaining) {
  struct Candidate {
    HMODULE module;
    const BYTE* bytes;
    size_t remaining;
  };
  std::vector<Candidate> found;
  {
    std::lock_guard g(Lock());
    const auto* b = static_cast<const BYTE*>(p);
    for (auto& s : sections())
      for (auto& e : s.entries)
        if (b >= e.data && b < e.data + e.size) found.push_back({s.module, s.bytes, size_t(e.data + e.size - b)});
  }
  // A module unloaded since its section was read leaves the section behind;
  // another module mapped over its old bytes must not be measured by it.
  const DWORD saved = GetLastError();
  bool ok = false;
  for (const Candidate& c : found)
    if (reinterpret_cast<const BYTE*>(GetProcAddress(c.module, "tavo_resource_section")) == c.bytes) {
      *remaining = c.remaining;
      ok = true;
      break;
    }
  SetLastError(saved);
  return ok;
}

}  // namespace tavo::win

using namespace tavo::win;

extern "C" {

// The public order is name, then type; find and FindResourceExW take type first.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) { return find(module, type, name, true, 0); }

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  // The neutral language asks for the system's choice.
  return find(module, type, name, language == 0, language);
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // These own the converted texts and must live until the call below returns, since wn and wt
  // point into them.
  std::u16string n, t;
  LPCWSTR wn = IS_INTRESOURCE(name) ? reinterpret_cast<LPCWSTR>(name) : (n = widen(name)).c_str();
  LPCWSTR wt = IS_INTRESOURCE(type) ? reinterpret_cast<LPCWSTR>(type) : (t = widen(type)).c_str();
  return FindResourceW(module, wn, wt);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // No copy is made: the handle is the address of the linked bytes, which is why LockResource
  // returns it unchanged and FreeResource has nothing to free.
  return const_cast<BYTE*>(resource->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return resource->size;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  if (!buffer || size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const WCHAR* text = nullptr;
  int n = 0;
  if (!findString(instance, id, &text, &n)) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  // With size 0, buffer is really the address of a pointer, which receives the text inside the
  // resource. That text has no ending NUL, so the caller must use the returned length.
  if (size == 0) {
    *reinterpret_cast<const WCHAR**>(buffer) = text;
    return n;
  }
  // One place is kept for the NUL: a text of 8 units with size 5 gives 4 units and returns 4.
  const int k = std::min(n, size - 1);
  std::memcpy(buffer, text, static_cast<size_t>(k) * 2);
  buffer[k] = 0;
  return k;
}

// Unlike LoadStringW, a size of 0 is an error here, as there is no converted text in the resource
// to point at.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = 0;
  const WCHAR* text = nullptr;
  int n = 0;
  if (!findString(instance, id, &text, &n) || n == 0) return 0;
  std::u16string w(text, static_cast<size_t>(n));
  std::string a(static_cast<size_t>(n) * 2 + 1, '\0');
  const int m = WideCharToMultiByte(CP_ACP, 0, w.c_str(), n, a.data(), static_cast<int>(a.size()), nullptr, nullptr);
  if (m <= 0) return 0;
  // Never split a double-byte character at the cut.
  int k = std::min(m, size - 1);
  int i = 0;
  // Steps over whole characters from the start, because a trail byte cannot be told apart on its
  // own. With k = 4 and one single-byte character followed by two double-byte ones, i goes 1, 3
  // and stops; 3 bytes are returned.
  while (i < k) {
    const int step = IsDBCSLeadByte(static_cast<BYTE>(a[static_cast<size_t>(i)])) ? 2 : 1;
    if (i + step > k) break;
    i += step;
  }
  std::memcpy(buffer, a.data(), static_cast<size_t>(i));
  buffer[i] = 0;
  return i;
}

HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (flags & LR_LOADFROMFILE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (type == IMAGE_BITMAP) {
    HRSRC r = FindResourceW(instance, name, RT_BITMAP);
    if (!r) return nullptr;
    HBITMAP b = bitmapFrom(r);
    if (!b) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return b;
  }
  if (type == IMAGE_ICON) {
    // Without an instance the system icons come first; other names go on to the normal lookup with
    // the null module.
    if (!instance)
      if (HICON s = systemIcon(name)) return s;
    return loadIcon(instance, name, cx, cy, flags);
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Without an instance only the system icons are tried. With one, the icon is shared, so repeated
// calls give the same handle while the section stays cached.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!instance) {
    HICON s = systemIcon(name);
    if (!s) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return s;
  }
  return loadIcon(instance, name, 32, 32, LR_SHARED);
}

// Each successful call creates a separate bitmap, which the caller must delete.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  return static_cast<HBITMAP>(LoadImageW(instance, name, IMAGE_BITMAP, 0, 0, 0));
}

}  // extern "C"

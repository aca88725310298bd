// Dialog templates (DLGTEMPLATE and DLGTEMPLATEEX, as the system lays them
// out) read within the bytes they came in, and the dialogs made from them.
#include "windows/dialog_template.h"

#include <cstring>
#include <limits>

#include "platform/winerror.h"
#include "platform/winmem.h"
#include "windows/resource_internal.h"
#include "windows/window_internal.h"

namespace tavo::win {
namespace {

// Reads little-endian fields within [base, base + size); any read past the
// end sets `ok` false and yields zeros.
struct Reader {
  const BYTE* base;
  size_t size;
  size_t pos = 0;
  bool ok = true;

  bool has(size_t n) {
    // The order of tests matters: size - pos is taken only once pos > size is ruled out, so it
    // cannot wrap. A failed check keeps ok false, so later reads give zeros too and a whole run of
    // reads needs just one test at its end.
    if (!ok || pos > size || size - pos < n) ok = false;
    return ok;
  }
  WORD word() {
    if (!has(2)) return 0;
    WORD v;
    std::memcpy(&v, base + pos, 2);
    pos += 2;
    return v;
  }
  DWORD dword() {
    if (!has(4)) return 0;
    DWORD v;
    std::memcpy(&v, base + pos, 4);
    pos += 4;
    return v;
  }
  BYTE byte() {
    if (!has(1)) return 0;
    return base[pos++];
  }
  std::u16string text() {
    std::u16string s;
    for (;;) {
      WORD c = word();
      if (!ok || c == 0) break;
      s.push_back(static_cast<char16_t>(c));
    }
    return s;
  }
  // 0x0000 none, 0xFFFF + ordinal, or a NUL-ended text.
  void nameOrOrdinal(std::u16string* name, WORD* ordinal) {
    *ordinal = 0;
    name->clear();
    if (!has(2)) return;
    WORD first;
    // The first word is looked at without moving pos, because for a text it is already the first
    // character and text() has to read it again.
    std::memcpy(&first, base + pos, 2);
    if (first == 0) {
      pos += 2;
    } else if (first == 0xFFFF) {
      pos += 2;
      *ordinal = word();
    } else {
      *name = text();
    }
  }
  // Rounds pos up to a multiple of `to`, counted from the start of the template: 45 becomes 48, 48
  // stays. The result may lie past size, which has() then reports at the next read.
  void align(size_t to) { pos = (pos + to - 1) / to * to; }
};

}  // namespace

bool ParseDialogTemplate(const void* tmpl, size_t size, DialogSpec* out) {
  *out = DialogSpec{};
  Reader r{static_cast<const BYTE*>(tmpl), size};
  const WORD ver = r.word();
  const WORD sig = r.word();
  // The two words were only a probe. A plain template has its style at offset 0, so reading starts
  // over there; an extended one goes on at offset 4, behind the version and signature.
  r.pos = 0;
  out->extended = ver == 1 && sig == 0xFFFF;
  if (out->extended) {
    r.pos = 4;
    out->helpId = r.dword();
    out->exStyle = r.dword();
    out->style = r.dword();
  } else {
    out->style = r.dword();
    out->exStyle = r.dword();
  }
  out->count = r.word();
  out->x = static_cast<short>(r.word());
  out->y = static_cast<short>(r.word());
  out->cx = static_cast<short>(r.word());
  out->cy = static_cast<short>(r.word());
  WORD menuOrd;
  std::u16string menu;
  // The menu is dropped, but its field varies in length and must be read to reach the class name.
  r.nameOrOrdinal(&menu, &menuOrd);
  r.nameOrOrdinal(&out->className, &out->classOrdinal);
  out->title = r.text();
  if (out->style & DS_SETFONT) {
    out->hasFont = true;
    out->points = r.word();
    if (out->extended) {
      out->weight = r.word();
      out->italic = r.byte();
      out->charset = r.byte();
    }
    out->face = r.text();
  }
  if (!r.ok) return false;
  // Every item head has to fit, whatever the count claims.
  const size_t minItem = out->extended ? sizeof(DLGITEMTEMPLATEEX_HEAD) + 6 : sizeof(DLGITEMTEMPLATE) + 6;
  // The 6 extra bytes in minItem are the class, title and data-size words that follow each head.
  // With minItem 24 and 50 bytes left the limit is 50 / 24 + 1 = 3, so a count of 4 is refused
  // before reserve() allocates for it.
  if (out->count > (size - std::min(size, r.pos)) / minItem + 1) return false;
  out->items.reserve(out->count);
  for (WORD i = 0; i < out->count; ++i) {
    r.align(4);
    DialogItemSpec it;
    if (out->extended) {
      it.helpId = r.dword();
      it.exStyle = r.dword();
      it.style = r.dword();
    } else {
      it.style = r.dword();
      it.exStyle = r.dword();
    }
    it.x = static_cast<short>(r.word());
    it.y = static_cast<short>(r.word());
    it.cx = static_cast<short>(r.word());
    it.cy = static_cast<short>(r.word());
    // The id takes four bytes in an extended item and two in a plain one; reading the wrong width
    // would shift all fields after it.
    it.id = out->extended ? r.dword() : r.word();
    r.nameOrOrdinal(&it.className, &it.classOrdinal);
    r.nameOrOrdinal(&it.title, &it.titleOrdinal);
    it.titleIsOrdinal = it.title.empty() && it.titleOrdinal != 0;
    const WORD extra = r.word();
    if (extra) {
      it.extra = r.base + r.pos - 2;  // the system hands the count word with it
      if (!r.has(extra)) return false;
      r.pos += extra;
    }
    if (!r.ok) return false;
    out->items.push_back(std::move(it));
  }
  return r.ok;
}

size_t TemplateLimit(const void* p) {
  size_t n = 0;
  if (ResourceBytesFrom(p, &n)) return n;
  const DWORD saved = GetLastError();
  // Half the range still lets align() add to pos without wrapping.
  size_t limit = std::numeric_limits<size_t>::max() / 2;
  if (HGLOBAL h = GlobalHandle(p)) {
    limit = GlobalSize(h);
  } else {
    const SIZE_T s = HeapSize(GetProcessHeap(), 0, p);
    if (s != static_cast<SIZE_T>(-1)) limit = s;
  }
  // The probes above may set the last error on a miss, so the caller's value is put back.
  SetLastError(saved);
  return limit;
}

}  // namespace tavo::win

// The driver's resource file: strings by id and the glyph set of character
// set 128, served through the two exports the driver libraries look up.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "outside/resfile/RF_GlyphSets.h"
#include "outside/resfile/RF_Strings.h"
#include "platform/winddi.h"
#include "platform/winload.h"
#include "platform/winnls.h"
#include "platform/winuser.h"

namespace {

constexpr bool Ascending() {
  for (size_t i = 1; i < std::size(kRfStrings); ++i)
    if (kRfStrings[i - 1].id >= kRfStrings[i].id) return false;
  return true;
}
static_assert(Ascending(), "string ids are listed once each, in ascending order");

const RfString* Find(UINT id) {
  const RfString* end = std::end(kRfStrings);
  const RfString* it =
      std::lower_bound(std::begin(kRfStrings), end, id, [](const RfString& s, UINT v) { return s.id < v; });
  return it != end && it->id == id ? it : nullptr;
}

// The code's character when it has one that goes back to the same code.
bool RoundTrip(const char* bytes, int n, WCHAR* out) {
  WCHAR wc[2];
  if (MultiByteToWideChar(RF_GLYPHSET_CODEPAGE, MB_ERR_INVALID_CHARS, bytes, n, wc, 2) != 1) return false;
  char back[4];
  BOOL defaulted = FALSE;
  const int m = WideCharToMultiByte(RF_GLYPHSET_CODEPAGE, 0, wc, 1, back, sizeof back, nullptr, &defaulted);
  if (defaulted || m != n || std::memcmp(back, bytes, n) != 0) return false;
  *out = wc[0];
  return true;
}

// The FD_GLYPHSET as a resource holds it: the head, the run table (handle
// pointers left 0 for the reader to set), then each run's handles in run order.
std::vector<BYTE> BuildGlyphSet() {
  std::map<WCHAR, HGLYPH> chars;
  auto add = [&](const char* bytes, int n, HGLYPH code) {
    WCHAR wc;
    if (RoundTrip(bytes, n, &wc)) chars.emplace(wc, code);
  };
  for (const RfByteRange& r : kRfSingleBytes)
    for (int b = r.first; b <= r.last; ++b) {
      const char one[1] = {static_cast<char>(b)};
      add(one, 1, static_cast<HGLYPH>(b));
    }
  for (const RfByteRange& lead : kRfLeadBytes)
    for (int l = lead.first; l <= lead.last; ++l)
      for (const RfByteRange& trail : kRfTrailBytes)
        for (int t = trail.first; t <= trail.last; ++t) {
          const char two[2] = {static_cast<char>(l), static_cast<char>(t)};
          add(two, 2, static_cast<HGLYPH>(l << 8 | t));
        }

  std::vector<std::pair<WCHAR, std::vector<HGLYPH>>> runs;
  for (const auto& [wc, hg] : chars) {
    if (runs.empty() || runs.back().first + runs.back().second.size() != wc || runs.back().second.size() == 0xFFFF)
      runs.push_back({wc, {}});
    runs.back().second.push_back(hg);
  }
  const size_t head = offsetof(FD_GLYPHSET, awcrun) + runs.size() * sizeof(WCRUN);
  std::vector<BYTE> out(head + chars.size() * sizeof(HGLYPH), 0);
  FD_GLYPHSET set{};
  set.cjThis = static_cast<ULONG>(out.size());
  set.flAccel = 0;
  set.cGlyphsSupported = static_cast<ULONG>(chars.size());
  set.cRuns = static_cast<ULONG>(runs.size());
  std::memcpy(out.data(), &set, offsetof(FD_GLYPHSET, awcrun));
  size_t at = head;
  for (size_t r = 0; r < runs.size(); ++r) {
    WCRUN run{};
    run.wcLow = runs[r].first;
    run.cGlyphs = static_cast<USHORT>(runs[r].second.size());
    std::memcpy(out.data() + offsetof(FD_GLYPHSET, awcrun) + r * sizeof(WCRUN), &run, sizeof run);
    std::memcpy(out.data() + at, runs[r].second.data(), runs[r].second.size() * sizeof(HGLYPH));
    at += runs[r].second.size() * sizeof(HGLYPH);
  }
  return out;
}

// Kept for the life of the module, built once, aligned for the record.
const void* GlyphSet(ULONG* size) {
  static const std::vector<std::max_align_t> block = [] {
    const std::vector<BYTE> bytes = BuildGlyphSet();
    std::vector<std::max_align_t> b((bytes.size() + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
  }();
  static const ULONG bytes = static_cast<const FD_GLYPHSET*>(static_cast<const void*>(block.data()))->cjThis;
  *size = bytes;
  return block.data();
}

HMODULE g_self = nullptr;

}  // namespace

TAVO_EXPORT BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = module;
  return TRUE;
}

// String `id` into buffer: at most capacity - 1 characters, terminated; its
// length (capacity 0: the whole length only); 0 for an unknown id.
TAVO_EXPORT INT TavoResLoadStringW(UINT id, LPWSTR buffer, INT capacity) {
  if (capacity < 0 || (capacity > 0 && buffer == nullptr)) return 0;
  if (capacity > 0) buffer[0] = 0;
  const RfString* s = Find(id);
  // The user interface's strings live in the string tables of the module's
  // resource scripts: one store for both ways of asking.
  if (s == nullptr) {
    if (g_self == nullptr) return 0;
    if (capacity == 0) {
      const WCHAR* text = nullptr;
      return LoadStringW(g_self, id, reinterpret_cast<LPWSTR>(&text), 0);
    }
    return LoadStringW(g_self, id, buffer, capacity);
  }
  const INT n = static_cast<INT>(std::char_traits<char16_t>::length(s->text));
  if (capacity == 0) return n;
  const INT copied = std::min(n, capacity - 1);
  std::memcpy(buffer, s->text, copied * sizeof(WCHAR));
  buffer[copied] = 0;
  return copied;
}

// Resource `name` of `type`: the bytes and their size; null for any other.
TAVO_EXPORT const void* TavoResFindResource(INT type, INT name, ULONG* size) {
  if (size != nullptr) *size = 0;
  if (type != RF_GLYPHSET_TYPE || name != RF_GLYPHSET_NAME) return nullptr;
  ULONG n = 0;
  const void* p = GlyphSet(&n);
  if (size != nullptr) *size = n;
  return p;
}

// The printer's reported trays turned into the tray settings: paper,
// size, direction and media of each tray the database maps.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/common/stamp_Stamps.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winmem.h"

namespace {

// Matches each reported tray to a database tray by the printer's index, then derives paper, size,
// direction and media and packs them as settings into the caller's array. UI_BuildTrayOptions
// calls the three matchers, which allocate nothing and fall back to a default code when nothing
// fits. Only custom media names are allocated, and UI_OptionValuesFree releases them, also when
// the build runs out of memory.
constexpr WORD kPaperCustomSize = 275;  // a size of its own within the tray's limits
constexpr WORD kPaperUnknown = 273;
constexpr WORD kMediaDefault = 28;

// Database records with these codes are skipped in the exact match; user sizes are compared with a
// tolerance from the custom list instead.
bool IsUserDefinedPaper(WORD code) { return (code >= 262 && code <= 266) || (code >= 287 && code <= 301); }

bool Accepts(const UI_DddTray* tray, WORD code) {
  for (WORD i = 0; tray && i < tray->paperCount; ++i)
    if (tray->papers[i] == code) return true;
  return false;
}

size_t Length(LPCWSTR s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

}  // namespace

WORD UI_MatchTrayPaper(const UI_DddTray* tray, LONG feed, LONG crossFeed, const UI_DddPaper* papers,
                       size_t paperCount, const UI_CustomPaper* custom, size_t customCount, WORD* width,
                       WORD* length) {
  if (feed < 0 || crossFeed < 0) {
    if (width) *width = 0;
    if (length) *length = 0;
    return kPaperUnknown;
  }
  // The shorter side counts as the width whatever the feed direction: 297000 x 210000 gives 2100 x
  // 2970.
  LONG small = feed < crossFeed ? feed : crossFeed;
  LONG large = feed < crossFeed ? crossFeed : feed;
  WORD w = static_cast<WORD>(small / 100), l = static_cast<WORD>(large / 100);
  if (width) *width = w;
  if (length) *length = l;
  for (size_t i = 0; i < paperCount; ++i) {
    const UI_DddPaper& p = papers[i];
    if (IsUserDefinedPaper(p.code)) continue;
    // Compared in micrometres, so 210050 does not match a width of 2100 although w is 2100 too.
    // The first record of the size decides: if the tray does not accept it, later ones are not
    // tried.
    if (LONG{p.width} * 100 == small && LONG{p.length} * 100 == large) {
      if (Accepts(tray, p.code)) return p.code;
      break;
    }
  }
  // The 1 mm limit is inclusive: a custom width of 2100 takes 209000 to 211000. The tray's limits
  // and paper list are not consulted here.
  for (size_t i = 0; i < customCount; ++i)
    if (std::labs(LONG{custom[i].width} * 100 - small) <= 1000 && std::labs(LONG{custom[i].length} * 100 - large) <= 1000)
      return custom[i].code;
  if (tray && w >= tray->minWidth && w <= tray->maxWidth && l >= tray->minLength && l <= tray->maxLength)
    return kPaperCustomSize;
  return kPaperUnknown;
}

WORD UI_MatchTrayMedia(LPCWSTR reported, const UI_DddMedia* media, size_t mediaCount, LPWSTR customName) {
  if (customName) customName[0] = 0;
  if (!reported) return kMediaDefault;
  for (size_t i = 0; i < mediaCount; ++i) {
    const UI_DddMedia& m = media[i];
    if (!m.name) continue;
    bool custom = m.code >= 13 && m.code <= 17;
    if (!custom) {
      if (std::u16string_view(reported) == std::u16string_view(m.name)) return m.code;
      continue;
    }
    std::u16string_view name(m.name), text(reported);
    size_t n = name.size();
    // A custom type matches only with a bracket directly after its name; the bare name does not
    // match.
    if (text.substr(0, n) != name || text.size() <= n || text[n] != u'(') continue;
    // The name in brackets: from the first "(" to the last ")".
    size_t open = n, close = 0, total = Length(reported);
    for (size_t k = total; k-- > open;)
      if (reported[k] == u')') {
        close = k;
        break;
      }
    // No closing bracket ends the search with the default instead of trying further records. With
    // the name "Custom", "Custom(My(1))" has open 6 and close 12, so the five characters "My(1)"
    // are copied.
    if (close <= open) return kMediaDefault;
    size_t inner = close - open - 1;
    if (customName && inner) {
      if (inner > 255) inner = 255;
      std::memcpy(customName, reported + open + 1, inner * sizeof(WCHAR));
      customName[inner] = 0;
    }
    return m.code;
  }
  return kMediaDefault;
}

WORD UI_MatchTrayDirection(DWORD reported, LONG feed, LONG crossFeed, BOOL feedBit31) {
  // For a reported 1 the longer side decides, and equal sides give 2 whatever the bit.
  if (reported == 1) return (feedBit31 ? feed >= crossFeed : crossFeed >= feed) ? 2 : 1;
  return reported == (feedBit31 ? 3u : 2u) ? 2 : 1;
}

BOOL UI_BuildTrayOptions(const UI_ReportedTray* trays, size_t trayCount, const UI_TrayDatabase* db,
                         const UI_CustomPaper* custom, size_t customCount, UI_OptionValue* out) {
  if (!out || (trayCount && (!trays || !db))) return FALSE;
  // Unused slots must read as option 0, and the cleanup below scans the whole array for type-6
  // values.
  std::memset(out, 0, trayCount * 6 * sizeof *out);
  size_t n = 0;
  for (size_t t = 0; t < trayCount; ++t) {
    const UI_ReportedTray& r = trays[t];
    const UI_DddTray* tray = nullptr;
    for (size_t i = 0; i < db->trayCount && !tray; ++i)
      if (db->trays[i].printerIndex && db->trays[i].printerIndex == r.index) tray = &db->trays[i];
    // A skipped tray uses no slots, which keeps the values packed.
    if (!tray) continue;
    WORD ids[4] = {}, fifth = 0;
    if (!tray_GetResourceIds(tray->trayValue, ids, &fifth)) continue;
    // ids: paper, direction, media, width; fifth: length.
    WORD width = 0, length = 0;
    WORD paper = UI_MatchTrayPaper(tray, r.feed, r.crossFeed, db->papers, db->paperCount, custom, customCount, &width,
                                   &length);
    WORD direction = UI_MatchTrayDirection(r.direction, r.feed, r.crossFeed, db->feedBit31);
    WCHAR name[256];
    WORD media = UI_MatchTrayMedia(r.media, db->media, db->mediaCount, name);
    const WORD order[5][2] = {{ids[0], paper}, {ids[3], width}, {fifth, length}, {ids[1], direction}, {ids[2], media}};
    for (const auto& v : order) out[n++] = UI_OptionValue{v[0], 3, 2, v[1]};
    if (media >= 13 && media <= 17 && name[0]) {
      size_t bytes = (Length(name) + 1) * sizeof(WCHAR);
      auto* copy = static_cast<LPWSTR>(GlobalAlloc(GPTR, bytes));
      if (!copy) {
        // Names copied for earlier trays are released too, so a failure hands back an array of
        // zeros.
        UI_OptionValuesFree(out, trayCount * 6);
        std::memset(out, 0, trayCount * 6 * sizeof *out);
        return FALSE;
      }
      std::memcpy(copy, name, bytes);
      // Media 13 gives option 6401 and media 17 gives 6405.
      out[n++] = UI_OptionValue{static_cast<WORD>(6400 + (media - 12)), 6, static_cast<DWORD>(bytes),
                                reinterpret_cast<ULONG_PTR>(copy)};
    }
  }
  return TRUE;
}

void UI_OptionValuesFree(UI_OptionValue* values, size_t count) {
  for (size_t i = 0; values && i < count; ++i)
    if (values[i].valueType == 6 && values[i].value) {
      GlobalFree(reinterpret_cast<HGLOBAL>(values[i].value));
      // Clearing the value makes a second call on the same array harmless.
      values[i].value = 0;
    }
}

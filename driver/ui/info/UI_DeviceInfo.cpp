// The printer's configuration read through its language monitor or the
// configuration library and turned into setting values, as the database's
// configuration records (type 22), trays (5), papers (10), media names
// (19) and tray mappings (23) say.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/common/UI_SheetState.h"
#include "driver/common/ddd_Access.h"
#include "driver/common/ddd_Format.h"
#include "driver/common/ddd_Reader.h"
#include "driver/ui/info/UI_PrinterInfo.h"
#include "platform/winmem.h"
#include "platform/winnls.h"

namespace {

constexpr DWORD kFeatureCommunity = 0xFFFF0030u;  // bit 48

// Releases the record at the end of each loop pass, including passes left by continue or return.
// Whatever must outlive the pass has to be copied out of the record first.
struct Record {
  DddRecord* r = nullptr;
  ~Record() {
    if (r) ddd_ReleaseRecord(r);
  }
};

// A null text yields an allocated empty string, so null means that the allocation failed. GPTR
// zero-fills the block, which supplies the terminator.
LPWSTR Copy(LPCWSTR text) {
  size_t n = 0;
  while (text && text[n]) ++n;
  auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
  if (out && n) std::memcpy(out, text, n * sizeof(WCHAR));
  return out;
}

UI_OptionValue TextValue(WORD option, LPCWSTR text, bool* ok) {
  LPWSTR copy = Copy(text);
  if (!copy) *ok = false;
  size_t n = 0;
  while (copy && copy[n]) ++n;
  // The size is in bytes and includes the terminator: AB counts as 3 characters, 6 bytes. The
  // value now owns the copy.
  return UI_OptionValue{option, 6, static_cast<DWORD>((n + 1) * sizeof(WCHAR)), reinterpret_cast<ULONG_PTR>(copy)};
}

// One byte is read as unsigned, and two bytes are signed only for kValShort: FF FF gives -1 there
// and 65535 otherwise. For other lengths at most four bytes are copied, over a zeroed number.
LONG Number(const DddTypedValue& v) {
  if (!v.value) return 0;
  switch (v.length) {
    case 1: return *static_cast<const BYTE*>(v.value);
    case 2: {
      // Values point into the image, unaligned.
      WORD w = 0;
      std::memcpy(&w, v.value, 2);
      return v.type == ddd_fmt::kValShort ? static_cast<SHORT>(w) : w;
    }
    default: {
      LONG l = 0;
      std::memcpy(&l, v.value, v.length >= 4 ? 4 : v.length);
      return l;
    }
  }
}

// One configuration record: true with a value when it gives one.
bool AskRecord(const DddDevConfigBody& b, HANDLE monitor, void* device, UI_OptionValue* out, bool* ok) {
  // Without flag 1 the record's value7 is ignored and element 0 is asked for.
  WORD element = (b.flags & 1) ? b.value7 : 0;
  auto name = [&](WORD i) -> LPCWSTR { return i < b.texts.count ? b.texts.items[i].text : nullptr; };
  if (b.kind == 1 || b.kind == 4 || b.kind == 5 || b.kind == 6) {
    // These kinds ask one question, so a record with no name or with several gives no value.
    if (b.texts.count != 1 || !name(0)) return false;
    if (b.kind == UI_QUERY_STRING) {
      WCHAR text[256] = {};
      if (!UI_AdcQueryTray(UI_QUERY_STRING, monitor, device, name(0), element, text)) return false;
      *out = TextValue(b.value1, text, ok);
      return true;
    }
    BYTE raw[4] = {};
    if (!UI_AdcQueryTray(b.kind, monitor, device, name(0), element, raw)) return false;
    LONG v = 0;
    // A Boolean answer fills two bytes and the others four; v starts at 0, so the upper half is
    // defined in both cases. With flag 8 the answer merely has to arrive, and 0 is stored in its
    // place.
    std::memcpy(&v, raw, b.kind == UI_QUERY_BOOLEAN ? 2 : 4);
    *out = UI_OptionValue{b.value1, b.valueType, b.length, (b.flags & 8) ? 0 : static_cast<ULONG_PTR>(static_cast<DWORD>(v))};
    return true;
  }
  if (b.kind == 129 && (b.flags & 0x40)) {
    LONG value = 1;
    // Through the monitor nothing is asked and the value is 1; the version is read through the
    // library alone.
    if (!monitor) {
      if (b.texts.count < 3) return false;
      LONG part[3] = {};
      for (WORD i = 0; i < 3; ++i)
        if (!UI_AdcQueryTray(UI_QUERY_INTEGER, nullptr, device, name(i), element, &part[i])) return false;
      // The three parts are packed so that versions compare as numbers: 2, 5, 1 becomes 0x020501.
      LONG version = part[0] << 16 | part[1] << 8 | part[2];
      if (b.entries.count < 2) return false;
      // The entries are pairs of limit and value, and the last entry is the answer when no limit
      // lies above the version. For 0x020000, 1, 0x030000, 2, 3 the version 0x020501 gives 2, and
      // 0x030000 or later gives 3.
      value = Number(b.entries.items[b.entries.count - 1]);
      // The first limit greater than the version wins, so the pairs have to be in ascending order.
      for (WORD i = 0; i + 1 < b.entries.count; i += 2)
        if (Number(b.entries.items[i]) > version) {
          value = Number(b.entries.items[i + 1]);
          break;
        }
    }
    *out = UI_OptionValue{b.value1, b.valueType, b.length, static_cast<ULONG_PTR>(static_cast<DWORD>(value))};
    return true;
  }
  if (b.kind == 129 && (b.flags & 0x80)) {
    LONG v = 0;
    if (b.texts.count < 1 || !UI_AdcQueryTray(UI_QUERY_INTEGER, monitor, device, name(0), element, &v)) return false;
    // Here the pairs are an exact translation table from reported to setting value. An answer that
    // is not in it gives no value rather than a default.
    for (WORD i = 0; i + 1 < b.entries.count; i += 2)
      if (Number(b.entries.items[i]) == v) {
        LONG value = Number(b.entries.items[i + 1]);
        *out = UI_OptionValue{b.value1, b.valueType, b.length, static_cast<ULONG_PTR>(static_cast<DWORD>(value))};
        return true;
      }
    return false;
  }
  return false;
}

// The printer's index of a database tray: the first mapping whose
// conditions hold and that names the tray.
// Records are read by their 1-based position in the type's index.
WORD PrinterIndexOf(DddDatabase* db, WORD trayCode, const std::vector<UI_OptionValue>& conditions) {
  // Returns 0 when no mapping applies and also when a condition cannot be judged. A mapping that
  // holds but does not name the tray does not end the search.
  WORD count = ddd_GetRecordCount(&db->model, ddd_fmt::kRecTriples);
  for (WORD n = 0; n < count; ++n) {
    Record rec;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecTriples, static_cast<WORD>(n + 1), &rec.r) != DDD_OK || !rec.r)
      continue;
    const DddTriplesBody& t = rec.r->u.triples;
    std::vector<UI_Condition> conds;
    // Sized once before the loop, because conds keeps pointers into these strings and a growing
    // vector could move them.
    std::vector<std::u16string> constants(t.joined.count);
    for (WORD i = 0; i < t.joined.count; ++i) {
      const DddCondition& c = t.joined.items[i];
      bool text = c.operand.type == ddd_fmt::kValText;
      if (text && c.operand.value) constants[i] = static_cast<LPCWSTR>(c.operand.value);
      else if (c.operand.value) {
        // UI_EvaluateConditions takes constants as text, so numbers are written out in decimal for
        // it.
        std::string s = std::to_string(Number(c.operand));
        constants[i].assign(s.begin(), s.end());
      }
      conds.push_back(UI_Condition{c.ddmid, c.operand.type, c.operand.value ? constants[i].c_str() : nullptr, c.op, c.join});
    }
    INT held = UI_EvaluateConditions(conds.data(), conds.size(), conditions.data(), conditions.size());
    // An error ends the whole search; the remaining mappings are not tried.
    if (held < 0) return 0;
    if (held == 0) continue;
    for (WORD i = 0; i < t.triples.count; ++i)
      if (t.triples.items[i].v[0] == trayCode) return t.triples.items[i].v[1];
  }
  return 0;
}

// Fills the caller's vectors from the paper, media and tray records, and fails on the first record
// that cannot be read. media points into names and trays points into accepted, so those two must
// stay alive and unchanged while the others are used.
bool DatabaseTrays(DddDatabase* db, const std::vector<UI_OptionValue>& conditions, std::vector<UI_DddPaper>* papers,
                   std::vector<UI_DddMedia>* media, std::vector<std::u16string>* names, std::vector<UI_DddTray>* trays,
                   std::vector<std::vector<WORD>>* accepted) {
  WORD n = ddd_GetRecordCount(&db->model, ddd_fmt::kRecPaper);
  for (WORD i = 0; i < n; ++i) {
    Record rec;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecPaper, static_cast<WORD>(i + 1), &rec.r) != DDD_OK || !rec.r)
      return false;
    DddDimPair size{};
    ddd_GetPaperSize(rec.r, &size);
    papers->push_back(UI_DddPaper{rec.r->id, size.width, size.length});
  }
  n = ddd_GetRecordCount(&db->model, ddd_fmt::kRecFlag);
  names->reserve(n);
  for (WORD i = 0; i < n; ++i) {
    Record rec;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecFlag, static_cast<WORD>(i + 1), &rec.r) != DDD_OK || !rec.r)
      return false;
    // The text belongs to the record, which is released at the end of this pass, so it is copied.
    names->push_back(rec.r->u.flag.name.text ? rec.r->u.flag.name.text : u"");
    media->push_back(UI_DddMedia{rec.r->id, nullptr});
  }
  // The pointers are set once all names are in place, since adding to the vector could still move
  // the strings.
  for (size_t i = 0; i < media->size(); ++i) (*media)[i].name = (*names)[i].c_str();
  n = ddd_GetRecordCount(&db->model, ddd_fmt::kRecTray);
  // Gets its full length up front, and each inner list is complete before the tray takes its data
  // pointer.
  accepted->resize(n);
  for (WORD i = 0; i < n; ++i) {
    Record rec;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecTray, static_cast<WORD>(i + 1), &rec.r) != DDD_OK || !rec.r)
      return false;
    const DddTrayBody& t = rec.r->u.tray;
    for (WORD k = 0; k < t.papers.count; ++k) (*accepted)[i].push_back(t.papers.ids[k]);
    // The tray's value in the settings; a record without one is known by its id.
    WORD value = t.value ? t.value : rec.r->id;
    // PrinterIndexOf receives the record id even when the tray's setting value differs, because it
    // is the id that the mappings are searched for.
    trays->push_back(UI_DddTray{value, t.minSize.width, t.maxSize.width, t.minSize.length, t.maxSize.length,
                                (*accepted)[i].data(), static_cast<WORD>((*accepted)[i].size()),
                                PrinterIndexOf(db, rec.r->id, conditions)});
  }
  return true;
}

// Copies the entries byte for byte, so a text value in the array and its twin in the vector share
// one string. Only one side may free it. An empty vector gives null and is not an error.
UI_OptionValue* Array(const std::vector<UI_OptionValue>& v, bool* ok) {
  if (v.empty()) return nullptr;
  auto* a = static_cast<UI_OptionValue*>(GlobalAlloc(GPTR, v.size() * sizeof(UI_OptionValue)));
  if (!a) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(a, v.data(), v.size() * sizeof(UI_OptionValue));
  return a;
}

UI_OptionValue* One(const UI_OptionValue& v, bool* ok) { return Array(std::vector<UI_OptionValue>{v}, ok); }

// Releases what the entries own; the vector keeps its own storage.
void FreeValues(std::vector<UI_OptionValue>& v) { UI_OptionValuesFree(v.data(), v.size()); }

}  // namespace

BOOL UI_QueryDeviceInfo(HWND dialog, DddDatabase* db, LPCWSTR port, LPCWSTR model, WORD customCount,
                        const UI_CustomPaper* customs, UI_DevInfo** info) {
  // With a valid info pointer, *info is cleared next, so a later failure leaves the caller with
  // null.
  if (!info || !db) return FALSE;
  *info = nullptr;
  UI_SheetState* state = UI_GetState(dialog);
  HANDLE printer = state ? state->printer : nullptr;
  // This choice decides the route for the whole query: a non-null monitor means the language
  // monitor answers, and null means that the configuration library has to be opened.
  HANDLE monitor = printer && UI_IsLocalBidiUsbPort(printer) ? printer : nullptr;
  // Lives until the function returns, while finish closes the device before that, so the
  // configuration outlasts the device opened from it.
  std::unique_ptr<UI_AdcConfig, decltype(&UI_AdcConfigFree)> config(UI_AdcConfigCreate(db, port, model),
                                                                    &UI_AdcConfigFree);
  if (!config) return FALSE;
  void* device = nullptr;
  bool ok = true;
  std::vector<UI_OptionValue> address, community, conditions, trays, settings;
  // Every exit after this point goes through here. It closes the device, and on failure it frees
  // the strings held by the five lists; on success those strings belong to the returned structure.
  auto finish = [&](BOOL result) {
    if (device) UI_AdcCloseDevice(device);
    if (!result)
      for (auto* v : {&address, &community, &conditions, &trays, &settings}) FreeValues(*v);
    return result;
  };
  if (!monitor) {
    device = UI_AdcOpen(dialog, config.get(), 1, nullptr);
    WCHAR text[256] = {};
    // On the library route the network address is mandatory: without an answer the whole query
    // fails.
    if (!device || !UI_AdcQueryTray(UI_QUERY_STRING, nullptr, device, u"_MQZADC_NetworkAddress", 0, text))
      return finish(FALSE);
    address.push_back(TextValue(8209, text, &ok));
  }
  WORD records = ddd_GetRecordCount(&db->model, ddd_fmt::kRecDevConfig);
  for (WORD n = 0; n < records && ok; ++n) {
    Record rec;
    if (ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, ddd_fmt::kRecDevConfig, static_cast<WORD>(n + 1), &rec.r) != DDD_OK || !rec.r)
      continue;
    const DddDevConfigBody& b = rec.r->u.devConfig;
    UI_OptionValue v{};
    // A record the printer does not answer is skipped and is not an error. Values with value2
    // equal to 3 become conditions, the rest settings.
    if (!AskRecord(b, monitor, device, &v, &ok)) continue;
    (b.value2 == 3 ? conditions : settings).push_back(v);
  }
  std::vector<UI_DddPaper> papers;
  std::vector<UI_DddMedia> media;
  std::vector<std::u16string> mediaNames;
  std::vector<UI_DddTray> dbTrays;
  std::vector<std::vector<WORD>> accepted;
  // Has to come after the loop, because choosing a tray mapping needs the complete list of
  // conditions.
  if (!ok || !DatabaseTrays(db, conditions, &papers, &media, &mediaNames, &dbTrays, &accepted)) return finish(FALSE);
  UI_ReportedTray* reported = nullptr;
  DWORD reportedCount = 0;
  if (!UI_ReadReportedTrays(monitor, device, &reported, &reportedCount)) return finish(FALSE);
  // Six values are set aside for each reported tray; UI_BuildTrayOptions writes straight into
  // them, so the size must be right beforehand.
  trays.resize(6 * reportedCount);
  DWORD words[2] = {};
  ddd_GetFeatureFlags(&db->model, words);
  // Holds pointers into the vectors above and owns nothing.
  UI_TrayDatabase tdb{papers.data(), papers.size(), media.data(), media.size(), dbTrays.data(), dbTrays.size(),
                      (words[0] & 0x80000000u) != 0};
  BOOL built = UI_BuildTrayOptions(reported, reportedCount, &tdb, customs, customCount, trays.data());
  // The reported trays are needed no longer, whether or not the build succeeded, so they are freed
  // before the result is tested.
  GlobalFree(reported);
  if (!built) {
    // Emptied so that finish does not try to free entries of a build that failed.
    trays.clear();
    return finish(FALSE);
  }
  if (ddd_TestFeatureBit(words, kFeatureCommunity)) {
    WCHAR text[256] = {};
    // The name is asked through the library alone. With a monitor the text stays empty, and a
    // community value with an empty string is still added.
    if (!monitor && !UI_AdcQueryTray(UI_QUERY_STRING, nullptr, device, u"_MQZADC_CommunityName", 0, text))
      return finish(FALSE);
    community.push_back(TextValue(8212, text, &ok));
  }
  auto* out = static_cast<UI_DevInfo*>(GlobalAlloc(GPTR, sizeof(UI_DevInfo)));
  // ok also gathers failed string copies from the steps above, so those are caught here.
  if (!out || !ok) {
    GlobalFree(out);
    return finish(FALSE);
  }
  // One and Array report a failed allocation through ok, so all five are tried first and tested
  // together below.
  out->address = address.empty() ? nullptr : One(address[0], &ok);
  out->community = community.empty() ? nullptr : One(community[0], &ok);
  out->conditions = Array(conditions, &ok);
  out->conditionCount = static_cast<WORD>(conditions.size());
  out->trays = Array(trays, &ok);
  out->trayCount = static_cast<WORD>(trays.size());
  out->settings = Array(settings, &ok);
  out->settingCount = static_cast<WORD>(settings.size());
  if (!ok) {
    // Frees the arrays alone. Their strings are still listed in the vectors, and finish frees them
    // there; freeing them here as well would release them twice.
    for (UI_OptionValue* a : {out->address, out->community, out->conditions, out->trays, out->settings}) GlobalFree(a);
    GlobalFree(out);
    return finish(FALSE);
  }
  *info = out;
  // Passing TRUE leaves the strings alone, since the arrays in out now own them.
  return finish(TRUE);
}

// Undoes UI_QueryDeviceInfo from the inside out: first the strings the values own, then the
// arrays, then the structure. Null is accepted.
void UI_DevInfoFree(UI_DevInfo* info) {
  if (!info) return;
  // Address and community have no stored count; each is a single value or null, so the count 1 is
  // used only when one is present.
  if (info->address) UI_OptionValuesFree(info->address, 1);
  if (info->community) UI_OptionValuesFree(info->community, 1);
  UI_OptionValuesFree(info->conditions, info->conditionCount);
  UI_OptionValuesFree(info->trays, info->trayCount);
  UI_OptionValuesFree(info->settings, info->settingCount);
  for (UI_OptionValue* a : {info->address, info->community, info->conditions, info->trays, info->settings}) GlobalFree(a);
  GlobalFree(info);
}

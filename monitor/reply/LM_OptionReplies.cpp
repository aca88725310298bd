// Setting and installed-option replies. Values are read only within their
// own line (or, for INQUIRE, the line after the name), never past the NUL of
// the text read.
#include "monitor/reply/LM_OptionReplies.h"

#include <cstring>
#include <vector>

#include "monitor/status/LM_StatusVariables.h"

namespace {

using Handler = LM_LineHandler;

// Only the prefix is compared, so "A3W" also begins with "A3". Word lists must put the longer word
// first, while keywordOf picks the longer one itself.
bool startsWith(const char* text, const char* prefix) {
  return LM_StrNCmpA(text, prefix, std::strlen(prefix)) == 0;
}

// Past the logical line (with its tab continuation lines), or null when it
// has not arrived whole.
char* logicalLineEnd(char* text) {
  // A line feed followed by a tab does not end the logical line: for "A\n\tB\nC" the result points
  // at "C".
  char* lf = std::strchr(text, '\n');
  while (lf && lf[1] == '\t') lf = std::strchr(lf + 1, '\n');
  return lf ? lf + 1 : nullptr;
}

// Stops at the first character that is no digit, so "30 MIN" gives 30. The flag tells a real 0
// from a text without digits, which also gives 0.
DWORD decimal(const char* text, bool* any = nullptr) {
  DWORD n = 0;
  bool seen = false;
  for (; *text >= '0' && *text <= '9'; ++text) {
    n = n * 10 + static_cast<DWORD>(*text - '0');
    seen = true;
  }
  if (any) *any = seen;
  return n;
}

// Where the value of an option line starts: after the line end for an
// INQUIRE reply, else after the line's first "=" (null when it has none).
char* valueOf(char* text, const LM_ReplyParser* p) {
  // Handlers pass the text just after the keyword. For "COPIES=5" that is "=5" and the value
  // starts at "5"; an INQUIRE reply has the "5" at the start of the following line.
  if (p->optionFlags & LM_OPTION_INQUIRE) {
    char* lf = std::strchr(text, '\n');
    return lf ? lf + 1 : nullptr;
  }
  // The search stops at the line end, so an "=" on a later line is not taken for this option.
  size_t line = std::strcspn(text, "\r\n");
  char* eq = static_cast<char*>(std::memchr(text, '=', line));
  return eq ? eq + 1 : nullptr;
}

// The line handlers share one shape: a complete line (in INQUIRE replies the
// form feed is already there), then the value.
bool complete(char* text, char** next, const LM_ReplyParser* p) {
  // The next pointer is left alone here; LM_OnInquire moves its cursor to the form feed by itself.
  if (p->optionFlags & LM_OPTION_INQUIRE) return true;
  char* end = logicalLineEnd(text);
  if (!end) return false;
  *next = end;
  return true;
}

// Both spellings of the upright word are accepted and give the same value.
const LM_OptionWord kOrientation[] = {{"PORTRAIT", 0}, {"PORTLAIT", 0}, {"LANDSCAPE", 1}, {nullptr, 0}};
const LM_OptionWord kRet[] = {{"MEDIUM", 1}, {"OFF", 0}, {nullptr, 0}};
const LM_OptionWord kOnOff[] = {{"ON", 1}, {"OFF", 0}, {nullptr, 0}};
const LM_OptionWord kBind[] = {
    {"LONGEDGE1", 0}, {"SHORTEDGE1", 1}, {"LONGEDGE2", 2}, {"SHORTEDGE2", 3}, {nullptr, 0}};
const LM_OptionWord kOutbin[] = {{"OUTTRAY1", 1}, {"OUTTRAY2", 2}, {nullptr, 0}};
const LM_OptionWord kMtDir[] = {{"SHORT", 0}, {"LONG", 1}, {nullptr, 0}};
// The first matching prefix wins, so A3W must stay before A3 and JPOSTD before JPOST. Sorted the
// other way, "A3W" would be stored as 8 instead of 1234.
const LM_OptionWord kMtSize[] = {{"LETTER", 1}, {"A3W", 1234}, {"A3", 8},      {"A4", 9},      {"A5", 11},
                                 {"B4", 12},    {"B5", 13},    {"JPOSTD", 69}, {"JPOST", 43},  {"ENV4", 91},
                                 {"LEGAL", 5},  {"LEDGER", 4}, {"USER", 256},  {nullptr, 0}};
// COATED2 stands before COATED for the same reason. Several words share a number, so the stored
// value does not tell NORMAL from RECYCLE.
const LM_OptionWord kMedia[] = {{"NORMAL", 16}, {"HEAVY", 18},   {"OHP", 2},      {"CARD", 3},   {"RECYCLE", 16},
                                {"COATED2", 17}, {"COATED", 17}, {"LABEL", 6},    {"ENVELOPE", 7}, {"MLIGHT", 11},
                                {"SHEAVY", 18}, {"NOSEL", 14},   {"USER", 19},    {nullptr, 0}};

// Stores a number only when it has digits and lies within low and high, both included. Others are
// dropped, not clamped: with the COPIES limits, 1000 leaves the old value. Returns 0 when nothing
// was stored, also when the table lacks the variable.
int storeNumber(const char* value, const char* name, LM_PortContext* c, DWORD low, DWORD high) {
  bool any = false;
  DWORD n = decimal(value, &any);
  if (!any || n < low || n > high) return 0;
  LM_EnterPort(c);
  int stored = 0;
  if (LM_StatusVariable* v = LM_FindStatusVariable(name, c->statusVariables, c, 0)) {
    BYTE word[4];
    LM_PutWord(word, 0, n);
    stored = LM_StoreStatusValue(v, word, (v->flags & LM_SV_STORE_ALWAYS) != 0);
    if (stored) v->changed = 1;
  }
  LM_LeavePort(c);
  return stored;
}

// Name and word list are template arguments so that each instance has the plain handler signature
// the keyword table needs. It returns 0 only for a line that has not arrived whole; an unknown
// word still counts as handled.
template <const char* Name, const LM_OptionWord* Words>
int wordOption(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!complete(text, next, p)) return 0;
  if (char* value = valueOf(text, p)) LM_StoreOptionValue(value, Name, Words, c);
  return 1;
}

template <const char* Name, DWORD Low, DWORD High>
int numberOption(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!complete(text, next, p)) return 0;
  if (char* value = valueOf(text, p)) storeNumber(value, Name, c, Low, High);
  return 1;
}

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kCopies[] = "OppCopies";
constexpr char kOrient[] = "OppOrientation";
constexpr char kRetName[] = "OppRet";
constexpr char kEcono[] = "OppEconoMode";
constexpr char kTimeout[] = "OppTimeout";
constexpr char kDuplex[] = "OppDuplex";
constexpr char kBindName[] = "OppBindPosition";
constexpr char kOuttray[] = "OppOuttray";

int onPowerSave(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!complete(text, next, p)) return 0;
  // The keyword is matched as a prefix, so "POWERSAVE2=ON" arrives here as "2=ON" and the first
  // character picks the variable.
  if (char* value = valueOf(text, p)) LM_StoreOptionValue(value, text[0] == '2' ? "OppPowerSave2" : "OppPowerSave", kOnOff, c);
  return 1;
}

int onPowerSaveTime(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!complete(text, next, p)) return 0;
  if (char* value = valueOf(text, p))
    storeNumber(value, text[0] == '2' ? "OppPowerSaveTime2" : "OppPowerSaveTime", c, 0, 0xFFFFFFFFu);
  return 1;
}

// INTRAY lines. The per-tray FIXED lines accumulate only into a variable the
// table holds; it holds none, so they are consumed.
int onIntray(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!complete(text, next, p)) return 0;
  char* value = valueOf(text, p);
  if (!value) return 1;
  // What follows INTRAY decides: "INTRAYMTSIZE=A4" stores 9, while "INTRAY=INTRAY2" skips the six
  // letters of the value and stores 2. A tray number of 0 is refused.
  if (startsWith(text, "MTDIR")) LM_StoreOptionValue(value, "OppIntrayMTDir", kMtDir, c);
  else if (startsWith(text, "MTSIZE")) LM_StoreOptionValue(value, "OppIntrayMTSize", kMtSize, c);
  else if (text[0] == '=' && startsWith(value, "INTRAY")) storeNumber(value + 6, "OppIntray", c, 1, 0xFFFFFFFFu);
  return 1;
}

int onPaper(char* text, char** next, LM_ReplyParser* p, LM_PortContext* c, DWORD*) {
  if (!complete(text, next, p)) return 0;
  char* value = valueOf(text, p);
  if (!value) return 1;
  if (startsWith(text, "TYPE")) {
    static const char* const names[] = {"OppPaperType", "OppPaperType1", "OppPaperType2", "OppPaperType3",
                                        "OppPaperType4", "OppPaperType5"};
    // "TYPE3=" selects OppPaperType3. Without a number, or with one outside 1 to 5, the unnumbered
    // variable is used, which also keeps the index inside the array.
    DWORD n = decimal(text + 4);
    LM_StoreOptionValue(value, names[n >= 1 && n <= 5 ? n : 0], kMedia, c);
  } else if (startsWith(text, "SORT")) {
    LM_StoreOptionValue(value, "OppPaperSort", kOnOff, c);
  }
  return 1;
}

// The handler gets the text just after its keyword and returns 0 when it needs more text.
struct Keyword {
  const char* keyword;
  Handler handler;
};
const Keyword kOptionTable[] = {
    {"COPIES", numberOption<kCopies, 1, 999>},
    {"ORIENTATION", wordOption<kOrient, kOrientation>},
    {"RET", wordOption<kRetName, kRet>},
    {"ECONOMODE", wordOption<kEcono, kOnOff>},
    {"INTRAY", onIntray},
    {"POWERSAVE", onPowerSave},
    {"PAPER", onPaper},
    {"TIMEOUT", numberOption<kTimeout, 0, 0xFFFFFFFFu>},
    {"DUPLEX", wordOption<kDuplex, kOnOff>},
    {"BINDPOSITION", wordOption<kBindName, kBind>},
    {"POWERSAVETIME", onPowerSaveTime},
    {"OUTBIN", wordOption<kOuttray, kOutbin>},
    {nullptr, nullptr},
};

// The keyword that begins the line; the longer where two do.
const Keyword* keywordOf(const Keyword* table, const char* line) {
  // The longest match makes the table order free: "POWERSAVETIME=15" begins with both POWERSAVE
  // and POWERSAVETIME, and the second one is taken.
  const Keyword* best = nullptr;
  for (const Keyword* k = table; k->keyword; ++k)
    if (startsWith(line, k->keyword) && (!best || std::strlen(k->keyword) > std::strlen(best->keyword))) best = k;
  return best;
}

int onConfigIntray(char* text, char** next, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  char* end = logicalLineEnd(text);
  if (!end) return 0;
  *next = end;
  DWORD n = decimal(text);
  const char* rest = text;
  while (*rest >= '0' && *rest <= '9') ++rest;
  while (*rest == ' ') ++rest;
  // A line such as "INTRAY2 TYPE=LARGE" arrives as "2 TYPE=LARGE". Without a tray number or the
  // TYPE word it is consumed with no effect.
  if (!n || !startsWith(rest, "TYPE")) return 1;
  size_t line = std::strcspn(rest, "\r\n");
  const char* eq = static_cast<const char*>(std::memchr(rest, '=', line));
  if (!eq) return 1;
  // A type other than these two leaves the tray's record as it is.
  DWORD type = startsWith(eq + 1, "LARGE") ? 3 : startsWith(eq + 1, "NORMAL") ? 2 : 0;
  if (!type) return 1;
  LM_EnterPort(c);
  LM_StatusVariable* v = LM_FindStatusVariable("PrinterBinConfig", c->statusVariables, c, 0);
  if (v && v->value) {
    DWORD count = LM_GetWord(v->value, 0);
    for (DWORD i = 0; i < count; ++i) {
      // After the count word come records of 12 bytes, the second at offset 16. Each begins with
      // the tray number and the type as two-byte values, low byte first.
      BYTE* r = v->value + 4 + i * 12;
      if ((r[0] | r[1] << 8) != static_cast<int>(n)) continue;
      // The variable is marked changed only when the type really differs, so a repeated reply
      // causes no new notice from here.
      if ((r[2] | r[3] << 8) != static_cast<int>(type)) {
        r[2] = static_cast<BYTE>(type);
        r[3] = 0;
        v->changed = 1;
      }
      break;
    }
  }
  LM_LeavePort(c);
  return 1;
}

int onConfigDuplex(char* text, char** next, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  char* end = logicalLineEnd(text);
  if (!end) return 0;
  *next = end;
  // The presence of the line is enough; its text is not looked at. A repeat changes nothing, as
  // rebuild refuses an equal pair.
  LM_SetOptConfigItem(1, 1, 0, c);
  return 1;
}

// The output trays: the second one may stand on the line itself or on one
// of its continuation lines.
int onConfigOutTrays(char* text, char** next, LM_ReplyParser*, LM_PortContext* c, DWORD*) {
  char* end = logicalLineEnd(text);
  if (!end) return 0;
  *next = end;
  bool second = false;
  // Walks the physical lines up to the end of the logical one and tests each after its leading
  // blanks, so "OUTTRAY2" counts only at the start of a line.
  for (char* at = text; at < end && !second;) {
    while (*at == ' ' || *at == '\t') ++at;
    second = startsWith(at, "OUTTRAY2");
    char* lf = std::strchr(at, '\n');
    if (!lf) break;
    at = lf + 1;
  }
  if (second) LM_SetOptConfigItem(6001, 6001, 0, c);
  return 1;
}

int skipLine(char* text, char** next, LM_ReplyParser*, LM_PortContext*, DWORD*) {
  char* end = logicalLineEnd(text);
  if (!end) return 0;
  *next = end;
  return 1;
}

const Keyword kConfigTable[] = {
    {"INTRAY", onConfigIntray}, {"DUPLEX", onConfigDuplex}, {"OUT TRAYS", onConfigOutTrays},
    {"PAPER", skipLine},        {"LANGUAGES", skipLine},    {"USTATUS", skipLine},
    {"MEMORY", skipLine},       {nullptr, nullptr},
};

// Runs a table over the reply line by line until the form feed or the first line that is not
// whole. The cursor is left at the start of that line, so the caller can offer it again once more
// text has come.
int walk(const Keyword* table, char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  char* pos = text;
  while (*pos && *pos != '\f') {
    if (const Keyword* k = keywordOf(table, pos)) {
      char* next = pos;
      // A handler that needs more text stops the walk, unless the parser is skipping; then the
      // line is passed over as soon as its end is there.
      if (!k->handler(pos + std::strlen(k->keyword), &next, p, c, flags) && !p->skipping) break;
      p->pending = 0;
    }
    // The walk finds the line end itself and does not use the handler's next pointer, so lines
    // with an unknown keyword move on in the same way.
    char* end = logicalLineEnd(pos);
    if (!end) break;
    pos = end;
  }
  *cursor = pos;
  return *pos == '\f' ? LM_REPLY_COMPLETE : LM_REPLY_INCOMPLETE;
}

struct Item {
  WORD code, value;
  DWORD extra;
};

// The item goes into the first gap between a code at least as large and a smaller one, else to the
// end: 1001 lands between 6001 and 1.
void insertItem(std::vector<Item>& list, const Item& item) {
  // Written as i + 1 < size because size - 1 would wrap to a huge number for an empty list.
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i].code >= item.code && list[i + 1].code < item.code) {
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, item);
      return;
    }
  list.push_back(item);
}

// Rebuilds PrinterOptConfig: adds `item` (add) or drops its equals.
int rebuild(LM_PortContext* c, const Item& item, bool add) {
  LM_EnterPort(c);
  LM_StatusVariable* v = LM_FindStatusVariable("PrinterOptConfig", c->statusVariables, c, 0);
  if (!v) {
    LM_LeavePort(c);
    return 0;
  }
  // Dropping from a variable that has no value yet gives it a block with just the count word.
  if (!v->value && !add) {
    v->value = static_cast<BYTE*>(LM_Alloc(4));
    if (v->value) v->changed = 1;
  }
  std::vector<Item> list;
  DWORD count = v->value ? LM_GetWord(v->value, 0) : 0;
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* r = v->value + 4 + i * 8;
    Item old{static_cast<WORD>(r[0] | r[1] << 8), static_cast<WORD>(r[2] | r[3] << 8), LM_GetWord(r, 1)};
    // The extra field is not compared. Adding a pair that is already there keeps the old record
    // with its old extra, and a removal can pass any extra.
    bool equal = old.code == item.code && old.value == item.value;
    if (equal && add) {
      LM_LeavePort(c);
      return 0;
    }
    if (!equal) insertItem(list, old);
  }
  if (add) insertItem(list, item);
  // A count word plus 8 bytes for each item, so two items take 20 bytes.
  DWORD size = static_cast<DWORD>(4 + list.size() * 8);
  auto* block = static_cast<BYTE*>(LM_Alloc(size));
  int changed = 0;
  if (block) {
    LM_PutWord(block, 0, static_cast<DWORD>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      BYTE* r = block + 4 + i * 8;
      r[0] = static_cast<BYTE>(list[i].code);
      r[1] = static_cast<BYTE>(list[i].code >> 8);
      r[2] = static_cast<BYTE>(list[i].value);
      r[3] = static_cast<BYTE>(list[i].value >> 8);
      LM_PutWord(r, 1, list[i].extra);
    }
    // The sizes are compared first, so memcmp never reads beyond the shorter block.
    bool same = v->value && LM_StatusValueSize(v) == size && std::memcmp(v->value, block, size) == 0;
    if (same) {
      LM_Free(block);
    } else {
      // The variable takes over the new block, and the old one is freed under the port lock. When
      // the allocation failed, this is not reached and the old value stays.
      LM_Free(v->value);
      v->value = block;
      v->changed = 1;
      changed = 1;
    }
  }
  LM_LeavePort(c);
  return changed;
}

}  // namespace

// Takes the first word of the list that the value begins with; the list must end with a null word.
// An unknown word returns 0 before the lock is taken and leaves the variable alone.
int LM_StoreOptionValue(const char* value, const char* name, const LM_OptionWord* words, LM_PortContext* c) {
  const LM_OptionWord* w = words;
  while (w->word && !startsWith(value, w->word)) ++w;
  if (!w->word) return 0;
  LM_EnterPort(c);
  int stored = 0;
  if (LM_StatusVariable* v = LM_FindStatusVariable(name, c->statusVariables, c, 0)) {
    BYTE word[4];
    LM_PutWord(word, 0, w->value);
    stored = LM_StoreStatusValue(v, word, (v->flags & LM_SV_STORE_ALWAYS) != 0);
    if (stored) v->changed = 1;
  }
  LM_LeavePort(c);
  return stored;
}

int LM_SetOptConfigItem(WORD code, WORD value, DWORD extra, LM_PortContext* c) {
  return rebuild(c, Item{code, value, extra}, true);
}

int LM_RemoveOptConfigItem(WORD code, WORD value, LM_PortContext* c) { return rebuild(c, Item{code, value, 0}, false); }

int LM_OnInfoVariables(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  int r = walk(kOptionTable, text, cursor, p, c, flags);
  // The flag is raised only once the form feed was reached, not for a part of the reply.
  if (r == LM_REPLY_COMPLETE && flags) *flags |= LM_REPLY_VARIABLES_DONE;
  return r;
}

int LM_OnInquire(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  char* ff = std::strchr(text, '\f');
  // Nothing is handled before the form feed is there, because the handlers take an INQUIRE reply
  // as whole and do not check its lines.
  if (!ff) {
    *cursor = text;
    return LM_REPLY_INCOMPLETE;
  }
  // Set only around the handler call. Left on, it would make the same handlers look for the value
  // on the next line of an INFO VARIABLES reply.
  p->optionFlags |= LM_OPTION_INQUIRE;
  if (const Keyword* k = keywordOf(kOptionTable, text)) {
    char* next = text;
    // The result is not needed: the whole reply is consumed up to the form feed, whether or not
    // the value was usable.
    k->handler(text + std::strlen(k->keyword), &next, p, c, flags);
  }
  p->optionFlags &= ~LM_OPTION_INQUIRE;
  *cursor = ff;
  return LM_REPLY_COMPLETE;
}

int LM_OnInfoConfig(char* text, char** cursor, LM_ReplyParser* p, LM_PortContext* c, DWORD* flags) {
  // Done when a reply begins, not when one goes on after an incomplete part; otherwise the 1/1
  // item that a DUPLEX line had just added would be dropped again.
  if (p->status != LM_REPLY_INCOMPLETE) {
    LM_RemoveOptConfigItem(1001, 1001, c);
    LM_RemoveOptConfigItem(1, 1, c);
  }
  return walk(kConfigTable, text, cursor, p, c, flags);
}

/*
 * Builds a Model in memory from line-oriented model source. Lexer cuts each line into tokens,
 * Split sorts these into positional and named values, and Parser acts on a single statement or
 * gathers the lines of a block until end closes it. Records are stored as closures that encode
 * their bytes later, when the final format version is known. Included files work on the same
 * Model, where a later record or item replaces an earlier one with the same number. A bad
 * statement throws a Failure, which the functions at the bottom turn into an error message.
 */
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "dddbuild.h"
#include "driver/common/ddd_Format.h"

namespace dddbuild {

using namespace ddd_fmt;

namespace {

// ---- Tokens -------------------------------------------------------------------

struct Token {
  enum Kind { Word, String, List } kind = Word;
  std::string key;   // "name" of name=value, else empty
  std::string text;  // word or string contents
  Str str;           // String (also res:M:I["fallback"])
  std::vector<Token> items;  // List
};

struct Failure {
  std::string what;
};

[[noreturn]] void Fail(const std::string& what) { throw Failure{what}; }

// Walks one line from left to right with i_ as its only changing state. It holds a reference, so
// the line has to outlive the lexer.
class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  std::vector<Token> All() {
    std::vector<Token> out;
    for (;;) {
      SkipBlanks();
      // A # starts a comment only where a new token could begin; inside a word, a string or a list
      // it is an ordinary character.
      if (i_ >= s_.size() || s_[i_] == '#') break;
      out.push_back(One(']'));
    }
    return out;
  }

 private:
  // Counts \r as a blank, so lines from a file with CRLF endings parse like others.
  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  // Starts on the opening quote and leaves i_ behind the closing one. After a backslash n, r, t
  // and xHH are special and any other character stands for itself, which is how a quote or a
  // backslash gets into a string.
  std::string QuotedText() {
    ++i_;  // opening quote
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\' && i_ < s_.size()) {
        char e = s_[i_++];
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == 'x' && i_ + 1 < s_.size()) {
          // Exactly two characters are taken, so \x41B is A followed by B.
          out += static_cast<char>(std::strtoul(s_.substr(i_, 2).c_str(), nullptr, 16));
          i_ += 2;
        } else out += e;
      } else {
        out += c;
      }
    }
    if (i_ >= s_.size()) Fail("unterminated string");
    ++i_;
    return out;
  }

  // Reads one token and leaves i_ behind it. It calls itself for the value of name=value and for
  // list elements; closer is the character that ends a bare word besides blanks and quotes.
  Token One(char closer) {
    Token t;
    SkipBlanks();
    if (i_ >= s_.size()) Fail("value missing");
    // name=value
    size_t j = i_;
    while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
    // A colon is no name character, so text:a=b stays one word and is not split at the = sign.
    if (j > i_ && j < s_.size() && s_[j] == '=') {
      std::string key = s_.substr(i_, j - i_);
      i_ = j + 1;
      // The value is a full token, so it can be a list or a string, and blanks after the = are
      // skipped. The outer name is set last.
      t = One(closer);
      t.key = key;
      return t;
    }
    char c = s_[i_];
    if (c == '"') {
      t.kind = Token::String;
      t.str.text = QuotedText();
      t.text = t.str.text;
      return t;
    }
    if (c == '[') {
      ++i_;
      t.kind = Token::List;
      for (;;) {
        SkipBlanks();
        if (i_ >= s_.size()) Fail("unterminated list");
        if (s_[i_] == ']') {
          ++i_;
          break;
        }
        t.items.push_back(One(']'));
      }
      return t;
    }
    size_t start = i_;
    // Stopping at a quote leaves a prefix such as text: in the word, so that the string right
    // after it can be joined on below.
    while (i_ < s_.size() && s_[i_] != ' ' && s_[i_] != '\t' && s_[i_] != '\r' && s_[i_] != closer &&
           s_[i_] != '"')
      ++i_;
    t.text = s_.substr(start, i_ - start);
    // res:M:I, optionally followed at once by the fallback text; text:"..."
    if (i_ < s_.size() && s_[i_] == '"' && !t.text.empty() && t.text.back() == ':') {
      t.str.text = QuotedText();
      t.kind = Token::String;
    }
    if (t.text.rfind("res:", 0) == 0) {
      unsigned m = 0, id = 0;
      // sscanf stops after the second number, so res:3:17:"Tray" passes with the colon before its
      // fallback: module 3, id 17, text Tray. Zero is refused for both numbers.
      if (std::sscanf(t.text.c_str(), "res:%u:%u", &m, &id) != 2 || !m || !id || m > 0xFFFF || id > 0xFFFF)
        Fail("bad resource reference " + t.text);
      t.kind = Token::String;
      t.str.isRes = true;
      t.str.module = static_cast<std::uint16_t>(m);
      t.str.id = static_cast<std::uint16_t>(id);
    }
    return t;
  }

  const std::string& s_;
  size_t i_ = 0;
};

// ---- Values -------------------------------------------------------------------------

long long Number(const std::string& text, long long lo, long long hi) {
  if (text.empty()) Fail("number missing");
  char* end = nullptr;
  // Base 0 takes the C forms: 0x10 is 16 and 010 is 8. Anything left after the digits is an error.
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end) Fail("not a number: " + text);
  if (v < lo || v > hi) Fail("number out of range: " + text);
  return v;
}

// The range is checked before the cast, so 65536 is refused and does not turn into 0.
std::uint16_t U16(const Token& t) { return static_cast<std::uint16_t>(Number(t.text, 0, 0xFFFF)); }
std::uint8_t U8(const Token& t) { return static_cast<std::uint8_t>(Number(t.text, 0, 0xFF)); }

// A bare word is refused, so names have to be quoted or given as a res: reference.
Str StrOf(const Token& t) {
  if (t.kind != Token::String) Fail("text expected, got " + t.text);
  return t.str;
}

std::vector<std::uint16_t> U16List(const Token& t) {
  if (t.kind != Token::List) Fail("list expected for " + t.key);
  std::vector<std::uint16_t> out;
  for (const Token& e : t.items) out.push_back(U16(e));
  return out;
}

// The hex: prefix is optional: hex:0A1B and 0A1B both give the bytes 0A 1B. Empty text gives no
// bytes, which ValueOf refuses and the record statements accept.
Bytes Hex(const std::string& text) {
  std::string h = text.rfind("hex:", 0) == 0 ? text.substr(4) : text;
  if (h.size() % 2) Fail("odd hex length");
  Bytes out;
  for (size_t i = 0; i < h.size(); i += 2) {
    char* end = nullptr;
    std::string pair = h.substr(i, 2);
    long v = std::strtol(pair.c_str(), &end, 16);
    if (*end) Fail("bad hex " + pair);
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// Lowest byte first whatever the host's order, and a negative number goes out in two's complement:
// -2 in 2 bytes is FE FF.
void Le(Bytes& b, unsigned long long v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// type:value (bool: short: word: long: dword: float: byte: int: text:"..."
// block:N raw:T:hex), or "none".
Value ValueOf(const Token& t) {
  Value v;
  if (t.kind == Token::Word && t.text == "none") return v;
  std::string s = t.text;
  size_t colon = s.find(':');
  if (colon == std::string::npos) Fail("typed value expected (type:value), got " + s);
  // The split is at the first colon; raw:2:0A00 leaves 2:0A00 in rest for a second split.
  std::string type = s.substr(0, colon), rest = s.substr(colon + 1);
  if (type == "text") {
    if (t.kind != Token::String) Fail("text:\"...\" expected");
    v.type = kValText;
    v.text = t.str;
  } else if (type == "bool") {
    v.type = kValBool;
    v.raw.push_back(static_cast<std::uint8_t>(Number(rest, 0, 1)));
  } else if (type == "short") {
    v.type = kValShort;
    // The range joins the signed and the unsigned one, so -1 and 65535 are both allowed and both
    // give FF FF. long and int do the same in 32 bits.
    Le(v.raw, static_cast<unsigned long long>(Number(rest, -32768, 65535)), 2);
  } else if (type == "word") {
    v.type = kValWord;
    Le(v.raw, static_cast<unsigned long long>(Number(rest, 0, 65535)), 2);
  } else if (type == "long") {
    v.type = kValLong;
    Le(v.raw, static_cast<unsigned long long>(Number(rest, INT32_MIN, UINT32_MAX)), 4);
  } else if (type == "dword") {
    v.type = kValDword;
    Le(v.raw, static_cast<unsigned long long>(Number(rest, 0, UINT32_MAX)), 4);
  } else if (type == "int") {
    v.type = kValInt;
    Le(v.raw, static_cast<unsigned long long>(Number(rest, INT32_MIN, UINT32_MAX)), 4);
  } else if (type == "byte") {
    v.type = kValByte;
    Le(v.raw, static_cast<unsigned long long>(Number(rest, 0, 255)), 1);
  } else if (type == "float") {
    v.type = kValFloat;
    float f = std::strtof(rest.c_str(), nullptr);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    // The bits are stored as they are, so 1.5 (3FC00000) goes out as 00 00 C0 3F.
    Le(v.raw, bits, 4);
  } else if (type == "block") {
    v.type = kValBlockRef;
    Le(v.raw, static_cast<unsigned long long>(Number(rest, 1, 65535)), 2);
  } else if (type == "raw") {
    size_t c2 = rest.find(':');
    if (c2 == std::string::npos) Fail("raw:TYPE:HEX expected");
    v.type = static_cast<std::uint8_t>(Number(rest.substr(0, c2), 1, 255));
    v.raw = Hex(rest.substr(c2 + 1));
    if (v.raw.empty()) Fail("raw value without bytes");
  } else {
    Fail("unknown value type " + type);
  }
  return v;
}

// "WxL" -> (W, L)
std::pair<std::uint16_t, std::uint16_t> Pair(const std::string& s) {
  // The first x divides the pair, so the width has to be decimal: 0x10x20 would split behind the 0
  // and fail on the rest.
  size_t x = s.find('x');
  if (x == std::string::npos) Fail("WIDTHxLENGTH expected, got " + s);
  return {static_cast<std::uint16_t>(Number(s.substr(0, x), 0, 0xFFFF)),
          static_cast<std::uint16_t>(Number(s.substr(x + 1), 0, 0xFFFF))};
}

// ---- Statement parser ---------------------------------------------------------------------

struct Attrs {
  std::vector<Token> positional;
  std::map<std::string, Token> named;
  // Names that were asked for, present or not. CheckAllUsed reports a named value outside this set
  // as unknown.
  std::set<std::string> used;

  const Token* Get(const std::string& k) {
    used.insert(k);
    auto it = named.find(k);
    return it == named.end() ? nullptr : &it->second;
  }
  std::uint16_t U16Or(const std::string& k, std::uint16_t d) {
    const Token* t = Get(k);
    return t ? U16(*t) : d;
  }
  std::uint8_t U8Or(const std::string& k, std::uint8_t d) {
    const Token* t = Get(k);
    return t ? U8(*t) : d;
  }
  Str StrOr(const std::string& k) {
    const Token* t = Get(k);
    return t ? StrOf(*t) : Str{};
  }
  std::vector<std::uint16_t> ListOr(const std::string& k) {
    const Token* t = Get(k);
    return t ? U16List(*t) : std::vector<std::uint16_t>{};
  }
  const Token& Pos(size_t i, const char* what) {
    if (i >= positional.size()) Fail(std::string(what) + " missing");
    return positional[i];
  }
  // Has to come after the last Get, or a valid attribute is reported as unknown. positionalCount
  // is a maximum, so optional values count too.
  void CheckAllUsed(size_t positionalCount) {
    if (positional.size() > positionalCount) Fail("unexpected value " + positional[positionalCount].text);
    for (auto& [k, t] : named)
      if (!used.count(k)) Fail("unknown attribute " + k);
  }
};

Attrs Split(std::vector<Token> tokens, size_t from) {
  Attrs a;
  for (size_t i = from; i < tokens.size(); ++i) {
    // Positional values keep their order; of two attributes with one name the later wins.
    if (tokens[i].key.empty()) a.positional.push_back(tokens[i]);
    else a.named[tokens[i].key] = tokens[i];
  }
  return a;
}

// A block in progress (lines up to "end").
struct Block {
  // One struct serves the seven block statements, and kind tells EndBlock which of the fields to
  // use.
  std::string kind;
  std::uint16_t type = 0, id = 0;
  Attrs head;
  Item item;
  Cond headCond;
  std::vector<Cond> joined, plain;
  Bytes presetEntries;
  std::uint16_t presetCount = 0;
  std::vector<std::array<std::uint16_t, 3>> triples;
};

Cond CondOf(const Attrs& in, bool joined) {
  Attrs a = in;
  Cond c;
  c.first = U16(a.Pos(0, "condition first field"));
  c.op = U8(a.Pos(1, "operator"));
  c.ddmid = U16(a.Pos(2, "setting identifier"));
  c.operand = a.positional.size() > 3 ? ValueOf(a.positional[3]) : Value{};
  // Asked for on when lines alone, so join= on a cond or head line ends in CheckAllUsed as an
  // unknown attribute.
  if (joined) c.join = a.U8Or("join", 0);
  a.CheckAllUsed(4);
  return c;
}

Bytes CondListBytes(const std::vector<Cond>& conds, bool joined) {
  Bytes e, out;
  // Entries are encoded first because PutList writes their byte length ahead of them.
  for (const Cond& c : conds) PutCond(e, c, joined);
  PutList(out, static_cast<std::uint16_t>(conds.size()), e);
  return out;
}

void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Dimension attribute: a record id, or "WxL/WxL" (one pair: both pairs the
// same) that becomes a type-17 record of its own.
std::uint16_t DimRef(Model& m, Attrs& a, const std::string& k) {
  const Token* t = a.Get(k);
  if (!t) return 0;
  // Any x makes it a pair, so a record id has to be written in decimal here.
  if (t->text.find('x') == std::string::npos) return U16(*t);
  std::string s = t->text;
  size_t slash = s.find('/');
  // Without a slash npos makes substr take the whole text, and the pair is used twice: 210x297
  // gives 210, 297, 210, 297.
  auto p1 = Pair(s.substr(0, slash));
  auto p2 = slash == std::string::npos ? p1 : Pair(s.substr(slash + 1));
  // The counter starts at 0xF000 in the model and is shared with included files, so inline records
  // get distinct ids. Ids given by hand have to stay below that range, or one record replaces the
  // other.
  std::uint16_t id = m.nextDimId++;
  Record r{kRecDims, id, [p1, p2](std::uint32_t) {
             Bytes b;
             PutU16(b, p1.first);
             PutU16(b, p1.second);
             PutU16(b, p2.first);
             PutU16(b, p2.second);
             return b;
           }, {}};
  m.records[{kRecDims, id}] = r;
  return id;
}

// A tiny white BMP of w x h pixels, 1 bit per pixel (file header included).
Bytes SyntheticBmp(std::uint16_t w, std::uint16_t h) {
  // BMP rows are padded to 4 bytes: 8 pixels take 4 bytes and 33 pixels take 8.
  std::uint32_t stride = ((w + 31) / 32) * 4, pixels = stride * h;
  // File header, info header and two palette entries of 4 bytes. For 8 x 8 pixels that is 62 + 32
  // = 94 bytes.
  std::uint32_t offset = 14 + 40 + 8, total = offset + pixels;
  Bytes b;
  b.push_back('B');
  b.push_back('M');
  PutU32(b, total);
  PutU32(b, 0);
  PutU32(b, offset);
  PutU32(b, 40);
  PutU32(b, w);
  PutU32(b, h);
  PutU16(b, 1);
  PutU16(b, 1);
  PutU32(b, 0);
  PutU32(b, pixels);
  PutU32(b, 2835);
  PutU32(b, 2835);
  PutU32(b, 2);
  PutU32(b, 0);
  PutU32(b, 0);           // palette 0: black
  PutU32(b, 0x00FFFFFF);  // palette 1: white
  b.insert(b.end(), pixels, 0xFF);
  return b;
}

// One parser handles one file or one command-line statement. While block_ is set lines go to the
// block; otherwise they are statements. An included file gets a parser of its own on the same
// Model, so a block cannot reach across files.
class Parser {
 public:
  explicit Parser(Model& m) : m_(m) {}

  void Line(const std::string& line) {
    std::vector<Token> t = Lexer(line).All();
    if (t.empty()) return;
    if (t[0].kind != Token::Word) Fail("statement expected");
    const std::string& w = t[0].text;
    if (block_) {
      BlockLine(w, Split(t, 1));
      return;
    }
    Statement(w, t);
  }

  void Finish() {
    if (block_) Fail("block \"" + block_->kind + "\" is not closed with end");
  }

  // The parser opens no files itself: ParseFileInto clears this before a line and reads it after.
  std::string includeRequest;

 private:
  void Statement(const std::string& w, const std::vector<Token>& t) {
    Attrs a = Split(t, 1);
    if (w == "include") {
      includeRequest = StrOf(a.Pos(0, "file")).text;
      a.CheckAllUsed(1);
    } else if (w == "description" || w == "version" || w == "model" || w == "base") {
      std::string v = StrOf(a.Pos(0, "text")).text;
      // Text of exactly the field's width passes; longer text is refused, not cut.
      if (v.size() > (w == "version" ? kVersionWidth : kModelWidth)) Fail(w + " text too long");
      (w == "description" ? m_.description : w == "version" ? m_.version : w == "model" ? m_.modelName
                                                                                       : m_.baseName) = v;
      a.CheckAllUsed(1);
    } else if (w == "format") {
      // Just remembered here: records are encoded at write time, so this line may stand before or
      // after them.
      m_.format = static_cast<std::uint32_t>(Number(a.Pos(0, "format version").text, 0, UINT32_MAX));
      a.CheckAllUsed(1);
    } else if (w == "key") {
      KeyStatement(a);
    } else if (w == "drop") {
      // drop TYPE ID | drop TYPE all: removes records given earlier.
      std::uint16_t type = U16(a.Pos(0, "record type"));
      const Token& which = a.Pos(1, "record id or all");
      a.CheckAllUsed(2);
      if (which.text == "all") {
        for (auto it = m_.records.begin(); it != m_.records.end();)
          it = it->first.first == type ? m_.records.erase(it) : std::next(it);
        // Items are kept in a list of their own and not in records, so a drop has to clear both.
        if (type == kRecItem || type == kRecDeviceItem) std::erase_if(m_.items, [&](const Item& i) { return i.type == type; });
      } else {
        std::uint16_t id = U16(which);
        m_.records.erase({type, id});
        std::erase_if(m_.items, [&](const Item& i) { return i.type == type && i.ddmid == id; });
      }
    } else if (w == "item" || w == "constraint" || w == "preview" || w == "jobattr" || w == "conddata" ||
               w == "preset" || w == "triples") {
      block_ = std::make_unique<Block>();
      block_->kind = w;
      block_->head = a;
      // An item's head is read at once because option lines add to bl.item and may change its
      // default; other blocks read their head in EndBlock.
      if (w == "item") StartItem(*block_);
    } else {
      SingleRecord(w, a);
    }
  }

  void KeyStatement(Attrs& a) {
    // The number indexes kKeyTable below, which is why it is bounded by kKeyCount.
    int k = static_cast<int>(Number(a.Pos(0, "key number").text, 1, kKeyCount - 1));
    const KeyShape& s = kKeyTable[k];
    const Token& v = a.Pos(1, "key value");
    Bytes b;
    auto element = [&](const Token& e) {
      if (s.size == kVarSize) {
        PutStr(b, StrOf(e));
      } else {
        // The lower bound is the signed one and the upper the unsigned one: a 2-byte key takes
        // -32768 to 65535.
        long long lo = -(1LL << (8 * s.size - 1));
        Le(b, static_cast<unsigned long long>(Number(e.text, lo, (1LL << (8 * s.size)) - 1)), s.size);
      }
    };
    if (s.counted) {
      if (v.kind != Token::List) Fail("key " + std::to_string(k) + " takes a list [...]");
      PutU16(b, static_cast<std::uint32_t>(v.items.size()));
      for (const Token& e : v.items) element(e);
    } else {
      if (v.kind == Token::List) Fail("key " + std::to_string(k) + " takes one value");
      element(v);
    }
    m_.keys[k] = b;
    a.CheckAllUsed(2);
  }

  void StartItem(Block& bl) {
    Attrs& a = bl.head;
    Item& it = bl.item;
    it.ddmid = U16(a.Pos(0, "item DDMID"));
    it.name = StrOf(a.Pos(1, "item name"));
    // The DDMID alone decides the type, with both bounds included: 4096 and 4363 are ordinary
    // items.
    it.type = (it.ddmid >= 4097 && it.ddmid <= 4362) ? kRecDeviceItem : kRecItem;
    it.kind = a.U8Or("kind", 0);
    it.defaultPos = a.U16Or("default", 0);
    it.ref = a.U16Or("ref", 0);
    it.rules7 = a.ListOr("rules7");
    it.rules8 = a.ListOr("rules8");
    it.clist = a.U16Or("clist", 0);
    it.name2 = a.StrOr("name2");
    a.CheckAllUsed(2);
  }

  void BlockLine(const std::string& w, Attrs a) {
    Block& bl = *block_;
    if (w == "end") {
      a.CheckAllUsed(0);
      EndBlock();
      return;
    }
    if (bl.kind == "item" && w == "option") {
      Option o;
      o.name = StrOf(a.Pos(0, "option name"));
      o.value = a.positional.size() > 1 ? ValueOf(a.positional[1]) : Value{};
      if (const Token* t = a.Get("target")) {
        size_t c = t->text.find(':');
        if (c == std::string::npos) Fail("target=TYPE:ID expected");
        o.targetType = static_cast<std::uint16_t>(Number(t->text.substr(0, c), 0, 0xFFFF));
        o.targetId = static_cast<std::uint16_t>(Number(t->text.substr(c + 1), 0, 0xFFFF));
      }
      o.ref = a.U16Or("ref", 0);
      o.rules7 = a.ListOr("rules7");
      o.rules8 = a.ListOr("rules8");
      o.clist = a.U16Or("clist", 0);
      o.id = a.U16Or("id", 0);
      // Name and value are allowed; the word default makes a third and is looked for just there,
      // so an option without a value is written with none before it.
      size_t extra = 2;
      if (a.positional.size() > 2 && a.positional[2].text == "default") {
        // Positions start at 1 and this option is not in the list yet: with two stored it gets 3.
        // A later default replaces an earlier one and the head's default=.
        bl.item.defaultPos = static_cast<std::uint16_t>(bl.item.options.size() + 1);
        extra = 3;
      }
      a.CheckAllUsed(extra);
      bl.item.options.push_back(o);
    } else if (w == "when") {
      bl.joined.push_back(CondOf(a, true));
    } else if (w == "cond" && bl.kind == "constraint") {
      bl.plain.push_back(CondOf(a, false));
    } else if (w == "head" && bl.kind == "constraint") {
      bl.headCond = CondOf(a, false);
    } else if (w == "set" && bl.kind == "preset") {
      PutU16(bl.presetEntries, U16(a.Pos(0, "setting identifier")));
      PutValue(bl.presetEntries, ValueOf(a.Pos(1, "value")));
      ++bl.presetCount;
      a.CheckAllUsed(2);
    } else if (w == "map" && bl.kind == "triples") {
      bl.triples.push_back({U16(a.Pos(0, "value")), U16(a.Pos(1, "value")), U16(a.Pos(2, "value"))});
      a.CheckAllUsed(3);
    } else {
      Fail("\"" + w + "\" does not belong in a " + bl.kind + " block");
    }
  }

  void Put(std::uint16_t type, std::uint16_t id, std::function<Bytes(std::uint32_t)> encode,
           std::vector<std::uint16_t> dims = {}) {
    // A record with the same type and id is replaced, so a file can override what it included.
    m_.records[{type, id}] = Record{type, id, std::move(encode), std::move(dims)};
  }

  void EndBlock() {
    // Emptying block_ first makes the next line a statement again; bl keeps the data until this
    // function ends.
    std::unique_ptr<Block> bl = std::move(block_);
    Attrs& a = bl->head;
    if (bl->kind == "item") {
      // An item with this DDMID is replaced whole but in its old place, so an override does not
      // change the order of items.
      for (Item& old : m_.items)
        if (old.ddmid == bl->item.ddmid) {
          old = bl->item;
          return;
        }
      m_.items.push_back(bl->item);
      return;
    }
    Bytes joined = CondListBytes(bl->joined, true);
    if (bl->kind == "constraint") {
      std::uint16_t type = U16(a.Pos(0, "constraint type"));
      if (type != kRecConstraint7 && type != kRecConstraint8) Fail("constraint type is 7 or 8");
      std::uint16_t id = U16(a.Pos(1, "record id"));
      std::uint16_t flags = a.U16Or("flags", 0);
      Str text = a.StrOr("text");
      a.CheckAllUsed(2);
      Cond head = bl->headCond;
      Bytes plain = CondListBytes(bl->plain, false);
      // Captured by value because the block is gone when the record is encoded. This holds for the
      // closures below too.
      Put(type, id, [=](std::uint32_t) {
        Bytes b;
        PutCond(b, head, false);
        PutU16(b, flags);
        PutStr(b, text);
        Append(b, joined);
        Append(b, plain);
        return b;
      });
    } else if (bl->kind == "preview") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      std::uint16_t x = a.U16Or("x", 0), y = a.U16Or("y", 0), bmp = a.U16Or("bitmap", 0);
      a.CheckAllUsed(1);
      Put(kRecPreview, id, [=](std::uint32_t) {
        Bytes b = joined;
        PutU16(b, x);
        PutU16(b, y);
        PutU16(b, bmp);
        return b;
      });
    } else if (bl->kind == "jobattr") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      std::uint16_t ddmid = a.U16Or("ddmid", 0), value = a.U16Or("value", 0);
      Str keyword = a.StrOr("keyword"), text = a.StrOr("text");
      a.CheckAllUsed(1);
      Put(kRecJobAttr, id, [=](std::uint32_t format) {
        Bytes b;
        PutU16(b, ddmid);
        Append(b, joined);
        PutStr(b, keyword);
        PutStr(b, text);
        // The gated field sits at the end, so an older format simply gets a shorter record.
        if (format >= kGate1280) PutU16(b, value);
        return b;
      });
    } else if (bl->kind == "conddata") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      std::uint8_t b1 = a.U8Or("b1", 0), b2 = a.U8Or("b2", 0);
      const Token* d = a.Get("data");
      Bytes data = d ? Hex(d->text) : Bytes{};
      a.CheckAllUsed(1);
      Put(kRecCondData, id, [=](std::uint32_t) {
        Bytes b = joined;
        PutU8(b, b1);
        PutU8(b, b2);
        PutU16(b, static_cast<std::uint32_t>(data.size()));
        Append(b, data);
        return b;
      });
    } else if (bl->kind == "preset") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      Str name = StrOf(a.Pos(1, "preset name"));
      a.CheckAllUsed(2);
      Bytes entries = bl->presetEntries;
      std::uint16_t count = bl->presetCount;
      Put(kRecPreset, id, [=](std::uint32_t) {
        Bytes b;
        PutStr(b, name);
        PutList(b, count, entries);
        return b;
      });
    } else if (bl->kind == "triples") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      a.CheckAllUsed(1);
      auto triples = bl->triples;
      Put(kRecTriples, id, [=](std::uint32_t) {
        Bytes b = joined, e;
        for (auto& t : triples)
          for (auto v : t) PutU16(e, v);
        // The count is of triples, not numbers: two map lines give count 2 and 12 bytes of
        // entries.
        PutList(b, static_cast<std::uint16_t>(triples.size()), e);
        return b;
      });
    }
  }

  // Each branch reads its attributes, calls CheckAllUsed and then stores the record with Put. A
  // new attribute has to be read before the check. Fields go out in a fixed order without names,
  // so that order is the record's layout.
  void SingleRecord(const std::string& w, Attrs& a) {
    if (w == "tray" || w == "source") {
      std::uint16_t type = w == "tray" ? kRecTray : kRecSource;
      std::uint16_t id = U16(a.Pos(0, "tray code"));
      Str name = StrOf(a.Pos(1, "tray name"));
      std::uint16_t dims = DimRef(m_, a, "dims"), value = a.U16Or("value", 0);
      auto papers = a.ListOr("papers"), states = a.ListOr("states");
      std::uint8_t byteValue = a.U8Or("byte", 0);
      Str name2 = a.StrOr("name2");
      a.CheckAllUsed(2);
      Put(type, id, [=](std::uint32_t format) {
        Bytes b;
        PutStr(b, name);
        PutU16(b, dims);
        PutU16(b, value);
        PutIdList(b, papers);
        PutIdList(b, states);
        if (format >= kGate512) PutU8(b, byteValue);
        if (format >= kGate1024) PutStr(b, name2);
        return b;
      }, {dims});
    } else if (w == "paper") {
      std::uint16_t id = U16(a.Pos(0, "paper code"));
      Str name = StrOf(a.Pos(1, "paper name"));
      // Each call may add a dimension record to the model and gives 0 when the attribute is
      // absent; the ids also go to Put as dimRefs to be checked at write.
      std::uint16_t size = DimRef(m_, a, "size"), area = DimRef(m_, a, "area");
      std::uint16_t margins = DimRef(m_, a, "margins"), extra = DimRef(m_, a, "extra");
      std::uint8_t byteValue = a.U8Or("byte", 0), byte2 = a.U8Or("byte2", 0);
      std::uint16_t v1 = a.U16Or("v1", 0), v2 = a.U16Or("v2", 0), last = a.U16Or("last", 0);
      a.CheckAllUsed(2);
      Put(kRecPaper, id, [=](std::uint32_t format) {
        Bytes b;
        PutStr(b, name);
        PutU8(b, byteValue);
        PutU16(b, size);
        PutU16(b, area);
        PutU16(b, margins);
        PutU16(b, v1);
        PutU16(b, v2);
        // The gates add fields in order, so last comes behind byte2 and extra.
        if (format >= kGate512) {
          PutU8(b, byte2);
          PutU16(b, extra);
        }
        if (format >= kGate1280) PutU16(b, last);
        return b;
      }, {size, area, margins, extra});
    } else if (w == "dims") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      auto p1 = Pair(a.Pos(1, "first pair").text), p2 = Pair(a.Pos(2, "second pair").text);
      a.CheckAllUsed(3);
      Put(kRecDims, id, [=](std::uint32_t) {
        Bytes b;
        PutU16(b, p1.first);
        PutU16(b, p1.second);
        PutU16(b, p2.first);
        PutU16(b, p2.second);
        return b;
      });
    } else if (w == "font") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      Str name = StrOf(a.Pos(1, "font name"));
      Str name2 = a.StrOr("name2");
      std::vector<Str> aliases, names2;
      if (const Token* t = a.Get("aliases"))
        for (const Token& e : t->items) aliases.push_back(StrOf(e));
      if (const Token* t = a.Get("names2"))
        for (const Token& e : t->items) names2.push_back(StrOf(e));
      const Token* d = a.Get("data");
      Bytes data = d ? Hex(d->text) : Bytes{};
      std::uint16_t value = a.U16Or("value", 0);
      std::vector<Value> entries;
      if (const Token* t = a.Get("entries"))
        for (const Token& e : t->items) entries.push_back(ValueOf(e));
      a.CheckAllUsed(2);
      Put(kRecFont, id, [=](std::uint32_t format) {
        Bytes b;
        PutStr(b, name);
        PutStr(b, name2);
        // Unlike PutStr, these lists put all the lengths together: count, every length, then the
        // bytes end to end.
        for (const auto* list : {&aliases, &names2}) {
          PutU16(b, static_cast<std::uint32_t>(list->size()));
          for (const Str& s : *list) PutU16(b, static_cast<std::uint32_t>(StoredBytes(s).size()));
          for (const Str& s : *list) Append(b, StoredBytes(s));
        }
        PutU16(b, 0);  // skipped block
        PutU32(b, static_cast<std::uint32_t>(data.size()));
        Append(b, data);
        PutU16(b, value);
        if (format >= kGate1024) {
          PutU16(b, static_cast<std::uint32_t>(entries.size()));
          for (const Value& v : entries) PutValue(b, v);
        }
        return b;
      });
    } else if (w == "bitmap") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      std::uint8_t format = a.U8Or("format", 1);
      std::uint16_t width = a.U16Or("width", 8), height = a.U16Or("height", 8);
      a.CheckAllUsed(1);
      Bytes bmp = SyntheticBmp(width, height);
      Put(kRecBitmap, id, [=](std::uint32_t) {
        Bytes b;
        PutU8(b, format);
        PutU16(b, width);
        PutU16(b, height);
        PutU16(b, 0);  // skipped block
        PutU32(b, static_cast<std::uint32_t>(bmp.size()));
        Append(b, bmp);
        return b;
      });
    } else if (w == "clist") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      const Token* d = a.Get("data");
      Bytes data = d ? Hex(d->text) : Bytes{};
      a.CheckAllUsed(1);
      Put(kRecConstraintList, id, [=](std::uint32_t) {
        Bytes b;
        PutU16(b, static_cast<std::uint32_t>(data.size()));
        Append(b, data);
        return b;
      });
    } else if (w == "flag") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      Str name = StrOf(a.Pos(1, "name"));
      std::uint8_t flag = a.U8Or("flag", 0);
      Str name2 = a.StrOr("name2");
      a.CheckAllUsed(2);
      Put(kRecFlag, id, [=](std::uint32_t format) {
        Bytes b;
        PutStr(b, name);
        PutU8(b, flag);
        if (format >= kGate1024) PutStr(b, name2);
        return b;
      });
    } else if (w == "datablock") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      std::uint16_t value = a.U16Or("value", 0);
      std::uint8_t type = a.U8Or("type", kValWord);
      std::uint16_t size = a.U16Or("size", 2);
      auto elements = a.ListOr("elements");
      a.CheckAllUsed(1);
      if (size == 0 || size > 4) Fail("datablock element size is 1-4");
      Put(kRecDataBlock, id, [=](std::uint32_t) {
        Bytes b;
        PutU16(b, value);
        PutU8(b, type);
        PutU16(b, size);
        PutU32(b, 0);
        PutU16(b, static_cast<std::uint32_t>(elements.size()));
        // Elements come in as 16-bit numbers: at size 4, 258 goes out as 02 01 00 00.
        for (auto e : elements) Le(b, e, size);
        return b;
      });
    } else if (w == "devconfig") {
      std::uint16_t id = U16(a.Pos(0, "record id"));
      std::uint16_t setting = a.U16Or("setting", 0), v2 = a.U16Or("v2", 0), v7 = a.U16Or("v7", 0);
      std::uint8_t type = a.U8Or("type", 0), kind = a.U8Or("kind", 0);
      std::uint16_t size = a.U16Or("size", 0), flags = a.U16Or("flags", 0);
      std::vector<Str> texts;
      if (const Token* t = a.Get("texts"))
        for (const Token& e : t->items) texts.push_back(StrOf(e));
      std::vector<Value> entries;
      if (const Token* t = a.Get("entries"))
        for (const Token& e : t->items) entries.push_back(ValueOf(e));
      a.CheckAllUsed(1);
      Put(kRecDevConfig, id, [=](std::uint32_t) {
        Bytes b, e1, e2;
        PutU16(b, setting);
        PutU16(b, v2);
        PutU8(b, type);
        PutU16(b, size);
        PutU8(b, kind);
        PutU16(b, flags);
        PutU16(b, v7);
        for (const Str& s : texts) PutStr(e1, s);
        PutList(b, static_cast<std::uint16_t>(texts.size()), e1);
        for (const Value& v : entries) PutValue(e2, v);
        PutList(b, static_cast<std::uint16_t>(entries.size()), e2);
        return b;
      });
    } else {
      Fail("unknown statement " + w);
    }
  }

  Model& m_;
  std::unique_ptr<Block> block_;
};

bool ParseFileInto(const std::string& path, Model& model, std::string& error, int depth) {
  // The first file has depth 0, so eight levels of includes are allowed. This also stops a file
  // that includes itself.
  if (depth > 8) {
    error = path + ": includes nested too deeply";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  Parser p(model);
  std::string line;
  int n = 0;
  try {
    while (std::getline(in, line)) {
      ++n;
      p.includeRequest.clear();
      p.Line(line);
      if (!p.includeRequest.empty()) {
        // Includes are relative to the including file: models/a.txt gives models/. Without a slash
        // npos + 1 is 0 and dir is empty.
        std::string dir = path.substr(0, path.find_last_of('/') + 1);
        // The included file is read to its end before the next line here, so later lines override
        // it. On failure error already names the inner file.
        if (!ParseFileInto(dir + p.includeRequest, model, error, depth + 1)) return false;
      }
    }
    p.Finish();
  } catch (const Failure& f) {
    error = path + ":" + std::to_string(n) + ": " + f.what;
    return false;
  }
  return true;
}

}  // namespace

bool ParseFile(const std::string& path, Model& model, std::string& error) {
  return ParseFileInto(path, model, error, 0);
}

// Finish runs right after the line, so a statement that opens a block is refused here. On an error
// the model keeps changes made before it.
bool ParseLine(const std::string& line, Model& model, std::string& error) {
  Parser p(model);
  try {
    p.Line(line);
    p.Finish();
  } catch (const Failure& f) {
    error = line + ": " + f.what;
    return false;
  }
  return true;
}

}  // namespace dddbuild

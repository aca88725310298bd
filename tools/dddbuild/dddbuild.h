// dddbuild: compiles a model source (line-oriented text, see
// data/models/FORMAT.md) into a device-description database file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dddbuild {

using Bytes = std::vector<std::uint8_t>;

// A stored string: plain text, or a resource reference with a fallback text.
struct Str {
  std::string text;
  bool isRes = false;
  std::uint16_t module = 0, id = 0;
};

struct Value {       // typed value
  std::uint8_t type = 0;  // 0: no value (length 0)
  Bytes raw;              // value bytes for every type but text
  Str text;               // type 6
};

struct Cond {
  std::uint16_t first = 0;
  std::uint8_t op = 0;
  std::uint16_t ddmid = 0;
  Value operand;
  std::uint8_t join = 0;
};

struct Record {
  std::uint16_t type = 0, id = 0;
  // Fields after the u32 and the id, for the model's final format version
  // (fields gated by the format appear only from their version on).
  std::function<Bytes(std::uint32_t format)> encode;
  std::vector<std::uint16_t> dimRefs;  // type-17 ids the record names (checked at write)
};

struct Option {
  std::uint16_t id = 0;  // 0: numbered at write time
  Str name;
  std::uint16_t targetType = 0, targetId = 0, ref = 0, clist = 0;
  std::vector<std::uint16_t> rules7, rules8;
  Value value;
};

struct Item {
  std::uint16_t type = 4, ddmid = 0;
  Str name, name2;
  std::uint8_t kind = 0;
  std::uint16_t defaultPos = 0, ref = 0, clist = 0;
  std::vector<std::uint16_t> rules7, rules8;
  std::vector<Option> options;
};

struct Model {
  std::string description, version = "dddbuild:1.0.0", modelName, baseName;
  std::uint32_t format = 5632;
  std::map<int, Bytes> keys;  // key number -> encoded key bytes (count/lengths included)
  std::vector<Item> items;    // in source order, later ones replace earlier ones
  std::map<std::pair<std::uint16_t, std::uint16_t>, Record> records;  // (type, id)
  std::uint16_t nextDimId = 0xF000;  // ids of dimension records written inline
};

// Parses a source file (and what it includes) into model. Returns false with
// a message "file:line: what" in error.
bool ParseFile(const std::string& path, Model& model, std::string& error);
// Parses one statement line; used by ParseFile and by command-line overrides.
bool ParseLine(const std::string& line, Model& model, std::string& error);

// Lays out the database file. false with a message on a model error (a key
// missing, an option target or dimension reference that names no record).
bool WriteDatabase(const Model& model, Bytes& out, std::string& error);

// Encodings shared by the parser and the writer.
void PutU8(Bytes& b, std::uint32_t v);
void PutU16(Bytes& b, std::uint32_t v);
void PutU32(Bytes& b, std::uint32_t v);
void PutStr(Bytes& b, const Str& s);       // u16 length + stored bytes
Bytes StoredBytes(const Str& s);           // stored bytes without the length
void PutValue(Bytes& b, const Value& v);   // byte type, u16 length, value
void PutCond(Bytes& b, const Cond& c, bool joined);
void PutIdList(Bytes& b, const std::vector<std::uint16_t>& ids);
// List: u32 byte length, u16 count, entries.
void PutList(Bytes& b, std::uint16_t count, const Bytes& entries);

}  // namespace dddbuild

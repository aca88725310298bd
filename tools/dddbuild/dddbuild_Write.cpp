/*
 * Turns a parsed model into the bytes of a database file. Small append helpers write little-endian
 * numbers, inverted strings, values and length-prefixed lists, and WriteDatabase builds on them.
 * It flattens items and options into the same maps that hold the source's own records, checks the
 * references between them, then lays out header, keys, directory, per-type indexes and record
 * bodies. Offsets not yet known are written as zero and patched once their target's position is
 * reached.
 */
#include <set>

#include "dddbuild.h"
#include "driver/common/ddd_Format.h"

namespace dddbuild {

using namespace ddd_fmt;

void PutU8(Bytes& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
// Low byte first: 0x1234 is stored as 34 12, since PutU8 keeps only the low eight bits.
void PutU16(Bytes& b, std::uint32_t v) {
  PutU8(b, v);
  PutU8(b, v >> 8);
}
void PutU32(Bytes& b, std::uint32_t v) {
  PutU16(b, v);
  PutU16(b, v >> 16);
}

// Characters are stored as their bitwise complement, so 'A' (0x41) becomes 0xBE. A resource string
// carries its module and id even when its text is empty; only a plain empty string yields no
// bytes.
Bytes StoredBytes(const Str& s) {
  Bytes out;
  if (!s.isRes && s.text.empty()) return out;  // no text
  for (char c : s.text) out.push_back(static_cast<std::uint8_t>(~static_cast<std::uint8_t>(c)));
  out.push_back(0xFF);  // the inverted terminator
  if (s.isRes) {
    PutU16(out, s.module);
    PutU16(out, s.id);
    out.push_back(0);
  }
  return out;
}

// The count includes the terminator: a plain "A" gives 02 00 BE FF.
void PutStr(Bytes& b, const Str& s) {
  Bytes stored = StoredBytes(s);
  PutU16(b, static_cast<std::uint32_t>(stored.size()));
  b.insert(b.end(), stored.begin(), stored.end());
}

// Whatever the type, a 16-bit length follows the type byte; for text it is the one PutStr writes.
void PutValue(Bytes& b, const Value& v) {
  PutU8(b, v.type);
  if (v.type == 0) {
    PutU16(b, 0);
    return;
  }
  if (v.type == kValText) {
    PutStr(b, v.text);
    return;
  }
  PutU16(b, static_cast<std::uint32_t>(v.raw.size()));
  b.insert(b.end(), v.raw.begin(), v.raw.end());
}

void PutCond(Bytes& b, const Cond& c, bool joined) {
  PutU16(b, c.first);
  PutU8(b, c.op);
  PutU16(b, c.ddmid);
  PutValue(b, c.operand);
  if (joined) PutU8(b, c.join);
}

void PutList(Bytes& b, std::uint16_t count, const Bytes& entries) {
  // The length covers the 16-bit count as well as the entries, hence the 2: ids 5 and 6 give 06 00
  // 00 00, 02 00, 05 00 06 00.
  PutU32(b, static_cast<std::uint32_t>(entries.size() + 2));
  PutU16(b, count);
  b.insert(b.end(), entries.begin(), entries.end());
}

void PutIdList(Bytes& b, const std::vector<std::uint16_t>& ids) {
  Bytes e;
  for (auto id : ids) PutU16(e, id);
  PutList(b, static_cast<std::uint16_t>(ids.size()), e);
}

namespace {

void SetU32At(Bytes& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Longer text is cut at width without a terminator; shorter text relies on the buffer already
// being zeroed for its padding.
void PutFixedText(Bytes& b, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < text.size() && i < width; ++i) b[at + i] = static_cast<std::uint8_t>(text[i]);
}

}  // namespace

// On false, error holds the reason and out may contain a partly built file.
bool WriteDatabase(const Model& model, Bytes& out, std::string& error) {
  std::map<std::pair<std::uint16_t, std::uint16_t>, Bytes> bodies;
  std::map<std::pair<std::uint16_t, std::uint16_t>, Record> records;
  for (auto& [key, r] : model.records) {
    records[key] = r;
    bodies[key] = r.encode(model.format);
  }

  // Items and their options become records of types 3/4 and 13/14; option
  // ids are numbered per option type, keeping ids given in the source.
  std::map<std::uint16_t, const Item*> items;
  // Keyed by ddmid, so a later item with the same ddmid replaces an earlier one, and the ascending
  // order decides which options are numbered first.
  for (const Item& item : model.items) items[item.ddmid] = &item;
  // Given ids are collected from all items before any are assigned, so an automatic id cannot take
  // one that a later item states.
  std::map<std::uint16_t, std::set<std::uint16_t>> usedOptionIds;
  for (auto& [ddmid, item] : items)
    for (const Option& o : item->options)
      if (o.id) usedOptionIds[item->type == kRecDeviceItem ? kRecDeviceOption : kRecOption].insert(o.id);
  std::map<std::uint16_t, std::uint16_t> nextOptionId;
  for (auto& [ddmid, item] : items) {
    std::uint16_t optionType = item->type == kRecDeviceItem ? kRecDeviceOption : kRecOption;
    std::vector<std::uint16_t> optionIds;
    for (const Option& o : item->options) {
      std::uint16_t id = o.id;
      if (!id) {
        std::uint16_t& next = nextOptionId[optionType];
        // With 1 and 3 given in the source, the unnumbered options get 2, 4, 5 and so on.
        do ++next;
        while (usedOptionIds[optionType].count(next));
        id = next;
        usedOptionIds[optionType].insert(id);
      }
      optionIds.push_back(id);
      Bytes body;
      PutStr(body, o.name);
      PutU16(body, o.targetType);
      PutU16(body, o.targetId);
      PutU16(body, o.ref);
      PutIdList(body, o.rules7);
      PutIdList(body, o.rules8);
      PutValue(body, o.value);
      PutU16(body, o.clist);
      // Also catches a clash with a record the source defines directly under the option type.
      if (records.count({optionType, id})) {
        error = "option id " + std::to_string(id) + " of item " + std::to_string(ddmid) + " is used twice";
        return false;
      }
      records[{optionType, id}] = Record{optionType, id, {}, {}};
      bodies[{optionType, id}] = body;
    }
    Bytes body;
    PutStr(body, item->name);
    PutU8(body, item->kind);
    PutU16(body, item->defaultPos);
    PutU16(body, item->ref);
    PutIdList(body, optionIds);
    PutIdList(body, item->rules7);
    PutIdList(body, item->rules8);
    PutU16(body, item->clist);
    if (model.format >= kGate1024) PutStr(body, item->name2);
    // Registered before the target check below, so an option may point to an item that comes
    // later.
    records[{item->type, ddmid}] = Record{item->type, ddmid, {}, {}};
    bodies[{item->type, ddmid}] = body;
  }

  // Paper targets of options must name records that exist.
  for (auto& [ddmid, item] : items)
    for (const Option& o : item->options)
      if (o.targetType && !records.count({o.targetType, o.targetId})) {
        error = "item " + std::to_string(ddmid) + ": option target " + std::to_string(o.targetType) + ":" +
                std::to_string(o.targetId) + " names no record";
        return false;
      }

  // Header.
  out.assign(kHeaderSize, 0);
  PutFixedText(out, kDescOffset, model.description, kDescWidth);
  PutFixedText(out, kVersionOffset, model.version, kVersionWidth);
  // The format number is stored high byte first, unlike the other numbers: 5631 (0x15FF) becomes
  // 00 00 15 FF.
  for (int i = 0; i < 4; ++i) out[kFormatOffset + i] = static_cast<std::uint8_t>(model.format >> (24 - 8 * i));
  PutFixedText(out, kModelOffset, model.modelName, kModelWidth);
  PutFixedText(out, kBaseOffset, model.baseName, kBaseWidth);

  // Keys 1-39 after key 0.
  Bytes keys;
  for (int k = 1; k < kKeyCount; ++k) {
    auto it = model.keys.find(k);
    if (it == model.keys.end()) {
      error = "key " + std::to_string(k) + " is missing (every key 1-39 must be given)";
      return false;
    }
    keys.insert(keys.end(), it->second.begin(), it->second.end());
  }
  PutU32(out, static_cast<std::uint32_t>(keys.size()));
  out.insert(out.end(), keys.begin(), keys.end());

  // Directory head, directory, indexes, then the record bodies.
  out.insert(out.end(), kDirHeadSize, 0);
  size_t dirAt = out.size();
  out.insert(out.end(), kDirEntries * kDirEntrySize, 0);
  std::map<std::uint16_t, std::vector<const Record*>> byType;
  for (auto& [key, r] : records) {
    // The loops below visit only the types in kDirOrder, so without this check such a record would
    // be silently left out.
    if (DirSlotOf(r.type) < 0) {
      error = "record type " + std::to_string(r.type) + " has no directory entry";
      return false;
    }
    byType[r.type].push_back(&r);
  }
  // Dimension references must name type-17 records.
  for (auto& [key, r] : model.records)
    for (std::uint16_t ref : r.dimRefs)
      if (ref && !records.count({kRecDims, ref})) {
        error = "record " + std::to_string(r.type) + ":" + std::to_string(r.id) + ": dimension reference " +
                std::to_string(ref) + " names no record";
        return false;
      }
  std::map<const Record*, size_t> entryAt;
  for (std::uint32_t slot = 0; slot < kDirEntries; ++slot) {
    std::uint16_t type = kDirOrder[slot];
    // Each directory slot holds its index's offset from the start of the file, at byte 3. A type
    // without records still gets an index, with count 0.
    SetU32At(out, dirAt + slot * kDirEntrySize + 3, static_cast<std::uint32_t>(out.size()));
    const auto& list = byType[type];
    PutU32(out, 0);
    PutU16(out, static_cast<std::uint32_t>(list.size()));
    for (const Record* r : list) {
      // Remembers where the entry starts; its offset field follows one byte of image model and two
      // of id, hence the + 3 when it is patched.
      entryAt[r] = out.size();
      PutU8(out, kImageModel);
      PutU16(out, r->id);
      PutU32(out, 0);  // offset, set below
    }
  }
  for (std::uint32_t slot = 0; slot < kDirEntries; ++slot) {
    for (const Record* r : byType[kDirOrder[slot]]) {
      // Bodies start only after the last index, so their offsets are first known here. The offset
      // points to the zero word and id in front of the body.
      SetU32At(out, entryAt[r] + 3, static_cast<std::uint32_t>(out.size()));
      PutU32(out, 0);
      PutU16(out, r->id);
      const Bytes& body = bodies[{r->type, r->id}];
      out.insert(out.end(), body.begin(), body.end());
    }
  }
  return true;
}

}  // namespace dddbuild

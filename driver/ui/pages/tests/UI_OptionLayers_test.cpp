// The device-option picture's record conditions: groups, alternatives,
// conditions that do not count, value types, as a table of condition lists
// worked out by hand from the connector rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver/ui/pages/UI_OptionLayers.h"

namespace {

// One stored setting for the reader below: a value type with its number, or with a text when text
// is not null.
struct Value {
  WORD type;
  DWORD number;
  const char16_t* text;
};

const std::map<WORD, Value>& Settings() {
  static const std::map<WORD, Value> s = {
      {4097, {8, 1, nullptr}}, {4098, {8, 2, nullptr}}, {4114, {8, 1, nullptr}},
      {100, {1, 5, nullptr}},  {101, {3, 0x10005, nullptr}}, {200, {6, 0, u"A4"}}, {300, {9, 0, nullptr}},
  };
  return s;
}

// Answers from the map. FALSE for an id missing there, such as 999, is what Applies reports as -1.
// A text goes into the slot as its address, which stays valid because the map is static and its
// texts are literals.
BOOL Read(void*, WORD id, WORD* type, ULONGLONG* slot) {
  auto it = Settings().find(id);
  if (it == Settings().end()) return FALSE;
  *type = it->second.type;
  *slot = it->second.text ? reinterpret_cast<uintptr_t>(it->second.text) : it->second.number;
  return TRUE;
}

// A condition on a number: (setting, comparison, value, connector).
struct Cond {
  WORD id;
  BYTE op;
  DWORD value;
  BYTE join;
  const char16_t* text = nullptr;
};

INT Applies(const std::vector<Cond>& conds, INT control = 1187, DWORD feature = 0) {
  // Both vectors get their full size at once: the operands point into numbers, and growing it
  // later could leave them pointing at freed memory.
  std::vector<DddCondition> items(conds.size());
  std::vector<DWORD> numbers(conds.size());
  for (size_t i = 0; i < conds.size(); ++i) {
    numbers[i] = conds[i].value;
    DddCondition& c = items[i];
    c.first = 1, c.op = conds[i].op, c.ddmid = conds[i].id, c.join = conds[i].join;
    if (conds[i].text) {
      // The size is in bytes without the terminator, so A4 gives 2 x 2 = 4.
      c.operand = DddTypedValue{1, WORD(std::char_traits<char16_t>::length(conds[i].text) * 2), conds[i].text, 0};
    } else {
      c.operand = DddTypedValue{1, 4, &numbers[i], 0};
    }
  }
  DddCondList list{WORD(items.size()), items.data()};
  return UI_LayerRecordApplies(&list, control, feature, Read, nullptr);
}

TEST(OptionLayerConditions, GroupsAndAlternatives) {
  // Connector 3 closes a group and 2 joins an alternative. Take the row where a failure skips its
  // group: 4097 is 1 and not 9, so the test of 4098 is passed over although it would hold, and the
  // group ended by its connector 3 fails; 100 equals 5 in the next group, so the list applies. A
  // setting of type 3 is cut to 16 bits, which makes 0x10005 equal to 5.
  struct Case {
    const char* what;
    std::vector<Cond> conds;
    INT applies;
  } cases[] = {
      {"no conditions", {}, 1},
      {"equal", {{4097, 0, 1, 0}}, 1},
      {"not equal", {{4097, 0, 2, 0}}, 0},
      {"comparison 2 holds when they differ", {{4097, 2, 2, 0}}, 1},
      {"a group holds whole", {{4097, 0, 1, 0}, {4098, 0, 2, 3}}, 1},
      {"a group with one failing member", {{4097, 0, 1, 0}, {4098, 0, 3, 3}}, 0},
      {"the second group holds", {{4097, 0, 9, 3}, {4098, 0, 2, 4}}, 1},
      {"an alternative holds", {{4097, 0, 9, 2}, {4098, 0, 2, 3}}, 1},
      {"no alternative holds", {{4097, 0, 9, 2}, {4098, 0, 9, 3}}, 0},
      {"a failure skips the rest of its group",
       {{4097, 0, 9, 0}, {4098, 0, 2, 3}, {100, 0, 5, 0}}, 1},
      {"without a group end the last condition decides", {{4097, 0, 1, 0}, {4098, 0, 9, 0}}, 0},
      {"without a group end evaluation goes on", {{4097, 0, 9, 0}, {4098, 0, 2, 0}}, 1},
      {"16-bit values compare in 16 bits", {{101, 0, 5, 0}}, 1},
      {"a text to its end", {{200, 0, 0, 0, u"A4"}}, 1},
      {"a longer text", {{200, 0, 0, 0, u"A4X"}}, 0},
      {"a shorter text", {{200, 0, 0, 0, u"A"}}, 0},
      {"another type never holds", {{300, 2, 1, 0}}, 0},
      {"an unreadable setting", {{4097, 0, 1, 2}, {999, 0, 1, 0}}, 1},  // skipped: the run held first
      {"an unreadable setting is read", {{999, 0, 1, 0}}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.applies, Applies(c.conds)) << c.what;
}

TEST(OptionLayerConditions, ConditionsThatDoNotCountDoNotHold) {
  EXPECT_EQ(0, Applies({{100, 0, 5, 0}}, 1310)) << "1310 counts device settings only";
  EXPECT_EQ(1, Applies({{4097, 0, 1, 0}}, 1310));
  EXPECT_EQ(1, Applies({{4114, 0, 1, 0}}, 1187));
  // 4114 still reads as 1 here; the feature bit alone stops the condition from counting, and a
  // condition that does not count is taken as failed.
  EXPECT_EQ(0, Applies({{4114, 0, 1, 0}}, 1187, 0x100000));
  EXPECT_EQ(1, Applies({{4114, 0, 1, 2}, {4097, 0, 1, 0}}, 1187, 0x100000)) << "its alternative still may";
  EXPECT_TRUE(UI_LayerConditionCounts(1310, 0, 5123));
  EXPECT_FALSE(UI_LayerConditionCounts(1310, 0, 4363));
}

}  // namespace

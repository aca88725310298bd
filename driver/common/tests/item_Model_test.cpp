// The item table, the typed-value functions, user paper names and the
// finishing-position derivations.
#include "driver/common/item_Model.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/common/item_OptionList.h"
#include "platform/winmem.h"

namespace {

// Walks all twelve groups and checks each against its expected row, then the totals. Adding or
// removing an item means changing the count of its row and the total of 652, and the 94 as well if
// the item has a descriptor.
TEST(ItemTable, GroupsHoldTheFieldTableLessTheNonItems) {
  struct Row {
    INT groupId;
    DDMID first, last;
    WORD count, kind;
  };
  // The identifiers in a group may have gaps, so the count can be smaller than the span. Group 4
  // runs from 1 to 25 but holds 23 items, because 20 and 21 are not items.
  const Row rows[] = {{5, 257, 303, 45, 0},   {6, 304, 351, 34, 0},     {7, 352, 399, 36, 0},
                      {8, 400, 447, 27, 0},   {9, 448, 465, 18, 0},     {10, 1281, 1376, 95, 0},
                      {11, 1793, 1862, 70, 1}, {0, 4097, 4362, 74, 2},  {1, 4609, 4640, 32, 2},
                      {2, 5121, 5200, 71, 2}, {3, 5633, 8212, 127, 2}, {4, 1, 25, 23, 0}};
  INT total = 0, described = 0;
  for (const Row& r : rows) {
    const ItemEntry* items = nullptr;
    // 9 is a kind that no row expects, so a call that fails to write the output cannot pass by
    // accident.
    WORD count = 0, kind = 9;
    ASSERT_TRUE(item_GetGroup(r.groupId, &items, &count, &kind)) << r.groupId;
    EXPECT_EQ(r.count, count) << r.groupId;
    EXPECT_EQ(r.kind, kind) << r.groupId;
    for (WORD k = 0; k < count; ++k) {
      EXPECT_GE(items[k].id, r.first);
      EXPECT_LE(items[k].id, r.last);
      // Strictly rising identifiers also rule out duplicates within a group.
      if (k) { EXPECT_LT(items[k - 1].id, items[k].id); }
      // The addresses are compared, not the contents: the lookup must return the very entry of the
      // group table and no copy.
      EXPECT_EQ(&items[k], item_FindDescriptor(items[k].id));
      if (items[k].descriptor) ++described;
    }
    total += count;
  }
  EXPECT_EQ(652, total);
  EXPECT_EQ(94, described);
  // 12 is the first number past the groups above. The outputs may be null, at least when the group
  // is not found.
  EXPECT_FALSE(item_GetGroup(12, nullptr, nullptr, nullptr));
  // Fields that are no items, and identifiers without a field.
  for (DDMID id : {20, 21, 304, 309, 310, 315, 329, 362, 372, 442, 1295, 5633, 5654, 6190, 6219, 0, 26, 9999})
    EXPECT_EQ(nullptr, item_FindDescriptor(id)) << id;
  EXPECT_EQ(nullptr, item_FindDescriptor(8)->descriptor);  // paper size: all from the database
  EXPECT_NE(nullptr, item_FindDescriptor(5948)->descriptor);
}

TEST(ItemTable, FieldTableRowsForTheFavouritesExport) {
  WORD kind = 9;
  ASSERT_TRUE(item_GetGroupStorageKind(6, &kind));
  EXPECT_EQ(1, kind);
  ASSERT_TRUE(item_GetGroupStorageKind(11, &kind));
  EXPECT_EQ(0, kind);
  EXPECT_FALSE(item_GetGroupStorageKind(12, &kind));
  EXPECT_FALSE(item_GetGroupStorageKind(-1, &kind));
  // The group numbers of these functions are not those of item_GetGroup. Here 11 begins with
  // identifier 1, while item_GetGroup knows that identifier under group 4 and uses 11 for 1793 to
  // 1862.
  EXPECT_EQ(1, item_GetGroupItemId(11, 0));
  EXPECT_EQ(20, item_GetGroupItemId(11, 19));  // fields, not only items
  // An index past the end returns 0, which ends the walk since no field has that identifier. The
  // result is 25 where the item table counts 23, because 20 and 21 are included here.
  INT k = 0;
  while (item_GetGroupItemId(11, k)) ++k;
  EXPECT_EQ(25, k);
  EXPECT_EQ(0, item_GetGroupItemId(12, 0));
}

// The same bits compare differently by type. 0xFFFF against 1 gives 1 as a WORD (65535) but -1 as
// a SHORT (-1). As bytes, 0x1FF and 0x2FF are equal because only the low FF counts. The result 2
// means that no comparison was possible, as with the unknown type 7.
TEST(ValueFunctions, CompareByType) {
  struct Case {
    WORD type;
    DmValueSlot a, b;
    SHORT want;
  };
  const Case cases[] = {
      {DM_TYPE_DWORD, 0x12345, 0x12345, 0}, {DM_TYPE_WORD, 0xFFFF, 1, 1},     {DM_TYPE_SHORT, 0xFFFF, 1, -1},
      {DM_TYPE_DWORD, 0xFFFFFFFF, 1, 1},   {DM_TYPE_INT, 0xFFFFFFFF, 1, -1},  {DM_TYPE_BYTE, 0x1FF, 0x2FF, 0},
      {DM_TYPE_BYTE, 0x80, 0x7F, 1},       {DM_TYPE_MEMBER, 2, 3, -1},       {7, 1, 1, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.want, dm_CompareValues(c.type, &c.a, &c.b)) << c.type << " " << c.a;

  const char16_t* abc = u"abc";
  const char16_t* abd = u"abd";
  const char16_t* none = nullptr;
  // A text value is passed as the address of a pointer to the string, the way a slot holds it.
  // Passing the string itself would make its characters be read as an address.
  EXPECT_EQ(0, dm_CompareValues(DM_TYPE_TEXT, &abc, &abc));
  EXPECT_EQ(-1, dm_CompareValues(DM_TYPE_TEXT, &abc, &abd));
  EXPECT_EQ(2, dm_CompareValues(DM_TYPE_TEXT, &abc, &none));
  EXPECT_EQ(2, dm_CompareValues(DM_TYPE_WORD, nullptr, &abc));
  // The bound of 2 limits the comparison to "ab", so the differing third character is not reached.
  EXPECT_EQ(0, dm_CompareValuesBounded(DM_TYPE_TEXT, &abc, &abd, 2));
}

TEST(ValueFunctions, SizesViewsAndText) {
  const char16_t* text = u"A4";
  const char16_t* none = nullptr;
  EXPECT_EQ(4, dm_ValueSize(nullptr, DM_TYPE_INT, -1));
  EXPECT_EQ(4, dm_ValueSize(nullptr, DM_TYPE_MEMBER, -1));
  EXPECT_EQ(2, dm_ValueSize(nullptr, DM_TYPE_SHORT, -1));
  EXPECT_EQ(1, dm_ValueSize(nullptr, DM_TYPE_BYTE, -1));
  EXPECT_EQ(92, dm_ValueSize(nullptr, DM_TYPE_LOGFONT, -1));
  // Sizes are in bytes and include the terminator: two characters and a zero at two bytes each
  // make 6. An explicit size, as in the next line, replaces the measured one.
  EXPECT_EQ(6, dm_ValueSize(&text, DM_TYPE_TEXT, -1));
  EXPECT_EQ(66, dm_ValueSize(&text, DM_TYPE_TEXT, 66));
  EXPECT_EQ(0, dm_ValueSize(&none, DM_TYPE_TEXT, -1));
  EXPECT_EQ(0, dm_ValueSize(nullptr, 7, -1));

  // One pattern serves all types. Its low 16 bits, 0x8001, are -32767 as a SHORT and 32769 as a
  // WORD, and its low byte is 1.
  DmValueSlot v = 0xFFFF8001;
  EXPECT_EQ(-32767, dm_ValueToInt(DM_TYPE_SHORT, &v));
  EXPECT_EQ(0x8001, dm_ValueToInt(DM_TYPE_WORD, &v));
  EXPECT_EQ(1, dm_ValueToInt(DM_TYPE_BYTE, &v));
  EXPECT_EQ(0xFFFF8001u, dm_ValueToDword(DM_TYPE_DWORD, &v));
  EXPECT_EQ(-32767, dm_ValueToShort(DM_TYPE_INT, &v));
  EXPECT_EQ(0, dm_ValueToInt(DM_TYPE_TEXT, &v));
  EXPECT_EQ(0, dm_ValueToInt(DM_TYPE_INT, nullptr));

  // All 64 bits start as ones, so the comparisons also prove that the unused upper bytes are
  // cleared: 0x12345 stored as a WORD leaves exactly 0x2345.
  DmValueSlot slot = ~0ull;
  EXPECT_TRUE(dm_PutValue(DM_TYPE_WORD, &slot, 0x12345));
  EXPECT_EQ(0x2345u, slot);
  EXPECT_TRUE(dm_PutValue(DM_TYPE_BYTE, &slot, 0x1FF));
  EXPECT_EQ(0xFFu, slot);
  EXPECT_FALSE(dm_PutValue(DM_TYPE_LOGFONT, &slot, 1));
  // A type that cannot be stored fails but still clears the slot, so the earlier 0xFF does not
  // survive.
  EXPECT_EQ(0u, slot);

  WCHAR out[16];
  DmValueSlot neg = 0xFFFE;
  EXPECT_EQ(std::u16string(u"-2"), dm_FormatValue(DM_TYPE_SHORT, &neg, out, 16));
  EXPECT_EQ(std::u16string(u"65534"), dm_FormatValue(DM_TYPE_WORD, &neg, out, 16));
  EXPECT_EQ(std::u16string(u"A4"), dm_FormatValue(DM_TYPE_TEXT, &text, out, 16));
  EXPECT_EQ(nullptr, dm_FormatValue(DM_TYPE_WORD, &neg, out, 3));  // "65534" does not fit
  EXPECT_EQ(nullptr, dm_FormatValue(DM_TYPE_LOGFONT, &neg, out, 16));
}

TEST(UserPapers, NamesDropTrailingDigitsBeforeTheSlotNumber) {
  WCHAR out[ITEM_CUSTOM_NAME_CHARS];
  // The digits 12 are dropped first, then the slot number plus one is added: slot 0 turns "User
  // paper 12" into "User paper 1". Slots run from 0 to 19, so 20 is refused below.
  ASSERT_TRUE(item_FormatCustomPaperName(u"User paper 12", 0, out));
  EXPECT_EQ(std::u16string(u"User paper 1"), out);
  ASSERT_TRUE(item_FormatCustomPaperName(u"Custom", 19, out));
  EXPECT_EQ(std::u16string(u"Custom20"), out);
  EXPECT_FALSE(item_FormatCustomPaperName(u"Custom", 20, out));
  // Without a resource file the built-in name is used.
  ASSERT_TRUE(item_GetCustomPaperName(19, out));
  EXPECT_EQ(std::u16string(u"\u30E6\u30FC\u30B6\u30FC\u5B9A\u7FA920"), out);
  EXPECT_FALSE(item_GetCustomPaperName(0, nullptr));

  DDMID w = 0, l = 0, n = 0;
  WORD code = 290;  // slot 8
  ASSERT_EQ(1, item_FindCustomPaperSlot(&code, DM_TYPE_WORD, &w, &l, &n, nullptr));
  // The identifiers for width, length and name lie 20 apart, one run for each with a place for
  // every slot. For slot 8 that is 5889 + 8, 5909 + 8 and 5929 + 8.
  EXPECT_EQ(5897, w);
  EXPECT_EQ(5917, l);
  EXPECT_EQ(5937, n);
  code = 267;
  EXPECT_EQ(0, item_FindCustomPaperSlot(&code, DM_TYPE_WORD, &w, &l, &n, nullptr));
}

TEST(Finishing, PositionsBySameOrCrossEdge) {
  struct Case {
    DDMID id;  // 267 (position), 320, 341
    WORD orientation, edge, choice;
    INT result;  // -1 fails
  };
  const Case cases[] = {
      {267, 2, 8, 2, 8},        {267, 1, 8, 2, 4},        {267, 1, 1, 1, 6},      {267, 3, 1, 0, 0},
      {267, 1, 3, 1, -1},       {267, 1, 1, 5, -1},       {320, 1, 4, 0x0101, 3}, {320, 2, 4, 0x0101, 5},
      {320, 1, 32, 0x0203, 2},  {320, 7, 7, 0x0606, 9},   {320, 1, 1, 0x0505, -1}, {341, 1, 16, 0x0101, 2},
      {341, 1, 2, 0x0404, 4},   {341, 1, 1, 0x0103, -1},  {341, 0, 0, 0x0606, 5}, {341, 1, 1, 0x0707, -1},
  };
  for (const Case& c : cases) {
    // Orientation and edge decide together with the choice. With edge 8 and choice 2, item 267
    // gives 8 in orientation 2 but 4 in orientation 1.
    FinInput in{c.orientation, c.edge, c.choice};
    // The preset matches no expected position, so a success that writes nothing is noticed.
    WORD got = 0xEEEE;
    // Items 320 and 341 share a function but not their results, which is why it takes the
    // identifier: choice 0x0606 gives 9 for 320 and 5 for 341.
    INT st = c.id == 267 ? fin_DerivePosition(&in, &got) : fin_DeriveStaplePunchPosition(c.id, &in, &got);
    if (c.result < 0) {
      EXPECT_EQ(-1, st) << c.id << " " << c.choice;
    } else {
      EXPECT_EQ(0, st) << c.id << " " << c.choice;
      EXPECT_EQ(c.result, got) << c.id << " " << c.choice;
    }
  }
}

TEST(OptionLists, AccessorsTakeNullAndOutOfRange) {
  EXPECT_EQ(-1, optlist_GetCount(nullptr));
  EXPECT_EQ(0, optlist_GetKind(nullptr));
  EXPECT_EQ(nullptr, optlist_GetEntryText(nullptr, 0));
  OptionEntry entries[2] = {{1, const_cast<LPWSTR>(u"Portrait"), nullptr, nullptr},
                            {2, const_cast<LPWSTR>(u"Landscape"), nullptr, nullptr}};
  // The list and its entries live on the stack and the texts are literals, so this list must not
  // go to optlist_Destroy.
  OptionList list{7, nullptr, OPT_KIND_TWO_STATE, DM_TYPE_SHORT, 2, entries};
  EXPECT_EQ(nullptr, optlist_GetEntry(&list, 2));
  EXPECT_EQ(nullptr, optlist_GetEntry(&list, -1));
  EXPECT_EQ(&entries[1], optlist_EntryAt(&list, 1));
  // The search text may be just the beginning of an entry's text, but not longer: "Land" finds
  // "Landscape", "Landscapes" does not.
  EXPECT_EQ(&entries[1], optlist_FindByText(&list, u"Land"));
  EXPECT_EQ(nullptr, optlist_FindByText(&list, u"Landscapes"));

  DWORD colour = 0;
  EXPECT_EQ(1, opt_GetColorSwatch(1, &colour, -1));
  // A COLORREF keeps red in the low byte, so this is red 255, green 51 and blue 0.
  EXPECT_EQ(0x0033FFu, colour);
  EXPECT_EQ(0, opt_GetColorSwatch(8, &colour, -1));
  EXPECT_EQ(1, opt_GetColorSwatch(0, &colour, 6));
  EXPECT_EQ(0u, colour);
  EXPECT_EQ(0, opt_GetColorSwatch(0, &colour, 7));
}

TEST(OptionLists, PaperSizeTexts) {
  // The first flag chooses inches and the second cuts them to one decimal. 2100 / 254 is 8.267,
  // shown as 8.27 by rounding; the short form gives 8.2, dropping the last digit where rounding
  // would give 8.3.
  OptPaper a4{9, 2100, 2970, u"A4"};
  struct Case {
    WORD flags[2];
    const char16_t* want;
  };
  // Without a resource file the built-in formats stand in for 703 and 9247.
  const Case cases[] = {{{0, 0}, u"A4 (210 x 297 mm)"}, {{1, 0}, u"A4 (8.27 x 11.69 in)"},
                        {{1, 1}, u"A4 (8.2 x 11.6 in)"}};
  for (const Case& c : cases) {
    LPWSTR text = opt_FormatPaperSizeText(nullptr, &a4, c.flags);
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::u16string(c.want), text);
    // The text is allocated for the caller, who has to free it with GlobalFree.
    GlobalFree(text);
  }
  OptPaper small{1, 2159, 50, u"X"};  // 0.20 in: the fraction keeps its zero
  WORD inch[2] = {1, 0};
  LPWSTR text = opt_FormatPaperSizeText(nullptr, &small, inch);
  ASSERT_NE(nullptr, text);
  // 2159 / 254 is 8.50, and 50 / 254 is 0.197, which rounds to 0.20.
  EXPECT_EQ(std::u16string(u"X (8.50 x 0.20 in)"), text);
  GlobalFree(text);
}

}  // namespace

/*
 * Checks the lookups that turn item and option numbers into names, values, records and bitmaps,
 * mostly against TAVO.DDD. The fixture opens that database for each of its tests;
 * ddd_GetOptionInfo takes the whole database, while the lower-level calls take its model and base
 * images through m() and b(). Results belong to the test and go back in different ways: option
 * information through ddd_ReleaseRecord, records read directly through ddd_FreeRecord, and copied
 * names, values and bitmaps through ddd_FreeMemory. Failing calls are checked for their outputs as
 * well as their status.
 */
#include "driver/common/ddd_ItemLookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/common/ddd_Access.h"
#include "driver/common/tests/ddd_fixture.h"

namespace {

using namespace ddd_fmt;

DddDatabase* OpenModel(const char* file) {
  std::u16string path = ddd_test::WindowsPath(ddd_test::ModulePath(file));
  return ddd_OpenFile(path.c_str());
}

// Width and height of a packed DIB, read from its BITMAPINFOHEADER.
struct DibSize {
  DWORD headerSize;
  LONG width, height;
};
// Copies the fields from offsets 0, 4 and 8 with memcpy, since a byte buffer promises no
// alignment. Fewer than 12 bytes give zeros, which then fail the caller's size checks.
DibSize ReadDib(const BYTE* dib, DWORD size) {
  DibSize d{};
  if (size < 12) return d;
  std::memcpy(&d.headerSize, dib, 4);
  std::memcpy(&d.width, dib + 4, 4);
  std::memcpy(&d.height, dib + 8, 4);
  return d;
}

class DddLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenModel("TAVO.DDD");
    // When this fails, googletest skips the test body, so the tests use db_ without checking it.
    ASSERT_NE(nullptr, db_);
  }
  void TearDown() override { ddd_Close(db_); }
  // Points into db_, so it must not be used once TearDown has closed the database.
  DddImage* m() { return &db_->model; }
  DddImage* b() { return &db_->base; }
  DddDatabase* db_ = nullptr;
};

// Option information of options, items and the record-numbered
// pseudo-identifiers, as the source declares them.
TEST_F(DddLookup, OptionInformation) {
  // n counts options from 1, and 0 asks for the item itself. In the DDD_ID_ rows n is a record
  // number instead, so Letter is option 2 of item 8 but number 1 under DDD_ID_PAPER.
  struct Case {
    WORD ddmid, n;
    const char16_t* name;
    WORD type;       // value type, 0 for no value
    DWORD value;     // first bytes of the value, zero-extended
    bool constraints;
  } cases[] = {
      {8, 2, u"Letter", kValShort, 1, false},
      {13, 2, u"Tray 1", kValShort, 260, false},
      {24, 3, u"Transparency", kValDword, 3, false},
      {383, 2, u"On", kValWord, 1, true},   // names constraint list 1
      {16, 0, u"Duplex", 0, 0, false},      // the item itself: no value
      {DDD_ID_PAPER, 1, u"Letter", kValWord, 1, false},  // the index is in id order
      {DDD_ID_TRAY, 2, u"Tray 2", kValWord, 261, false},
  };
  for (const Case& c : cases) {
    DddRecord* info = nullptr;
    INT error = -1;
    ASSERT_TRUE(ddd_GetOptionInfo(db_, c.ddmid, c.n, &info, &error)) << c.ddmid << "/" << c.n;
    EXPECT_EQ(DDD_ERR_NONE, error);
    const void* value = nullptr;
    LPCWSTR name = nullptr;
    WORD type = 0xFFFF;
    const DddRecord* clist = nullptr;
    ASSERT_TRUE(ddd_ReadOptionInfo(info, &value, &name, &type, &clist));
    EXPECT_EQ(std::u16string(c.name), name) << c.ddmid;
    EXPECT_EQ(c.type, type) << c.ddmid;
    if (c.type) {
      ASSERT_NE(nullptr, value);
      // Values may be shorter than a DWORD. Copying at most 4 bytes into a zeroed v lets a 2-byte
      // 260 compare as 260 on a little-endian machine, without reading past the value.
      DWORD v = 0;
      std::memcpy(&v, value, info->u.optionInfo.valueLength < 4 ? info->u.optionInfo.valueLength : 4);
      EXPECT_EQ(c.value, v) << c.ddmid;
    } else {
      EXPECT_EQ(nullptr, value);
    }
    EXPECT_EQ(c.constraints, clist != nullptr) << c.ddmid;
    if (clist) {
      EXPECT_EQ(kRecRawBlock, clist->type);
      EXPECT_EQ(2, clist->u.raw.size);  // "0000"
    }
    // Released last, because value, name and clist were read out of info and have no release of
    // their own.
    EXPECT_TRUE(ddd_ReleaseRecord(info));
  }
  EXPECT_FALSE(ddd_ReadOptionInfo(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DddLookup, OptionInformationFailures) {
  struct Case { WORD ddmid, n; INT error; } cases[] = {
      {8, 6, DDD_ERR_NOT_FOUND},            // five options
      {999, 1, DDD_ERR_NOT_FOUND},          // no such item
      {999, 0, DDD_ERR_NOT_FOUND},
      {DDD_ID_PAPER, 6, DDD_ERR_NOT_FOUND}, // five paper records
  };
  for (const Case& c : cases) {
    // Starts as a non-null dummy, so the check for null proves that a failing call clears the
    // pointer.
    DddRecord* info = reinterpret_cast<DddRecord*>(1);
    INT error = -1;
    EXPECT_FALSE(ddd_GetOptionInfo(db_, c.ddmid, c.n, &info, &error)) << c.ddmid;
    EXPECT_EQ(c.error, error) << c.ddmid;
    EXPECT_EQ(nullptr, info);
  }
  // The model name is a name without a value.
  DddRecord* info = nullptr;
  // The error pointer is optional, as the null here shows.
  ASSERT_TRUE(ddd_GetOptionInfo(db_, 259, 0, &info, nullptr));
  EXPECT_EQ(std::u16string(u"Tavo CL600 KORA"), info->u.optionInfo.name);
  EXPECT_EQ(nullptr, info->u.optionInfo.value);
  ddd_ReleaseRecord(info);
}

// The source options the device capabilities list: name and 16-bit code.
TEST_F(DddLookup, OptionValueCopies) {
  // Options are numbered from 1 without gaps, so the first number past the end, 4, gives
  // DDD_NOT_FOUND below. That is how a caller can tell where the list stops.
  const struct { WORD n; const char16_t* name; WORD code; } want[] = {
      {1, u"Auto", 258}, {2, u"Tray 1", 260}, {3, u"Tray 2", 261}};
  for (const auto& w : want) {
    LPWSTR name = nullptr;
    void* value = nullptr;
    WORD type = 0;
    ASSERT_EQ(DDD_OK, ddd_GetOptionValueCopy(m(), b(), 265, w.n, &name, &value, &type));
    EXPECT_EQ(std::u16string(w.name), name);
    EXPECT_EQ(kValWord, type);
    EXPECT_EQ(w.code, *static_cast<WORD*>(value));
    // The name and the value are separate allocations, and each needs its own release.
    ddd_FreeMemory(name);
    ddd_FreeMemory(value);
  }
  LPWSTR name = nullptr;
  void* value = nullptr;
  EXPECT_EQ(DDD_NOT_FOUND, ddd_GetOptionValueCopy(m(), b(), 265, 4, &name, &value, nullptr));

  // Records that carry no value of the three kinds are refused.
  DddRecord* dims = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, m(), b(), kRecDims, 1, &dims));
  EXPECT_EQ(DDD_FAIL, ddd_CopyRecordValue(m(), b(), dims, &name, &value, nullptr));
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(nullptr, value);
  ddd_FreeRecord(&dims, -1);
}

TEST_F(DddLookup, DataBlockOperands) {
  // Only a block reference with room for a 2-byte position is replaced. The other rows must keep
  // their type, their length and the 7 set below as the count. A missing block is DDD_NOT_FOUND,
  // while an operand that is too short is DDD_FAIL.
  struct Case {
    WORD type, length;   // operand before
    WORD position;
    WORD status;
    WORD newType, newLength, count;
    std::vector<DWORD> values;  // elements, read at newLength each
  } cases[] = {
      {kValBlockRef, 2, 1, DDD_OK, kValWord, 2, 2, {9, 1}},
      {kValBlockRef, 2, 2, DDD_OK, kValBool, 4, 3, {0, 1, 1}},  // booleans widened
      {kValBlockRef, 2, 3, DDD_NOT_FOUND, kValBlockRef, 2, 7, {}},
      {kValBlockRef, 1, 1, DDD_FAIL, kValBlockRef, 1, 7, {}},    // no room for the position
      {kValWord, 2, 1, DDD_OK, kValWord, 2, 7, {}},              // other types stay
  };
  for (const Case& c : cases) {
    // The operand starts out as a position, held in this local variable. On success the resolver
    // must point it at the elements of the block instead, which the inequality below checks.
    WORD operand = c.position;
    DddCondition cond{};
    cond.first = 7;
    cond.operand = DddTypedValue{c.type, c.length, &operand, 0};
    EXPECT_EQ(c.status, ddd_ResolveDataBlockValue(m(), &cond)) << c.position;
    EXPECT_EQ(c.newType, cond.operand.type);
    EXPECT_EQ(c.newLength, cond.operand.length);
    EXPECT_EQ(c.count, cond.first);
    if (!c.values.empty()) {
      EXPECT_NE(static_cast<const void*>(&operand), cond.operand.value);
      for (size_t i = 0; i < c.values.size(); ++i) {
        DWORD v = 0;
        // Elements lie newLength bytes apart: the words 9 and 1 at offsets 0 and 2, the widened
        // booleans at 0, 4 and 8.
        std::memcpy(&v, static_cast<const BYTE*>(cond.operand.value) + i * c.newLength, c.newLength);
        EXPECT_EQ(c.values[i], v) << c.position << "[" << i << "]";
      }
    }
    // Runs for unresolved rows too. There the value still points at the local operand, so this
    // call must leave such a pointer alone.
    ddd_FreeTypedValue(&cond.operand);
  }
}

TEST_F(DddLookup, PreviewLayerAndDevicePicture) {
  DddRecord* preview = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, m(), b(), kRecPreview, 1, &preview));
  // Preset to 9 so that the zeros below are known to have been written by the call.
  WORD x = 9, y = 9;
  BYTE* dib = nullptr;
  DWORD size = 0;
  ASSERT_EQ(DDD_OK, ddd_GetPreviewLayer(m(), b(), preview, &x, &y, &dib, &size));
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  DibSize d = ReadDib(dib, size);
  EXPECT_EQ(40u, d.headerSize);
  EXPECT_EQ(16, d.width);
  EXPECT_EQ(8, d.height);
  ddd_FreeMemory(dib);
  ddd_FreeRecord(&preview, -1);

  WORD w = 0, h = 0;
  dib = ddd_GetBaseBitmap(m(), b(), &w, &h, &size);
  ASSERT_NE(nullptr, dib);
  EXPECT_EQ(16, w);
  EXPECT_EQ(8, h);
  d = ReadDib(dib, size);
  EXPECT_EQ(16, d.width);
  EXPECT_EQ(8, d.height);
  ddd_FreeMemory(dib);

  // A record of another type gives zeros.
  DddRecord* paper = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_HEAD, m(), b(), kRecPaper, 1, &paper));
  x = y = 9;
  dib = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(DDD_FAIL, ddd_GetPreviewLayer(m(), b(), paper, &x, &y, &dib, &size));
  // Neither WORD can be negative and the sum is formed as int, so it is 0 only when both are.
  EXPECT_EQ(0, x + y);
  EXPECT_EQ(nullptr, dib);
  ddd_FreeRecord(&paper, -1);
}

// Without bitmap records the layer and the picture fail and hand out nothing.
TEST(DddLookupNoBitmaps, LayerAndPictureFail) {
  // Opened here and not by the fixture, which is tied to TAVO.DDD. The preview record itself still
  // reads; only the bitmap it needs is absent.
  DddDatabase* db = OpenModel("TAVONOBM.DDD");
  ASSERT_NE(nullptr, db);
  DddRecord* preview = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, &db->model, &db->base, kRecPreview, 1, &preview));
  WORD x = 9, y = 9;
  BYTE* dib = nullptr;
  DWORD size = 9;
  EXPECT_NE(DDD_OK, ddd_GetPreviewLayer(&db->model, &db->base, preview, &x, &y, &dib, &size));
  EXPECT_EQ(nullptr, dib);
  EXPECT_EQ(0u, x + y + size);
  ddd_FreeRecord(&preview, -1);
  // The size outputs are optional and may all be null.
  EXPECT_EQ(nullptr, ddd_GetBaseBitmap(&db->model, &db->base, nullptr, nullptr, nullptr));
  ddd_Close(db);
}

}  // namespace

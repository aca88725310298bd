/*
 * Tests the reader down to single bytes: known values from the intact sample first, then damaged
 * and shortened copies that must be refused. Image loads bytes from memory, ddd_ReadVersion then
 * checks the header and sets the versions, and only after that are keys and records read, singly
 * or all together by ReadEverything. U32At, IndexOf and RecordOf find places in the sample, so
 * that a test can damage one chosen field. The last tests write files to a scratch directory and
 * go through ddd_OpenImages, which also deals with the extension and the base file.
 */
#include "driver/common/ddd_Reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/common/ddd_ItemLookup.h"
#include "driver/common/tests/ddd_fixture.h"

namespace {

using namespace ddd_fmt;
using Bytes = std::vector<BYTE>;

// Reads every key and every record of every type; the first failing status.
WORD ReadEverything(DddImage* model) {
  // A later failure replaces an earlier one, so with several failures the last status is returned.
  // The callers only compare it with DDD_OK.
  WORD worst = DDD_OK;
  for (WORD k = 0; k < kKeyCount; ++k) {
    if (kKeyTable[k].size == kVarSize) {
      for (WORD n = 0; n < ddd_GetKeyCount(model, k); ++n) {
        LPWSTR s = nullptr;
        WORD st = ddd_ReadKeyString(model, k, n, &s);
        ddd_FreeMemory(s);
        if (st) worst = st;
      }
    } else {
      // Fixed-size keys are read into 4 bytes, so no fixed size in kKeyTable may be larger. The
      // result is not looked at: a failure here does not change the returned status.
      BYTE b[4];
      ddd_ReadKey(model, k, kKeyTable[k].size, 0, b);
    }
  }
  for (WORD type : kDirOrder) {
    WORD count = ddd_GetRecordCount(model, type);
    // The entry after the last must be "not found", not a read error.
    DddRecord* past = nullptr;
    // Records are numbered from 1, so count + 1 is the first number past the end: with five
    // records, number 6 must be DDD_NOT_FOUND. If a record comes back instead, that success is
    // turned into DDD_FAIL; other errors are kept as they are.
    WORD end = ddd_ReadRecordAt(DDD_READ_HEAD, model, nullptr, type, WORD(count + 1), &past);
    if (end != DDD_NOT_FOUND) worst = end == DDD_OK ? WORD(DDD_FAIL) : end;
    if (past) ddd_FreeRecord(&past, -1);
    for (WORD n = 1; n <= count; ++n)
      for (INT mode : {DDD_READ_HEAD, DDD_READ_FULL}) {
        // Each record is read both ways, because a full read takes in data that a head read leaves
        // out, such as the bitmap. Nothing is freed after a failed read.
        DddRecord* r = nullptr;
        WORD st = ddd_ReadRecordAt(mode, model, nullptr, type, n, &r);
        if (st == DDD_OK) ddd_FreeRecord(&r, -1);
        else worst = st;
      }
  }
  return worst;
}

// Loads an image for one scope and releases it at the end. The bytes may be a temporary, as in
// Image im(Sample()), so the image must not depend on them afterwards. Do not copy an Image: both
// destructors would release the same model.
struct Image {
  DddImage model{};
  explicit Image(const Bytes& b) { load = ddd_LoadImageMemory(b.data(), static_cast<DWORD>(b.size()), &model, nullptr); }
  ~Image() {
    // A load that failed leaves nothing to release.
    if (model.loaded) ddd_ReleaseImage(&model);
  }
  // Kept for the test to check, since a constructor cannot return the status.
  WORD load;
};

// Reads the file anew on each call, so a test may alter its copy freely.
Bytes Sample() { return ddd_test::ReadFile(ddd_test::ModulePath("TAVO.DDD")); }

// Little-endian: the bytes 10 27 00 00 give 0x2710 = 10000. The top byte is widened to DWORD
// before the shift, so a value of 0x80 or more does not run into the sign of an int. The caller
// must make sure that four bytes exist at this offset.
DWORD U32At(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | DWORD(b[at + 3]) << 24; }
// The reverse of U32At: 0x12345678 is stored as 78 56 34 12. It overwrites in place and never
// grows the vector.
void PutU32At(Bytes& b, size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}

// Offset of the index of a record type and of a record body in the sample.
size_t IndexOf(const Bytes& b, WORD type) {
  // The directory follows the key data, whose length is stored at kKeysOffset, so its place has to
  // be computed. Within a directory entry the offset of the index starts at byte 3.
  size_t dir = kKeysDataOffset + U32At(b, kKeysOffset) + kDirHeadSize;
  return U32At(b, dir + DirSlotOf(type) * kDirEntrySize + 3);
}
// Searches the index in order. The entry count is a 16-bit number at index + 4 and the entries
// start at index + 6; in each one the id is at byte 1 and the record offset at byte 3. An unknown
// id gives 0, which callers must check before they write to that place.
size_t RecordOf(const Bytes& b, WORD type, WORD id) {
  size_t index = IndexOf(b, type);
  WORD count = WORD(b[index + 4] | b[index + 5] << 8);
  for (WORD i = 0; i < count; ++i) {
    size_t e = index + 6 + i * kIndexEntrySize;
    if (WORD(b[e + 1] | b[e + 2] << 8) == id) return U32At(b, e + 3);
  }
  return 0;
}

TEST(DddReader, SampleReadsWhole) {
  Bytes b = Sample();
  ASSERT_GT(b.size(), kHeaderSize);
  Image im(b);
  ASSERT_EQ(DDD_OK, im.load);
  // Has to come before the other reads: it fills in the versions checked next, and what a record
  // contains can depend on the format version.
  ASSERT_EQ(DDD_OK, ddd_ReadVersion(&im.model));
  EXPECT_EQ(ddd_PackVersion(1, 2, 3), im.model.textVersion);
  EXPECT_EQ(5632u, im.model.formatVersion);
  EXPECT_EQ(DDD_OK, ReadEverything(&im.model));

  DddRecord* h = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadHeader(&im.model, &h));
  EXPECT_EQ(std::u16string(u"Tavo CL600 KORA"), h->u.header.modelName);
  EXPECT_EQ(std::u16string(u""), h->u.header.baseName);
  const DddHeader& header = h->u.header;
  EXPECT_EQ(1, header.major);
  EXPECT_EQ(2, header.minor);
  EXPECT_EQ(3, header.build);
  EXPECT_EQ(5632u, header.formatVersion);
  ddd_FreeRecord(&h, -1);

  // Keys as the source gives them.
  EXPECT_EQ(999u, ddd_GetKeyValue(&im.model, 4, 2, 0));
  EXPECT_EQ(2u, ddd_GetKeyValue(&im.model, 5, 1, 0));
  EXPECT_EQ(9u, ddd_GetKeyCount(&im.model, 36));
  // An element may be empty, like number 3 of key 36. That gives an empty string, not null.
  struct KeyString { WORD key, n; std::u16string text; } strings[] = {
      {36, 6, u"tavo?S.dll"}, {36, 7, u"zbres.dll"}, {36, 3, u""},
      {19, 0, u"TAVOIM.DLL"}, {30, 0, u"SOFTWARE\\Tavo\\CL600"}, {13, 0, u"tavocl.icm"}};
  for (const KeyString& k : strings) {
    LPWSTR s = ddd_GetKeyString(&im.model, k.key, k.n);
    ASSERT_NE(nullptr, s) << k.key;
    EXPECT_EQ(k.text, s) << k.key;
    ddd_FreeMemory(s);
  }
  LPWSTR s = nullptr;
  EXPECT_EQ(DDD_FAIL, ddd_ReadKeyString(&im.model, 36, 9, &s));  // nine elements: 0-8
  EXPECT_EQ(nullptr, s);
  EXPECT_EQ(1u, ddd_GetKeyValue(&im.model, 27, 2, 1));             // element 1
  // A number past the end falls back here instead of failing, unlike the string read of key 36
  // above.
  EXPECT_EQ(1u, ddd_GetKeyValue(&im.model, 27, 2, 7));             // beyond: element 0
}

TEST(DddReader, RecordsOfTheSample) {
  Image im(Sample());
  ASSERT_EQ(DDD_OK, ddd_ReadVersion(&im.model));
  DddImage* m = &im.model;

  DddRecord* a4 = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordById(DDD_READ_FULL, m, nullptr, kRecPaper, 9, 0, &a4));
  DddDimPair size{}, area{}, m1{}, m2{}, p5{};
  EXPECT_EQ(DDD_OK, ddd_GetPaperSize(a4, &size));
  EXPECT_EQ(DDD_OK, ddd_GetPaperExtra(a4, &m1, &m2));
  EXPECT_EQ(DDD_OK, ddd_GetPaperSlot5Dims(a4, &p5));
  EXPECT_EQ(DDD_OK, ddd_GetPaperArea(a4, &area));
  EXPECT_EQ(2100, size.width);
  EXPECT_EQ(2970, size.length);
  EXPECT_EQ(42, m1.width);
  EXPECT_EQ(2016, p5.width);
  // Index 6 is pair 7, as the array counts from 0.
  EXPECT_EQ(0, a4->u.paper.pairs[6].width);  // no fourth reference: pairs 7, 8 zero
  EXPECT_EQ(std::u16string(u"A4"), ddd_GetRecordName(a4));
  // A paper record's values begin with its name.
  auto* values = static_cast<const DddPaperBody*>(ddd_GetRecordValues(a4));
  // The values are the body inside the record, not a copy, so they are gone once the record is
  // freed.
  ASSERT_EQ(&a4->u.paper, values);
  EXPECT_EQ(std::u16string(u"A4"), values->name.text);
  ddd_FreeRecord(&a4, -1);

  DddRecord* tray = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordById(DDD_READ_FULL, m, nullptr, kRecTray, 260, 0, &tray));
  DddDimPair lo{}, hi{};
  WORD code = 0;
  EXPECT_EQ(DDD_OK, ddd_GetTrayMinSize(tray, &lo));
  EXPECT_EQ(DDD_OK, ddd_GetTrayMaxSize(tray, &hi));
  EXPECT_EQ(900, lo.width);
  EXPECT_EQ(3556, hi.length);
  EXPECT_EQ(DDD_OK, ddd_GetTrayPaper(tray, 5, &code));
  EXPECT_EQ(262, code);
  // Entries are numbered from 1, and this tray has five of them.
  EXPECT_EQ(DDD_NOT_FOUND, ddd_GetTrayPaper(tray, 6, &code));
  EXPECT_EQ(nullptr, ddd_GetRecordValues(tray));
  EXPECT_EQ(nullptr, ddd_GetRecordValues(nullptr));
  ddd_FreeRecord(&tray, -1);

  // Option 2 of the paper item is Letter, pointing at paper record 1.
  DddRecord* letter = nullptr;
  // For an item record the last two numbers are the item and its option. The result is then the
  // option, so its type is kRecOption although kRecItem was asked for.
  ASSERT_EQ(DDD_OK, ddd_ReadRecordById(DDD_READ_FULL, m, nullptr, kRecItem, 8, 2, &letter));
  EXPECT_EQ(kRecOption, letter->type);
  EXPECT_EQ(std::u16string(u"Letter"), ddd_GetRecordName(letter));
  EXPECT_EQ(10, letter->u.option.targetType);
  EXPECT_EQ(1, letter->u.option.targetId);
  ddd_FreeRecord(&letter, -1);
  EXPECT_EQ(DDD_NOT_FOUND, ddd_ReadRecordById(DDD_READ_FULL, m, nullptr, kRecItem, 8, 6, &letter));

  // SQ21 configuration record: typed entries {64, 1}.
  DddRecord* dc = nullptr;
  // Reads by position in the index, counted from 1, where ddd_ReadRecordById above goes by
  // identifier.
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, m, nullptr, kRecDevConfig, 1, &dc));
  WORD count = 0, len = 0, vt = 0;
  const void* v = nullptr;
  EXPECT_EQ(DDD_OK, ddd_GetEntryCount(dc, &count));
  EXPECT_EQ(2, count);
  ASSERT_EQ(DDD_OK, ddd_GetEntryValue(dc, 1, &len, &vt, &v));
  DWORD first = 0;
  std::memcpy(&first, v, 4);  // raw values lie unaligned in the image
  EXPECT_EQ(64u, first);
  EXPECT_EQ(4355, dc->u.devConfig.value1);
  ddd_FreeRecord(&dc, -1);

  // Job-attribute record with its trailing value (format 1280 and later).
  DddRecord* ja = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordAt(DDD_READ_FULL, m, nullptr, kRecJobAttr, 3, &ja));
  LPCWSTR kw = nullptr, text = nullptr;
  EXPECT_EQ(DDD_OK, ddd_GetJobAttrText(ja, &kw));
  EXPECT_EQ(DDD_OK, ddd_GetJobAttrText2(ja, &text));
  EXPECT_EQ(std::u16string(u"@PJL SET DUPLEX="), kw);
  EXPECT_EQ(std::u16string(u"OFF"), text);
  ASSERT_EQ(1, ja->u.jobAttr.joined.count);
  EXPECT_EQ(16, ja->u.jobAttr.joined.items[0].ddmid);
  EXPECT_EQ(3, ja->u.jobAttr.joined.items[0].join);
  ddd_FreeRecord(&ja, -1);

  // The bitmap record gives its packed DIB on a full read only.
  DddRecord* bmp = nullptr;
  ASSERT_EQ(DDD_OK, ddd_ReadRecordById(DDD_READ_FULL, m, nullptr, kRecBitmap, 1, 0, &bmp));
  EXPECT_EQ(16, bmp->u.bitmap.width);
  EXPECT_EQ(40u, *reinterpret_cast<const DWORD*>(bmp->u.bitmap.dib));  // BITMAPINFOHEADER size
  ddd_FreeRecord(&bmp, -1);
}

TEST(DddReader, VersionTexts) {
  // The form is one character, a colon and three numbers. Major stops at 255 and build at 65535,
  // so 256 and 65536 are refused, not wrapped. A missing build number fails, but text after its
  // digits is ignored, as in 1.2.3beta.
  struct Case { const char* text; BOOL ok; WORD major, minor, build; } cases[] = {
      {"A:1.2.3", TRUE, 1, 2, 3},    {"x:255.255.65535", TRUE, 255, 255, 65535},
      {"A:1.2.", FALSE, 0, 0, 0},    {"A1.2.3", FALSE, 0, 0, 0},
      {"A:256.1.1", FALSE, 0, 0, 0}, {"A:1.2.65536", FALSE, 0, 0, 0},
      {"A:1.2.3beta", TRUE, 1, 2, 3}};
  for (const Case& c : cases) {
    WORD a = 0, b = 0, d = 0;
    EXPECT_EQ(c.ok, ddd_ParseVersionText(c.text, DWORD(std::strlen(c.text)), &a, &b, &d)) << c.text;
    if (c.ok) {
      // Packing both sides compares the three numbers in one check. For refused texts the outputs
      // are not examined.
      EXPECT_EQ(ddd_PackVersion(c.major, c.minor, c.build), ddd_PackVersion(a, b, d)) << c.text;
    }
  }
}

// Every malformed variant of the sample is refused with an error; reading
// never leaves the image (the sanitizers watch).
TEST(DddReader, MalformedDatabasesAreRefused) {
  const Bytes good = Sample();
  // All positions are taken from the intact sample, because the helpers follow stored offsets
  // without range checks and could not be used on a damaged copy.
  size_t paperIndex = IndexOf(good, kRecPaper), itemIndex = IndexOf(good, kRecItem);
  size_t a4 = RecordOf(good, kRecPaper, 9), item8 = RecordOf(good, kRecItem, 8);
  ASSERT_NE(0u, a4);
  ASSERT_NE(0u, item8);
  size_t dir = kKeysDataOffset + U32At(good, kKeysOffset) + kDirHeadSize;
  struct Case {
    const char* what;
    // Receives the bytes, then the offsets of the directory, paper index, item index, A4 record
    // and item 8, in the order of the call below. They are passed as arguments because only a
    // lambda without captures converts to a plain function pointer.
    void (*corrupt)(Bytes&, size_t, size_t, size_t, size_t, size_t);
    bool headerFails;  // else: some record or key read fails
  } cases[] = {
      {"truncated header", [](Bytes& b, size_t, size_t, size_t, size_t, size_t) { b.resize(100); }, true},
      {"key length past the end",
       [](Bytes& b, size_t, size_t, size_t, size_t, size_t) { PutU32At(b, kKeysOffset, DWORD(b.size())); }, true},
      {"version text without colon",
       [](Bytes& b, size_t, size_t, size_t, size_t, size_t) { std::memcpy(&b[kVersionOffset], "TAVO CL600 1.2.3", 16); },
       true},
      {"directory entry outside the file",
       [](Bytes& b, size_t dir, size_t, size_t, size_t, size_t) {
         // Changes only the index offset in the entry for paper records. The header stays valid,
         // so the damage shows up first when records are read.
         PutU32At(b, dir + DirSlotOf(kRecPaper) * kDirEntrySize + 3, DWORD(b.size() + 100));
       }, false},
      {"index count larger than the file",
       [](Bytes& b, size_t, size_t, size_t idx, size_t, size_t) { b[idx + 4] = 0xFF; b[idx + 5] = 0xFF; }, false},
      {"record offset outside the file",
       [](Bytes& b, size_t, size_t pidx, size_t, size_t, size_t) { PutU32At(b, pidx + 6 + 3, 0xFFFFFFF0u); }, false},
      {"string without terminator",
       [](Bytes& b, size_t, size_t, size_t, size_t a4, size_t) { b[a4 + 6 + 2 + 2] = 0x00; }, false},
      {"string length past the end",
       [](Bytes& b, size_t, size_t, size_t, size_t a4, size_t) { b[a4 + 6] = 0xF0; b[a4 + 7] = 0xFF; }, false},
      {"option list count larger than the file",
       [](Bytes& b, size_t, size_t, size_t, size_t, size_t item) {
         size_t name = item + 6, len = b[name] | b[name + 1] << 8;
         // Steps over the length word, the text and 5 bytes of fixed fields. With a name of 12
         // bytes the list starts at name + 2 + 12 + 5 = name + 19. Its count is at byte 4 and
         // becomes 0xFFFF.
         size_t list = name + 2 + len + 1 + 2 + 2;  // kind, default, reference
         b[list + 4] = 0xFF;
         b[list + 5] = 0xFF;
       }, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a new copy, so damage does not add up from one case to the next.
    Bytes bad = good;
    c.corrupt(bad, dir, paperIndex, itemIndex, a4, item8);
    Image im(bad);
    // Loading accepts even the 100-byte file. The first refusal comes from ddd_ReadVersion.
    ASSERT_EQ(DDD_OK, im.load) << c.what;
    WORD header = ddd_ReadVersion(&im.model);
    if (c.headerFails) {
      EXPECT_NE(DDD_OK, header) << c.what;
      continue;
    }
    ASSERT_EQ(DDD_OK, header) << c.what;
    EXPECT_NE(DDD_OK, ReadEverything(&im.model)) << c.what;
    // The open check measures: only a text's content passes it.
    if (std::strcmp(c.what, "string without terminator") != 0) {
      EXPECT_NE(DDD_OK, ddd_CheckImages(&im.model, nullptr)) << c.what;
    }
  }
}

// Any cut of the file is either refused at the header or read with errors,
// never past its end.
TEST(DddReader, EveryTruncationIsSafe) {
  const Bytes good = Sample();
  // Tries every 13th length, starting with the empty file, since each cut that passes the header
  // costs a complete read. The test of the open check below goes byte by byte.
  for (size_t n = 0; n < good.size(); n += 13) {
    Bytes cut(good.begin(), good.begin() + long(n));
    Image im(cut);
    // Refusal at the header is a good outcome, so the loop goes on. im.load is not checked,
    // because either way the version must not read as valid.
    if (ddd_ReadVersion(&im.model) != DDD_OK) continue;
    EXPECT_NE(DDD_OK, ReadEverything(&im.model)) << n;
  }
}

// The open check refuses every cut of the file, down to its last byte, and
// passes the whole file.
TEST(DddReader, TheCheckRefusesEveryTruncation) {
  const Bytes good = Sample();
  {
    Image im(good);
    ASSERT_EQ(DDD_OK, ddd_ReadVersion(&im.model));
    EXPECT_EQ(DDD_OK, ddd_CheckImages(&im.model, nullptr));
    // The checking mark must be back at 0 after the check.
    EXPECT_EQ(0u, im.model.checking);
    EXPECT_EQ(DDD_OK, ReadEverything(&im.model));  // the check leaves the image as it was
  }
  // Stops one short of the full size, so the last cut lacks a single byte. The whole file, which
  // must pass, was checked above.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + long(n));
    Image im(cut);
    if (ddd_ReadVersion(&im.model) != DDD_OK) continue;
    // Ends the test at the first cut that gets through; the message tells how many bytes were
    // missing.
    ASSERT_NE(DDD_OK, ddd_CheckImages(&im.model, nullptr)) << "cut by " << good.size() - n;
  }
}

TEST(DddReader, OpenRefusesACutFileAndEntriesIntoAMissingBase) {
  std::string dir = ddd_test::ScratchDir("reader_cut");
  const Bytes good = Sample();
  for (size_t cut : {size_t(1), size_t(39), size_t(167)}) {
    ddd_test::WriteFile(dir + "/CUT.DDD", Bytes(good.begin(), good.end() - long(cut)));
    DddImage model{}, base{};
    EXPECT_EQ(DDD_FAIL, ddd_OpenImages(ddd_test::WindowsPath(dir + "/CUT.DDD").c_str(), &model, &base)) << cut;
    // After a failed open neither image may stay loaded, so there is nothing to close.
    EXPECT_FALSE(model.loaded);
    EXPECT_FALSE(base.loaded);
  }
  // A paper record said to lie in the base file: found there when the base
  // holds it, refused when there is no base or the base is cut before it.
  Bytes inBase = good;
  const size_t paperIndex = IndexOf(inBase, kRecPaper);
  // The first byte of an index entry says which file the record lies in, and 1 means the base.
  // Only the first paper entry is changed.
  inBase[paperIndex + 6] = 1;
  // Saved before the base name is put in, so this model points into a base file that it does not
  // name. The next copy differs from it only in that name.
  ddd_test::WriteFile(dir + "/NOBASE.DDD", inBase);
  std::memcpy(&inBase[kBaseOffset], "BASE.DDD", 8);
  ddd_test::WriteFile(dir + "/MODEL.DDD", inBase);
  // The base is a copy of the sample, so the record has the same offset there. A base cut at paper
  // + 8 still has its header but only 8 bytes of this record.
  const size_t paper = U32At(good, paperIndex + 6 + 3);
  struct Case { const char* model; size_t baseBytes; WORD expect; } cases[] = {
      {"/NOBASE.DDD", 0, DDD_FAIL}, {"/MODEL.DDD", good.size(), DDD_OK}, {"/MODEL.DDD", paper + 8, DDD_FAIL}};
  for (const Case& c : cases) {
    // Each row that needs a base writes it again at its own length, replacing the one from the row
    // before.
    if (c.baseBytes) ddd_test::WriteFile(dir + "/BASE.DDD", Bytes(good.begin(), good.begin() + long(c.baseBytes)));
    DddImage model{}, base{};
    EXPECT_EQ(c.expect, ddd_OpenImages(ddd_test::WindowsPath(dir + c.model).c_str(), &model, &base))
        << c.model << " " << c.baseBytes;
    if (model.loaded) ddd_CloseImages(&model, &base);
  }
}

TEST(DddReader, OpenChecksExtensionAndBaseFile) {
  std::string dir = ddd_test::ScratchDir("reader_open");
  Bytes good = Sample();
  // A model naming a base file that is missing fails as a whole; with the
  // base file present it opens.
  Bytes withBase = good;
  std::memcpy(&withBase[kBaseOffset], "BASE.DDD", 8);
  ddd_test::WriteFile(dir + "/MODEL.DDD", withBase);
  ddd_test::WriteFile(dir + "/model.txt", good);
  // The order matters: the second row needs BASE.DDD to be missing, and the third one creates it.
  // model.txt holds intact data, so only its extension can make it fail.
  struct Case { std::string file; bool withBaseFile; WORD expect; } cases[] = {
      {"/model.txt", false, DDD_FAIL}, {"/MODEL.DDD", false, DDD_FAIL}, {"/MODEL.DDD", true, DDD_OK}};
  for (const Case& c : cases) {
    if (c.withBaseFile) ddd_test::WriteFile(dir + "/BASE.DDD", good);
    DddImage model{}, base{};
    std::u16string path = ddd_test::WindowsPath(dir + c.file);
    EXPECT_EQ(c.expect, ddd_OpenImages(path.c_str(), &model, &base)) << c.file;
    if (c.expect == DDD_OK) {
      EXPECT_TRUE(base.loaded);
      // The base keeps a pointer to the model variable, so the model must stay at its address
      // while the two are open.
      EXPECT_EQ(&model, base.partner);
      EXPECT_EQ(DDD_OK, ddd_CloseImages(&model, &base));
    } else {
      EXPECT_FALSE(model.loaded);
      EXPECT_FALSE(base.loaded);
    }
  }
}

}  // namespace

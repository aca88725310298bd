/*
 * Checks the scrambler and its base64 form, the unit and paper-region helpers and, on a simulated
 * machine, the registry key override and the file age test. ZelkEncrypt XORs the bytes with a
 * repeating 4-byte key, so running it again restores the input; enc_ScrambleBase64 and
 * enc_Base64Unscramble join scrambling and base64 in one call each. enc_EncodeText works on wide
 * strings and hands back memory that the caller frees. The key is process-wide state, so the key
 * test calls enc_ReloadKey after each registry change and the fixture calls it again during
 * teardown.
 */
#include "driver/common/TextEncoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winmem.h"
#include "platform/winreg.h"

namespace {

// Returns the scrambled base64 text without its terminator. The buffer comes from enc_Base64Size,
// which counts the terminator, while len does not. The check is an EXPECT because the ASSERT
// macros return without a value and cannot be used in a function that returns a string.
std::string Scramble64(const std::string& plain) {
  std::vector<char> out(enc_Base64Size(static_cast<INT>(plain.size())), 0);
  INT len = -1;
  EXPECT_EQ(ENC_OK, enc_ScrambleBase64(reinterpret_cast<const BYTE*>(plain.data()), static_cast<INT>(plain.size()),
                                       out.data(), &len, static_cast<INT>(out.size())));
  return std::string(out.data(), len);
}

TEST(TextEncoder, ScrambleTwiceGivesInputBackAndUsesKeyCyclically) {
  BYTE key[4];
  // The key is read at run time because the registry can replace the default.
  enc_GetKey(key);
  const BYTE plain[5] = {'h', 'e', 'l', 'l', 'o'};
  BYTE once[5] = {}, twice[5] = {};
  INT len = 0;
  ASSERT_EQ(ENC_OK, ZelkEncrypt(plain, 5, once, &len, 5));
  EXPECT_EQ(5, len);
  // The fifth byte is where the key starts over: k = 4 uses key[0] again.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(plain[k] ^ key[k % 4], once[k]) << k;
  ASSERT_EQ(ENC_OK, ZelkEncrypt(once, 5, twice, &len, 5));
  EXPECT_EQ(0, std::memcmp(plain, twice, 5));
}

TEST(TextEncoder, ScrambleArgumentErrors) {
  BYTE b[8] = {};
  INT len = 99;
  EXPECT_EQ(ENC_ERR_NULL, ZelkEncrypt(nullptr, 1, b, &len, 8));
  EXPECT_EQ(ENC_ERR_NULL, ZelkEncrypt(b, 1, b, nullptr, 8));
  // Zero input and zero capacity both count as length errors. The capacity error is for a buffer
  // that has some room but too little, as below, where 6 bytes are a group of 4 and a rest of 2
  // and only the group fits into 5.
  EXPECT_EQ(ENC_ERR_LENGTH, ZelkEncrypt(b, 0, b, &len, 8));
  EXPECT_EQ(ENC_ERR_LENGTH, ZelkEncrypt(b, 1, b, &len, 0));
  // Capacity short of a trailing group: the whole groups that fitted stay.
  EXPECT_EQ(ENC_ERR_CAPACITY, ZelkEncrypt(b, 6, b, &len, 5));
  EXPECT_EQ(4, len);
}

TEST(TextEncoder, Base64MatchesTheStandardVectors) {
  // The test vectors of RFC 4648, plus bytes that use '+' and '/'.
  struct Case {
    // A std::string can hold the zero byte of the last row, whose length is given explicitly
    // because a plain literal would end at that byte.
    std::string in;
    const char* out;
  } cases[] = {{"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
               {std::string("\xfb\xff\xfe\x00", 4), "+//+AA=="}};
  for (const Case& c : cases) {
    const INT n = static_cast<INT>(c.in.size());
    const BYTE* in = reinterpret_cast<const BYTE*>(c.in.data());
    char out[16] = {};
    INT len = 0;
    // Each started group of 3 bytes gives 4 characters, plus one for the terminator: 4 bytes need
    // (4 + 2) / 3 * 4 + 1 = 9. The encoder insists on that last place although len leaves the
    // terminator out, so cap - 1 must fail.
    const INT cap = (n + 2) / 3 * 4 + 1;
    ASSERT_EQ(ENC_OK, ZelkBinToB64(in, n, out, &len, cap)) << c.out;
    EXPECT_EQ(std::string(c.out), std::string(out, len));
    EXPECT_EQ(ENC_ERR_CAPACITY, ZelkBinToB64(in, n, out, &len, cap - 1)) << c.out;

    BYTE back[8] = {};
    // len holds the text length going in and the number of decoded bytes afterwards.
    ASSERT_EQ(ENC_OK, ZelkB64ToBin(out, len, back, &len, sizeof back));
    EXPECT_EQ(c.in, std::string(reinterpret_cast<char*>(back), len));
  }
}

TEST(TextEncoder, DecoderCases) {
  struct Case {
    const char* text;
    INT n;  // characters given; 0 = up to the terminator
    INT status;
    const char* bytes;  // expected output on ENC_OK
  } cases[] = {
      {"TWE=", 0, ENC_OK, "Ma"},
      {"TQ==", 0, ENC_OK, "M"},
      {"TWFu TWFu", 0, ENC_OK, "ManMan"},
      {"\tTW\r\nFu\n", 0, ENC_OK, "Man"},
      {"   ", 0, ENC_OK, ""},
      {"TWFu\0garbage", 12, ENC_OK, "Man"},  // a NUL ends the text
      // Cut-off input: the partial group is an error, never silently dropped.
      {"TQ", 0, ENC_ERR_BADTEXT, nullptr},
      {"TWF", 0, ENC_ERR_BADTEXT, nullptr},
      {"TWFuT", 0, ENC_ERR_BADTEXT, nullptr},
      {"TWFuTWFu", 6, ENC_ERR_BADTEXT, nullptr},
      // Characters outside the alphabet, including codes 128-255.
      {"TW-u", 0, ENC_ERR_BADTEXT, nullptr},
      {"TW\xc3u", 0, ENC_ERR_BADTEXT, nullptr},
      {"T*==", 0, ENC_ERR_BADTEXT, nullptr},
      // Misplaced padding and data after it.
      {"=WFu", 0, ENC_ERR_BADTEXT, nullptr},
      {"TW=u", 0, ENC_ERR_BADTEXT, nullptr},
      {"TQ==TWFu", 0, ENC_ERR_BADTEXT, nullptr},
  };
  for (const Case& c : cases) {
    // strlen would stop at the NUL inside one row, so that row gives 12 itself: the length then
    // reaches past the NUL and the decoder has to stop there on its own.
    const INT n = c.n ? c.n : static_cast<INT>(std::strlen(c.text));
    BYTE out[32] = {};
    // The start value 77 shows that a failed call sets the length to 0 and does not leave it
    // alone.
    INT len = 77;
    EXPECT_EQ(c.status, ZelkB64ToBin(c.text, n, out, &len, sizeof out)) << c.text;
    if (c.status == ENC_OK) {
      EXPECT_EQ(std::string(c.bytes), std::string(reinterpret_cast<char*>(out), len)) << c.text;
    } else {
      EXPECT_EQ(0, len) << c.text;
    }
  }
}

TEST(TextEncoder, DecoderStaysInsideTheGivenLength) {
  // Only the first 4 of 8 characters are given; the rest must not be read.
  const char text[] = "TWFuTWFu";
  BYTE out[8] = {};
  INT len = 0;
  // Capacity 3 is exactly the decoded size, so the decoder, unlike the encoder, needs no room for
  // a terminator.
  ASSERT_EQ(ENC_OK, ZelkB64ToBin(text, 4, out, &len, 3));
  EXPECT_EQ(3, len);
  // Blanks up to the end of the given length.
  ASSERT_EQ(ENC_OK, ZelkB64ToBin("TWFu  TWFu", 6, out, &len, 6));
  EXPECT_EQ(3, len);
  // Eight characters decode to 6 bytes, one more than the capacity.
  EXPECT_EQ(ENC_ERR_CAPACITY, ZelkB64ToBin(text, 8, out, &len, 5));
  EXPECT_EQ(ENC_ERR_LENGTH, ZelkB64ToBin(text, 0, out, &len, 5));
  EXPECT_EQ(ENC_ERR_NULL, ZelkB64ToBin(nullptr, 4, out, &len, 5));
}

TEST(TextEncoder, Base64SizeTable) {
  // The size is 4 characters for each started group of 3 bytes plus the terminator, so 3 bytes
  // need 5 and 4 bytes need 9. A negative count, or one whose result would not fit an INT, gives
  // the error code instead of a size.
  const INT cases[][2] = {{0, 1}, {1, 5}, {3, 5}, {4, 9}, {-1, ENC_ERR_ALLOC}, {0x7fffffff, ENC_ERR_ALLOC}};
  for (const auto& c : cases) EXPECT_EQ(c[1], enc_Base64Size(c[0])) << c[0];
}

TEST(TextEncoder, ScrambleBase64RoundTrip) {
  // The lengths 1, 2, 3, 11 and 300 cover every remainder of a division by 3, and so each kind of
  // base64 padding; the last text is made of bytes above 127.
  for (const std::string& plain : std::vector<std::string>{"1", "ab", "pw!", "secret-pass", std::string(300, '\x80')}) {
    const std::string text = Scramble64(plain);
    EXPECT_EQ(static_cast<size_t>(enc_Base64Size(static_cast<INT>(plain.size())) - 1), text.size());
    std::vector<BYTE> back(text.size() + 1, 0);
    INT len = 0;
    ASSERT_EQ(ENC_OK, enc_Base64Unscramble(text.data(), static_cast<INT>(text.size()), back.data(), &len,
                                           static_cast<INT>(back.size())));
    EXPECT_EQ(plain, std::string(reinterpret_cast<char*>(back.data()), len));
  }
  BYTE out[4];
  INT len = 0;
  // A fault in the base64 text comes back as the decoder's own error code.
  EXPECT_EQ(ENC_ERR_BADTEXT, enc_Base64Unscramble("TW!u", 4, out, &len, 4));
  EXPECT_EQ(ENC_ERR_LENGTH, enc_Base64Unscramble("TWFu", 0, out, &len, 4));
}

TEST(TextEncoder, UnitConversionsAndSplit) {
  // One inch is 254 tenths of a millimetre, so 2159 * 100 / 254 = 850. Results round to the
  // nearest unit, with 1 giving 0.39 and thus 0, and 2 giving 0.79 and thus 1; negative values
  // mirror positive ones.
  const LONG tenthToHund[][2] = {{2159, 850}, {-2159, -850}, {1, 0}, {2, 1}, {0, 0}};
  for (const auto& c : tenthToHund) EXPECT_EQ(c[1], sys_TenthMmToHundredthInch(c[0])) << c[0];
  const LONG hundToTenth[][2] = {{850, 2159}, {-850, -2159}, {1, 3}, {0, 0}};
  for (const auto& c : hundToTenth) EXPECT_EQ(c[1], sys_HundredthInchToTenthMm(c[0])) << c[0];
  WORD i = 0, f = 0;
  // With 0 as first argument the fraction is in hundredths, so 850 splits into 8 and 50; with 1 it
  // is in tenths, so the fraction is 5.
  ASSERT_TRUE(sys_SplitHundredths(0, 850, &i, &f));
  EXPECT_EQ(8, i);
  EXPECT_EQ(50, f);
  ASSERT_TRUE(sys_SplitHundredths(1, 850, &i, &f));
  EXPECT_EQ(5, f);
  EXPECT_FALSE(sys_SplitHundredths(0, 850, nullptr, &f));
}

TEST(TextEncoder, EncodeTextRoundTrip) {
  for (const char16_t* text : {u"1", u"fax-password", u"\u00e9t\u00e9 \u00fc"}) {
    LPWSTR enc = nullptr, dec = nullptr;
    // Mode 1 encodes and mode 2 decodes. Each successful call allocates its result, which the
    // caller releases with GlobalFree.
    ASSERT_TRUE(enc_EncodeText(1, text, &enc)) << std::u16string(text).size();
    ASSERT_TRUE(enc_EncodeText(2, enc, &dec));
    EXPECT_EQ(std::u16string(text), std::u16string(dec));
    GlobalFree(enc);
    GlobalFree(dec);
  }
  // This marker address is never dereferenced. It shows that a failed call does not even null the
  // pointer, so a caller must look at the result before using or freeing it.
  LPWSTR out = reinterpret_cast<LPWSTR>(0x1);
  EXPECT_FALSE(enc_EncodeText(1, u"", &out));
  EXPECT_FALSE(enc_EncodeText(2, u"Q", &out));      // one character cannot decode
  EXPECT_FALSE(enc_EncodeText(2, u"QUJ*", &out));   // bad character
  EXPECT_EQ(reinterpret_cast<LPWSTR>(0x1), out);     // left unchanged on failure
}

TEST(TextEncoder, PaperRegion) {
  EXPECT_EQ(2, sys_GetPaperRegion(0));
  // The rows sit on both sides of each change of region: 2 and 3, 49 and 50, 59 and 60, 599 and
  // 600.
  const DWORD cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {49, 2}, {50, 1}, {59, 1}, {60, 2}, {500, 1}, {599, 1}, {600, 2}};
  for (const auto& c : cases) EXPECT_EQ(static_cast<INT>(c[1]), sys_PaperRegionOfCountry(c[0])) << c[0];
}

// A machine of its own for each test: registry and disks under a scratch folder.
class TextEncoderMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    // Process id and test name together give each test its own folder, so neither parallel runs
    // nor neighbouring tests share a registry or disk.
    root_ = std::string(tmp ? tmp : "/tmp") + "/drvhelp-enc-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(tavo_sim_SetSystemRoot(root_.c_str()));
    std::filesystem::create_directories(root_ + "/c");  // the machine's C: drive
  }
  void TearDown() override {
    // The clock callback reads a local variable of the FileAge test, which no longer exists here,
    // so the callback has to be taken out.
    tavo_sim_SetClock(nullptr, nullptr);
    enc_ReloadKey();
  }
  std::string root_;
};

TEST_F(TextEncoderMachine, KeyOverrideFromRegistry) {
  HKEY k = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, ENC_KEY_REG_PATH, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &k, nullptr));
  struct Case {
    DWORD type;
    std::vector<BYTE> data;
    std::vector<BYTE> key;
  } cases[] = {
      {REG_BINARY, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {REG_BINARY, {1, 2, 3}, {kEncDefaultKey, kEncDefaultKey + 4}},  // wrong size: default
      {REG_DWORD, {1, 2, 3, 4}, {kEncDefaultKey, kEncDefaultKey + 4}},  // wrong type: default
  };
  // All rows write the same registry value. The first one installs 1, 2, 3, 4, so the next two
  // also show that a reload returns to the default key and does not keep the previous one.
  for (const Case& c : cases) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(k, ENC_KEY_REG_VALUE, 0, c.type, c.data.data(),
                                            static_cast<DWORD>(c.data.size())));
    enc_ReloadKey();
    BYTE key[4];
    enc_GetKey(key);
    EXPECT_EQ(c.key, std::vector<BYTE>(key, key + 4)) << c.data.size();
  }
  // The value goes before teardown reloads the key, so that the reload finds no override.
  RegDeleteValueW(k, ENC_KEY_REG_VALUE);
  RegCloseKey(k);
}

// Reads the time through ctx at each call, so a test sets the clock by changing the variable it
// points to.
ULONGLONG ClockAt(void* ctx) { return *static_cast<ULONGLONG*>(ctx); }

TEST_F(TextEncoderMachine, FileAge) {
  const char16_t* path = u"C:\\age.tmp";
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << GetLastError();
  CloseHandle(h);
  WIN32_FIND_DATAW data;
  HANDLE f = FindFirstFileW(path, &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, f);
  FindClose(f);
  // Joins the two halves of the FILETIME into one count of 100 ns units. The clock values below
  // are offsets from this real write time, which keeps the cases exact.
  const ULONGLONG written =
      ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
  struct Case {
    LONGLONG nowMinusWritten;  // 100 ns
    DWORD seconds;
    BOOL older;
  } cases[] = {{600000000, 60, TRUE}, {599999999, 60, FALSE}, {-10000000, 0, FALSE}, {1, 0, TRUE}};
  // 60 seconds are 600000000 units: an age equal to the limit counts as older, one unit less does
  // not. The row of -10000000 puts the write one second into the future, which must not wrap round
  // to a huge age.
  for (const Case& c : cases) {
    ULONGLONG now = written + c.nowMinusWritten;
    tavo_sim_SetClock(ClockAt, &now);
    EXPECT_EQ(c.older, sys_IsFileOlderThan(path, c.seconds)) << c.nowMinusWritten;
  }
  EXPECT_FALSE(sys_IsFileOlderThan(u"C:\\missing.tmp", 0));
}

}  // namespace

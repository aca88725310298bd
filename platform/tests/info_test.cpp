/*
 * Checks the simulated Windows calls that report on the user, computer, locale, version, token
 * groups and message boxes. Their answers depend on settings that outlive a single call, so the
 * fixture resets them before and after each test. A test typically changes a setting through a
 * tavo_sim_ function and reads the effect back through the Windows function. For administrators
 * the same setting is read in two ways, by walking the token's groups and by asking
 * CheckTokenMembership, because the two may differ.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tavo_sim_info.h"
#include "platform/winerror.h"
#include "platform/winhandle.h"
#include "platform/wininfo.h"

namespace {

class Info : public ::testing::Test {
 protected:
  void SetUp() override { tavo_sim_ResetInfo(); }
  void TearDown() override { tavo_sim_ResetInfo(); }
};

TEST_F(Info, NamesFollowTheirBufferRules) {
  WCHAR name[16];
  // The count is both input and output. Three units are too few, so the call fails and stores the
  // 9 it needs, and the next call passes that 9 straight back as its buffer size.
  DWORD n = 3;
  EXPECT_FALSE(GetUserNameW(name, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(n, 9u);  // "TavoUser" with the NUL
  ASSERT_TRUE(GetUserNameW(name, &n));
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(std::u16string(name), u"TavoUser");
  // The computer name has its own rules. A short buffer fails with a different error code and
  // reports the size with the NUL, 8, while success reports the length without it, 7.
  n = 3;
  EXPECT_FALSE(GetComputerNameW(name, &n));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(n, 8u);
  ASSERT_TRUE(GetComputerNameW(name, &n));
  EXPECT_EQ(n, 7u);  // without the NUL
  tavo_sim_SetUserName(u"SYSTEM");
  char a[16];
  n = 16;
  ASSERT_TRUE(GetUserNameA(a, &n));
  EXPECT_STREQ(a, "SYSTEM");
  tavo_sim_SetUserName(nullptr);
  n = 16;
  EXPECT_FALSE(GetUserNameW(name, &n));
}

TEST_F(Info, LocalesAnswerFromTheirTable) {
  struct Case {
    LCID lcid;
    LCTYPE type;
    const char16_t* text;
  } cases[] = {
      {0x0409, LOCALE_ICOUNTRY, u"1"},           {0x0411, LOCALE_ICOUNTRY, u"81"},
      {0x0C04, LOCALE_ICOUNTRY, u"852"},         {0x0809, LOCALE_ICOUNTRY, u"44"},
      {0x0411, LOCALE_IDEFAULTANSICODEPAGE, u"932"}, {0x0409, LOCALE_IDEFAULTCODEPAGE, u"437"},
      {0x0411, LOCALE_SISO3166CTRYNAME, u"JP"},  {0x0407, LOCALE_SISO639LANGNAME, u"de"},
      {0x0411, LOCALE_ILANGUAGE, u"0411"},       {0x0407, LOCALE_SDECIMAL, u","},
      {0x0409, LOCALE_IPAPERSIZE, u"1"},         {0x040C, LOCALE_IPAPERSIZE, u"9"},
  };
  for (const Case& c : cases) {
    WCHAR buf[32];
    // A null buffer of size 0 asks for the length, terminator included, and the real fetch must
    // return that same number.
    int need = GetLocaleInfoW(c.lcid, c.type, nullptr, 0);
    EXPECT_EQ(GetLocaleInfoW(c.lcid, c.type, buf, 32), need);
    EXPECT_EQ(std::u16string(buf), c.text) << c.lcid << " " << c.type;
  }
  tavo_sim_SetUserLocale(0x0411);
  WCHAR buf[4];
  EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
  // "81" and its NUL make 3 units, which is why the same query with room for 2 fails.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"81");
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  DWORD number = 0;
  // With LOCALE_RETURN_NUMBER the buffer receives a DWORD instead of text. The size is still
  // counted in WCHARs, so 4 bytes are passed and returned as 2.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                           reinterpret_cast<LPWSTR>(&number), 2),
            2);
  EXPECT_EQ(number, 81u);
  tavo_sim_SetUserLocale(0x0999);  // unknown: the locale cannot be read
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Info, VersionRecordsAndChecks) {
  OSVERSIONINFOEXW ex{};
  // The size field tells the call which record it was given, so it must be set first. The plain
  // and the extended structure are both accepted, and 100, which matches neither, is refused
  // further down.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
  OSVERSIONINFOW bad{};
  bad.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(&bad));
  tavo_sim_SetVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT, u"Service Pack 3");
  OSVERSIONINFOA a{};
  a.dwOSVersionInfoSize = sizeof a;
  ASSERT_TRUE(GetVersionExA(&a));
  EXPECT_EQ(a.dwMinorVersion, 1u);
  EXPECT_STREQ(a.szCSDVersion, "Service Pack 3");
  // The low byte is the major version and the next byte the minor one, so 5.1 reads as 0x0105.
  EXPECT_EQ(GetVersion() & 0xFFFF, 0x0105u);
  // The simulated 5.1 is the left side of each comparison, and the minor number counts only when
  // the majors are equal. So 5.1 is at least 4.9 although 1 is less than 9, but it is not at least
  // 5.2.
  struct Case {
    DWORD major, minor;
    BYTE cond;
    bool expect;
  } cases[] = {{5, 1, VER_GREATER_EQUAL, true}, {5, 2, VER_GREATER_EQUAL, false}, {4, 9, VER_GREATER_EQUAL, true},
               {6, 0, VER_LESS, true},          {5, 1, VER_EQUAL, true},          {5, 1, VER_GREATER, false}};
  for (const Case& c : cases) {
    OSVERSIONINFOEXW want{};
    want.dwOSVersionInfoSize = sizeof want;
    want.dwMajorVersion = c.major;
    want.dwMinorVersion = c.minor;
    ULONGLONG mask = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, c.cond), VER_MINORVERSION, c.cond);
    EXPECT_EQ(VerifyVersionInfoW(&want, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE, c.expect)
        << c.major << "." << c.minor << " cond " << int(c.cond);
  }
}

// The administrator test as the stamps store does it: walk the token's
// groups for BUILTIN\Administrators with EqualSid.
bool groupsHoldAdmins(DWORD* attributes) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(nullptr, TOKEN_QUERY, &token)) return false;
  // 16 bytes are too few on purpose: the first call must fail and report the size, and the second
  // then fetches the groups.
  std::vector<BYTE> buf(16);
  DWORD need = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buf.data(), 16, &need));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  buf.resize(need);
  EXPECT_TRUE(GetTokenInformation(token, TokenGroups, buf.data(), need, &need));
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  // The two sub-authorities, the built-in domain and the administrators alias, form the well-known
  // SID S-1-5-32-544. The call allocates it, so it has to go back through FreeSid.
  EXPECT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                       &admins));
  bool found = false;
  auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buf.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if (EqualSid(groups->Groups[i].Sid, admins)) {
      // The attributes are written only when the group is found, so the caller must give its
      // variable a value beforehand.
      found = true;
      *attributes = groups->Groups[i].Attributes;
    }
  FreeSid(admins);
  EXPECT_TRUE(CloseHandle(token));
  return found;
}

TEST_F(Info, AdministratorMembershipIsASetting) {
  // In deny-only mode the two views disagree: the group is still listed in the token, but it does
  // not count as membership.
  struct Case {
    int mode;
    bool inGroups;
    bool member;  // CheckTokenMembership: enabled groups only
  } cases[] = {{TAVO_SIM_ADMIN_NONE, false, false},
               {TAVO_SIM_ADMIN_ENABLED, true, true},
               {TAVO_SIM_ADMIN_DENY_ONLY, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tavo_sim_SetAdminMembership(c.mode);
    DWORD attributes = 0;
    EXPECT_EQ(groupsHoldAdmins(&attributes), c.inGroups);
    if (c.mode == TAVO_SIM_ADMIN_DENY_ONLY) { EXPECT_EQ(attributes, static_cast<DWORD>(SE_GROUP_USE_FOR_DENY_ONLY)); }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                         0, &admins));
    // Starts as TRUE so that the cases expecting no membership pass only if the call really writes
    // FALSE.
    BOOL member = TRUE;
    ASSERT_TRUE(CheckTokenMembership(nullptr, admins, &member));
    EXPECT_EQ(member != FALSE, c.member);
    FreeSid(admins);
  }
}

TEST_F(Info, MessageBoxesTakeQueuedAnswersAndAreRecorded) {
  // A queued answer serves one box. The next call finds the queue empty and falls back to its
  // default button, which for the third of Yes, No and Cancel is Cancel.
  tavo_sim_QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Overwrite the stamp?", u"Stamps", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Nothing queued: the default button.
  EXPECT_EQ(MessageBoxW(nullptr, u"t", nullptr, MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "plain", "cap", MB_OK), IDOK);
  // Boxes are recorded in call order whether or not their answer was queued. Text from the ANSI
  // call is read back as UTF-16 like the rest, and an index equal to the count is refused.
  ASSERT_EQ(tavo_sim_GetMessageBoxCount(), 3u);
  TAVO_SIM_MESSAGEBOX box;
  ASSERT_TRUE(tavo_sim_GetMessageBox(0, &box));
  EXPECT_EQ(std::u16string(box.text), u"Overwrite the stamp?");
  EXPECT_EQ(std::u16string(box.caption), u"Stamps");
  EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(box.answer, IDNO);
  ASSERT_TRUE(tavo_sim_GetMessageBox(2, &box));
  EXPECT_EQ(std::u16string(box.text), u"plain");
  EXPECT_FALSE(tavo_sim_GetMessageBox(3, &box));
  tavo_sim_ClearMessageBoxes();
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
}

}  // namespace

// The colour profiles page's check of a chosen profile: real profiles of
// the system's colour folder (package icc-profiles-free), and headers
// written from the profile format's layout.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/common/ModuleHelpers.h"
#include "driver/ui/pages/UI_ProfilesPage.h"
#include "platform/tavo_sim_info.h"
#include "platform/wininfo.h"

namespace {

// Runs UI_ProfileCheckFile over installed profiles and over small files written here, and checks
// its answer together with the warning shown. Header() writes a file into the test's own scratch
// folder, OnHost() turns its path into the form the check takes, and Warning() fetches the one
// message and clears it, so the next case counts from zero. Wide() and OnHost() convert character
// by character, which suits ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The host path as a Windows path of the host's own root.
std::u16string OnHost(const std::string& path) {
  // For example, /tmp/a.icc becomes Z:\tmp\a.icc.
  std::u16string w = u"Z:" + Wide(path);
  for (auto& c : w)
    if (c == u'/') c = u'\\';
  return w;
}

class ProfileCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    sys_AttachModule(nullptr, nullptr);  // the messages' texts
    tavo_sim_ClearMessageBoxes();
    const char* tmp = std::getenv("TAVO_TEST_TMP");
    // Process id and test name keep tests that run at the same time out of each other's folders,
    // which TearDown deletes whole.
    dir_ = std::string(tmp ? tmp : "/tmp") + "/profiles_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("mkdir -p '" + dir_ + "'").c_str());
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    tavo_sim_ClearMessageBoxes();
    sys_DetachModule();
  }
  // A 132-byte header: class at 12, colour space at 16, connection space at
  // 20, signature at 36.
  std::string Header(const char* cls, const char* space, const char* pcs, const char* sig = "acsp",
                     size_t size = 132) {
    std::vector<char> h(size, 0);
    auto put = [&](size_t at, const char* four) {
      // A field is written only if all four bytes fit. At 131 bytes the last field, ending at 40,
      // still does, so that file differs from an accepted one in its length alone.
      if (at + 4 <= h.size()) std::memcpy(h.data() + at, four, 4);
    };
    put(12, cls);
    put(16, space);
    put(20, pcs);
    put(36, sig);
    // The name spells out the fields and the size, so cases do not overwrite each other and a
    // failure message tells which one it was.
    std::string path = dir_ + "/" + cls + space + pcs + sig + std::to_string(size) + ".icc";
    // The temporary stream is closed at the end of the statement, so the bytes are on disk before
    // the check opens the file.
    std::ofstream(path, std::ios::binary).write(h.data(), static_cast<std::streamsize>(h.size()));
    return path;
  }
  // The one warning shown, or empty.
  std::u16string Warning() {
    // Exactly one message is demanded, so a refusal that stays silent or warns twice fails here.
    EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 1u);
    TAVO_SIM_MESSAGEBOX box{};
    if (!tavo_sim_GetMessageBox(0, &box)) return u"";
    EXPECT_NE(box.type & MB_ICONWARNING, 0u);
    std::u16string text = box.text;
    tavo_sim_ClearMessageBoxes();
    return text;
  }
  std::string dir_;
};

TEST_F(ProfileCheck, TheSystemsRgbDisplayProfilesAreAccepted) {
  for (const char* p : {"/usr/share/color/icc/sRGB.icc", "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"}) {
    // Without this a missing package would look like a refused profile.
    ASSERT_EQ(access(p, R_OK), 0) << p << " (package icc-profiles-free)";
    EXPECT_EQ(UI_ProfileCheckFile(nullptr, nullptr, OnHost(p).c_str()), 1) << p;
  }
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
}

TEST_F(ProfileCheck, ProfilesOfAnotherKindAreRefusedWithMessage388) {
  // A Lab colour-space profile and a grey one of the same package.
  for (const char* p : {"/usr/share/color/icc/ITULab.icc", "/usr/share/color/icc/Gray.icc"}) {
    ASSERT_EQ(access(p, R_OK), 0) << p;
    EXPECT_EQ(UI_ProfileCheckFile(nullptr, nullptr, OnHost(p).c_str()), 0) << p;
    std::u16string w = Warning();
    EXPECT_NE(w.find(u"cannot be used"), std::u16string::npos) << p;
  }
  // The first two rows are accepted and show that both classes and both connection spaces pass.
  // Each row after them has one value that neither accepted row has: class, colour space,
  // signature, connection space or length.
  struct Case {
    const char *cls, *space, *pcs, *sig;
    size_t size;
    INT accepted;
  } cases[] = {
      {"mntr", "RGB ", "XYZ ", "acsp", 132, 1}, {"scnr", "RGB ", "Lab ", "acsp", 132, 1},
      {"prtr", "RGB ", "XYZ ", "acsp", 132, 0}, {"mntr", "CMYK", "Lab ", "acsp", 132, 0},
      {"mntr", "RGB ", "XYZ ", "acsx", 132, 0}, {"mntr", "RGB ", "Luv ", "acsp", 132, 0},
      {"mntr", "RGB ", "XYZ ", "acsp", 131, 0},
  };
  for (const Case& c : cases) {
    std::string path = Header(c.cls, c.space, c.pcs, c.sig, c.size);
    EXPECT_EQ(UI_ProfileCheckFile(nullptr, nullptr, OnHost(path).c_str()), c.accepted) << path;
    if (!c.accepted) {
      std::u16string w = Warning();
      EXPECT_NE(w.find(u"cannot be used"), std::u16string::npos) << path;
    }
  }
}

TEST_F(ProfileCheck, AFileThatCannotBeOpenedNamesTheFile) {
  std::u16string path = OnHost(dir_ + "/gone.icc");
  EXPECT_EQ(UI_ProfileCheckFile(nullptr, nullptr, path.c_str()), 0);
  std::u16string w = Warning();
  EXPECT_NE(w.find(u"\ngone.icc"), std::u16string::npos);
  // "profiles_" is part of the scratch folder's name, so finding it would mean the folder was
  // shown.
  EXPECT_EQ(w.find(u"profiles_"), std::u16string::npos) << "only the file name, not its folder";
  // A null path is refused with one warning as well; the call to Warning() checks that and
  // discards the text.
  EXPECT_EQ(UI_ProfileCheckFile(nullptr, nullptr, nullptr), 0);
  Warning();
}

TEST_F(ProfileCheck, APathLongerThan128AnsiBytesIsStillChecked) {
  // The 120 letters leave 8 of the 128 bytes, and "Z:", the scratch folder and the file name need
  // more than that.
  std::string deep = dir_ + "/" + std::string(120, 'd');
  std::system(("mkdir -p '" + deep + "'").c_str());
  std::string path = deep + "/p.icc";
  // Header() writes only into the scratch folder itself, so the file is made there and then moved
  // down.
  std::string made = Header("mntr", "RGB ", "XYZ ");
  std::rename(made.c_str(), path.c_str());
  EXPECT_EQ(UI_ProfileCheckFile(nullptr, nullptr, OnHost(path).c_str()), 1);
  EXPECT_EQ(tavo_sim_GetMessageBoxCount(), 0u);
}

}  // namespace

// Processes sharing one system root: registry changes of each survive the
// other's, and jobs get ids and files of their own. Two forked processes
// race; the parent reads what both left.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_store.h"
#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "sim_root.h"

namespace {

// Runs `body(n)` in two child processes released at once; true when both
// returned 0. What they say goes into *said, a line at a time.
template <typename Body>
bool raceTwo(Body body, std::string* said = nullptr) {
  int go[2], out[2];
  if (pipe(go) != 0 || pipe(out) != 0) return false;
  pid_t kids[2];
  for (int n = 0; n < 2; ++n) {
    kids[n] = fork();
    if (kids[n] == 0) {
      close(go[1]);
      close(out[0]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(3);  // the start: the parent closes its end
      _exit(body(n, out[1]));
    }
  }
  close(go[0]);
  close(out[1]);
  close(go[1]);
  std::string text;
  char buf[4096];
  for (ssize_t r; (r = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(r));
  close(out[0]);
  bool ok = true;
  for (pid_t k : kids) {
    int status = 0;
    ok = waitpid(k, &status, 0) == k && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  if (said) *said = text;
  return ok;
}

void say(int fd, const std::string& line) {
  const std::string l = line + "\n";
  (void)!write(fd, l.data(), l.size());
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' || std::string(e->d_name).size() > 2) names.push_back(e->d_name);
    closedir(d);
  }
  std::erase_if(names, [](const std::string& n) { return n == "." || n == ".."; });
  std::sort(names.begin(), names.end());
  return names;
}

constexpr int kWrites = 30;

std::u16string number(int i) {
  std::u16string s;
  for (char c : std::to_string(i)) s.push_back(static_cast<char16_t>(c));
  return s;
}

// Each process writes its own values through one open key while the other
// rewrites the same hive: every acknowledged value is in the hive at the end.
TEST(SharedRoot, RegistryChangesOfTwoProcessesAllSurvive) {
  const std::string root = FreshSystemRoot("shared-registry");
  tavo_sim_ReloadRegistry();
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  const bool ok = raceTwo([](int n, int) {
    tavo_sim_ReloadRegistry();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return 1;
    for (int i = 0; i < kWrites; ++i) {
      const std::u16string name = (n == 0 ? u"a" : u"b") + number(i);
      const DWORD v = static_cast<DWORD>(i);
      if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) != ERROR_SUCCESS)
        return 2;
    }
    RegCloseKey(key);
    return 0;
  });
  ASSERT_TRUE(ok);
  tavo_sim_ReloadRegistry();
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u * kWrites);
  RegCloseKey(k);
  // No write left a temporary file.
  for (const std::string& name : namesIn(root + "/registry"))
    EXPECT_TRUE(name == "HKCU.hive" || name == "HKLM.hive" || name == "HKU.hive" || name == ".lock") << name;
}

// Jobs of two processes on one printer of one root: ids never repeat, and
// each job file holds its own job.
TEST(SharedRoot, JobsOfTwoProcessesGetIdsAndFilesOfTheirOwn) {
  FreshSystemRoot("shared-spool");
  std::string said;
  const bool ok = raceTwo(
      [](int n, int out) {
        tavo_sim_RemoveAllPrinters();
        if (!tavo_sim_AddPrinter(u"Race", u"FILE:", u"Tavo")) return 1;
        HANDLE p = nullptr;
        if (!OpenPrinterW(u"Race", &p, nullptr)) return 2;
        for (int i = 0; i < kWrites; ++i) {
          DOC_INFO_1W di{const_cast<LPWSTR>(u"doc"), nullptr, const_cast<LPWSTR>(u"RAW")};
          const DWORD id = StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&di));
          if (id == 0) return 3;
          const std::string text(4000, static_cast<char>('a' + n));
          DWORD done = 0;
          if (!WritePrinter(p, const_cast<char*>(text.data()), static_cast<DWORD>(text.size()), &done)) return 4;
          if (!EndDocPrinter(p)) return 5;
          char path[1024];
          DWORD last = 0;
          if (!tavo_sim_GetLastJob(u"Race", &last, path, sizeof path) || last != id) return 6;
          say(out, std::to_string(n) + " " + std::to_string(id) + " " + path);
        }
        ClosePrinter(p);
        return 0;
      },
      &said);
  ASSERT_TRUE(ok);
  std::set<unsigned long> ids;
  size_t jobs = 0;
  for (size_t at = 0; at < said.size();) {
    const size_t end = said.find('\n', at);
    const std::string line = said.substr(at, end - at);
    at = end + 1;
    const size_t a = line.find(' '), b = line.find(' ', a + 1);
    const char who = static_cast<char>('a' + (line[0] - '0'));
    ids.insert(std::stoul(line.substr(a + 1, b - a - 1)));
    EXPECT_TRUE(ReadHostFile(line.substr(b + 1)) == std::string(4000, who)) << "another job's bytes in " << line;
    ++jobs;
  }
  EXPECT_EQ(jobs, 2u * kWrites);
  EXPECT_EQ(ids.size(), jobs) << "an id was given twice";
}

}  // namespace

/*
 * Exercises the emulated Windows module loader: finding a module by name, counting its references,
 * looking up exports, and turning a module handle back into a Windows path. One case sends bytes
 * through the output library to a simulated printer and compares them with the job file on the
 * host. The last case steers a small test module's DllMain through environment variables and takes
 * a file it leaves behind as proof of detach. Successful loads and frees must balance within a
 * test, because loaded modules are process-wide and a leftover reference would change later
 * lookups.
 */
#include <gtest/gtest.h>

#include "platform/winerror.h"
#include "platform/winfile.h"
#include "platform/winload.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "sim_root.h"

#include <unistd.h>

namespace {

using WriteFn = BOOL (*)(HANDLE, LPVOID, DWORD, LPDWORD);

TEST(Loader, FindsModulesByNameInAnyCaseAndCountsReferences) {
  const char16_t* names[] = {
      u"spoolout.dll",
      u"SPOOLOUT.DLL",
      u"SpoolOut",
      u"C:\\Windows\\System32\\spoolout.dll",
      u"/opt/elsewhere/spoolout.DLL",
  };
  HMODULE first = nullptr;
  for (const char16_t* n : names) {
    HMODULE m = LoadLibraryW(n);
    ASSERT_NE(m, nullptr) << tavo::ToUtf8(n);
    if (!first) first = m;
    EXPECT_EQ(m, first);  // one module, more references
  }
  // This is the sixth successful load after the five in the loop, so the five frees below leave
  // one reference. GetModuleHandleW must add none, or the module would outlive the sixth free.
  EXPECT_EQ(LoadLibraryA("spoolout.dll"), first);
  EXPECT_EQ(GetModuleHandleW(u"SPOOLOUT.dll"), first);
  EXPECT_NE(GetProcAddress(first, "SO_WriteSpool"), nullptr);
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"spoolout.dll"), first);  // one reference left
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleW(u"spoolout.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // The handle is stale now, so the loader has to recognise it as unknown instead of using it.
  EXPECT_FALSE(FreeLibrary(first));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Loader, ReportsMissingModulesAndExports) {
  EXPECT_EQ(LoadLibraryW(u"nosuchmodule.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // An empty name counts as a module that was not found, while a null pointer is a parameter
  // error.
  EXPECT_EQ(LoadLibraryW(u""), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HMODULE m = LoadLibraryW(u"spoolout.dll");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "SO_NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Only marked exports are visible, not the module's internals.
  EXPECT_EQ(GetProcAddress(m, "WritePrinter"), nullptr);
  // A small integer in place of the name pointer is an ordinal on Windows; reading address 1 as a
  // string would crash.
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(1)), nullptr);
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(0x10), "SO_WriteSpool"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  FreeLibrary(m);
}

TEST(Loader, ModuleFileNameIsAWindowsPathOfTheModuleFolder) {
  HMODULE m = LoadLibraryW(u"spoolout.dll");
  ASSERT_NE(m, nullptr);
  WCHAR buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(m, buf, MAX_PATH);
  std::u16string want = tavo::DriverDirectory() + u"\\spoolout.dll";
  EXPECT_EQ(std::u16string(buf, n), want);
  // Its folder is the module folder on the host.
  EXPECT_EQ(tavo::MapPath(want.substr(0, want.find_last_of(u'\\'))), tavo::ModuleDirectory());
  // Five characters hold four of the path plus the NUL. The return value is then the buffer size,
  // not the copied length, so the error code is what marks the cut.
  EXPECT_EQ(GetModuleFileNameW(m, buf, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buf), want.substr(0, 4));
  FreeLibrary(m);
}

TEST(Loader, OutputLibraryWritesThroughTheSpooler) {
  FreshSystemRoot("loader");
  ASSERT_TRUE(tavo_sim_AddPrinter(u"Loader Printer", u"LPT1:", u"Tavo"));
  // The folder given here plays no part in the match; the file name alone picks the module.
  HMODULE m = LoadLibraryA("C:\\Program Files\\Tavo\\SPOOLOUT.DLL");
  ASSERT_NE(m, nullptr);
  auto write = tavo_proc<WriteFn>(m, "SO_WriteSpool");
  ASSERT_NE(write, nullptr);
  HANDLE p = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"loader printer", &p, nullptr));
  DOC_INFO_1W di{};
  ASSERT_NE(StartDocPrinterW(p, 1, reinterpret_cast<LPBYTE>(&di)), 0u);
  char data[] = "\x1B%-12345X@PJL\r\n";
  DWORD done = 0;
  // The length leaves out the literal's closing NUL, which would otherwise end up in the job.
  ASSERT_TRUE(write(p, data, sizeof data - 1, &done));
  EXPECT_EQ(done, sizeof data - 1);
  ASSERT_TRUE(EndDocPrinter(p));
  char path[512];
  ASSERT_TRUE(tavo_sim_GetLastJob(u"Loader Printer", nullptr, path, sizeof path));
  EXPECT_EQ(ReadHostFile(path), std::string(data, sizeof data - 1));
  ClosePrinter(p);
  FreeLibrary(m);
  tavo_sim_RemoveAllPrinters();
}

}  // namespace

namespace {

TEST(Loader, DllMainSeesAttachWithTheModuleHandleAndDetach) {
  std::string mark = FreshSystemRoot("dllmain") + "/detached";
  setenv("TAVOPLAT_TESTMOD_MARK", mark.c_str(), 1);
  HMODULE m = LoadLibraryA(TAVOPLAT_TESTMOD);
  ASSERT_NE(m, nullptr);
  auto self = tavo_proc<HMODULE (*)()>(m, "TM_Self");
  ASSERT_NE(self, nullptr);
  // TM_Self returns what DllMain stored on attach, so this shows that both sides got the same
  // handle.
  EXPECT_EQ(self(), m);
  EXPECT_EQ(LoadLibraryA(TAVOPLAT_TESTMOD), m);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(access(mark.c_str(), F_OK), -1);  // still loaded
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(access(mark.c_str(), F_OK), 0);

  // Refusal can only be seen on a real attach, so the module had to be fully unloaded first; a
  // load that merely adds a reference would not reach this check in DllMain.
  setenv("TAVOPLAT_TESTMOD_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryA(TAVOPLAT_TESTMOD), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(GetModuleHandleW(u"tavoplat_testmod.dll"), nullptr);
  unsetenv("TAVOPLAT_TESTMOD_REFUSE");
  unsetenv("TAVOPLAT_TESTMOD_MARK");
}

}  // namespace

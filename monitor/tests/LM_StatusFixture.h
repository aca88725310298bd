// A port with status-manager clients for the unit tests: printers of the
// spooler on the port, the registry key that makes their driver watched by
// the status manager, and the status-manager stand-in's controls.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "monitor/client/LM_ManagerClient.h"
#include "monitor/status/LM_Deliver.h"
#include "monitor/status/LM_Publish.h"
#include "monitor/status/LM_StatusVariables.h"
#include "monitor/tests/LM_TestPort.h"
#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/winload.h"
#include "platform/winreg.h"

constexpr char16_t LM_KNOWN_DRIVER[] = u"Quillon Vantor 4410N";
constexpr char16_t LM_OTHER_DRIVER[] = u"Quillon Vantor 3300";

// The stand-in's controls, loaded from the same module the monitor loads.
struct LM_Manager {
  // Stays null until Load succeeds; the function pointers below may be called only after that.
  HMODULE module = nullptr;
  void (*reset)();
  void (*setItem)(LPCWSTR, LPCSTR, const void*, DWORD);
  void (*setPort)(LPCWSTR, LPCWSTR, WORD);
  void (*renamePrinter)(LPCWSTR, LPCWSTR);
  void (*setPrinterName)(LPCWSTR, LPCWSTR);
  void (*refuseOpen)(LPCWSTR, BOOL);
  void (*failUpdates)(LPCWSTR, DWORD);
  DWORD (*getUpdates)(LPCWSTR, LPCSTR, void*, DWORD*);
  void (*clearUpdates)(LPCWSTR);
  DWORD (*sessions)(LPCWSTR, DWORD*);

  // Resolves every control by its exported name, with decltype keeping each cast in step with the
  // pointer's declared signature, and then calls reset. Use it once per object: each successful
  // load takes a module reference, and the destructor gives back just one.
  bool Load() {
    module = LoadLibraryW(u"KTSRMZ.DLL");
    if (!module) return false;
    reset = tavo_proc<decltype(reset)>(module, "KTSIM_Reset");
    setItem = tavo_proc<decltype(setItem)>(module, "KTSIM_SetItem");
    setPort = tavo_proc<decltype(setPort)>(module, "KTSIM_SetPort");
    renamePrinter = tavo_proc<decltype(renamePrinter)>(module, "KTSIM_RenamePrinter");
    setPrinterName = tavo_proc<decltype(setPrinterName)>(module, "KTSIM_SetPrinterName");
    refuseOpen = tavo_proc<decltype(refuseOpen)>(module, "KTSIM_RefuseOpen");
    failUpdates = tavo_proc<decltype(failUpdates)>(module, "KTSIM_FailUpdates");
    getUpdates = tavo_proc<decltype(getUpdates)>(module, "KTSIM_GetUpdates");
    clearUpdates = tavo_proc<decltype(clearUpdates)>(module, "KTSIM_ClearUpdates");
    sessions = tavo_proc<decltype(sessions)>(module, "KTSIM_Sessions");
    reset();
    return true;
  }
  ~LM_Manager() {
    if (module) FreeLibrary(module);
  }
  // The last value of an item the printer received, or empty.
  std::string Last(LPCWSTR printer, LPCSTR item) {
    char buffer[1024];
    // Goes in as the room in the buffer and comes back as the length of the item, which keeps zero
    // bytes inside the value.
    DWORD size = sizeof buffer;
    getUpdates(printer, item, buffer, &size);
    return std::string(buffer, size);
  }
  // With no buffer and no size, only the number of updates is asked for.
  DWORD Count(LPCWSTR printer, LPCSTR item) { return getUpdates(printer, item, nullptr, nullptr); }
  DWORD Notifications(LPCWSTR printer) {
    DWORD n = 0;
    // The wanted number comes back through the second argument; the return value is not used here.
    sessions(printer, &n);
    return n;
  }
};

// Builds the 12 bytes of a three-word value such as PrinterStatus, for comparison with what Last
// or Value returns. The explicit length matters, since words often contain zero bytes.
inline std::string LM_Words(DWORD w0, DWORD w1, DWORD w2) {
  BYTE b[12];
  LM_PutWord(b, 0, w0);
  LM_PutWord(b, 1, w1);
  LM_PutWord(b, 2, w2);
  return std::string(reinterpret_cast<char*>(b), 12);
}

// The key only has to exist; no value is written under it.
inline void LM_WatchDriver(const char16_t* driver) {
  std::u16string key = std::u16string(u"SOFTWARE\\Quillon\\Trayline\\Printers\\") + driver + u"\\Status Variables";
  HKEY k;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) ==
      ERROR_SUCCESS)
    RegCloseKey(k);
}

// Waits in virtual time (each round yields to the other threads).
template <typename Condition>
bool LM_WaitFor(Condition done, int rounds = 3000) {
  // By default this sleeps up to 3000 times for 1 ms, then checks once more so that a change
  // during the last sleep still counts.
  for (int i = 0; i < rounds; ++i) {
    if (done()) return true;
    Sleep(1);
  }
  return done();
}

// The drivers of the tests' printers, which name this language monitor.
inline void LM_InstallDrivers() {
  for (LPCWSTR name : {LM_KNOWN_DRIVER, LM_OTHER_DRIVER}) {
    TAVO_SIM_DRIVER d{};
    d.name = name;
    d.version = 3;
    d.monitorName = LM_MONITOR_NAME;
    tavo_sim_AddPrinterDriver(&d);
  }
}

// Members are destroyed in reverse order, so the manager's module reference is released before the
// port goes.
struct LM_StatusTest : ::testing::Test {
  LM_TestPort port;
  LM_Manager manager;
  LM_PortContext* c = nullptr;

  // A USB port whose printer "Vantor" is of the known model.
  void SetUp() override {
    // Clears away printers that an earlier test in the same process may have left.
    tavo_sim_RemoveAllPrinters();
    // The drivers are installed before the printer that refers to one of them by name.
    LM_InstallDrivers();
    ASSERT_TRUE(tavo_sim_AddPrinter(u"Vantor", u"USB001", LM_KNOWN_DRIVER));
    ASSERT_TRUE(port.Open(u"USB001"));
    ASSERT_TRUE(tavo_sim_AddPort(u"USB001", u"TAVOPM", nullptr));
    // Borrowed from the port, which owns the context. It stays null if a step above failed, and
    // StopPoll in LM_JobTest checks for that.
    c = port.c;
    ASSERT_TRUE(manager.Load());
    LM_WatchDriver(LM_KNOWN_DRIVER);
    LM_WatchDriver(LM_OTHER_DRIVER);
  }
  // The last argument of 0 asks for no allocation, so looking at a variable does not give it a
  // value.
  LM_StatusVariable* Var(const char* name) { return LM_FindStatusVariable(name, c->statusVariables, c, 0); }
  // Empty when the row is not there or has no value. The length follows the stored count for
  // counted arrays, so PrinterOptConfig with 3 entries gives 28 bytes.
  std::string Value(const char* name) {
    LM_StatusVariable* v = Var(name);
    return v && v->value ? std::string(reinterpret_cast<char*>(v->value), LM_StatusValueSize(v)) : std::string();
  }
  DWORD Word(const char* name, size_t i = 0) {
    LM_StatusVariable* v = Var(name);
    // The odd constant stands for a missing value, so a test can tell it from a stored 0. The
    // index counts words, not bytes: 2 reads bytes 8 to 11.
    return v && v->value ? LM_GetWord(v->value, i) : 0xDEADBEEFu;
  }
  void SetStatus(DWORD w0, DWORD w1, DWORD w2) {
    // The store is made while holding the port, which other threads of the monitor may be using.
    LM_EnterPort(c);
    LM_StorePrinterStatus(c, w0, w1, w2);
    LM_LeavePort(c);
  }
};

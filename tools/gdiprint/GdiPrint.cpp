/*
 * Prints the built-in sample or a file through a simulated spooler and driver, and delivers the
 * resulting job file. GdiPrint_ParseOptions fills the options, which become driver settings;
 * GdiPrint_Run plays the pages into a device context, reads the spooled job back, may send it on
 * to a simulated printer, and writes it out with pictures of its sheets. Both kinds of document
 * are wrapped as DcPages, whose draw function is called later, so what it points to must live
 * through the run. Side products are registered as left-overs until the job is committed.
 */
#include "tools/gdiprint/GdiPrint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/winload.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/winerror.h"
#include "platform/wingdi.h"
#include "platform/wingdi_print.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "platform/winsync.h"
#include "monitor/net/LM_NetStatus.h"
#include "tools/simprinter/SimSnmpAgent.h"
#include "tools/simprinter/SimPrinter.h"
#include "tools/gdiprint/DcPlay.h"
#include "tools/gdiprint/FilePages.h"
#include "tools/gdiprint/SheetCounter.h"
#include "tools/hostkit/JobOutput.h"
#include "tools/hostkit/LeftOvers.h"
#include "tools/tavoprint/PagePictures.h"

namespace {

constexpr const char16_t* kPrinter = u"Tavo Sample";
// Pictures are read back from the job at this resolution whatever --resolution says; that option
// sets only the drawing surface.
constexpr uint32_t kPrinterResolution = 600;

// Gives the text behind "name=", pointing into the argument itself. For "--file" the argument
// "--file=a.pdf" yields "a.pdf", "--file=" an empty string, and "--files=x" or a bare "--file"
// null, so callers can tell an empty value from another option.
const char* valueOf(const char* arg, const char* name) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return nullptr;
  return arg + n + 1;
}

// The settings one option stands for, each with the option as the user
// wrote it, so a refused setting is named as the option.
struct NamedSetting {
  std::string option;
  GdiSettings settings;
};

// Builds the pairs of setting number and value in the form GdiPlay_MakeDevmode takes. The first
// five entries are there for every job, defaults included, so the result does not lean on the
// driver's own defaults. --mono, for one, gives {270, 1} and {15, 1}, while the two other colour
// modes share the value 2 for 15. GdiPrint_Settings joins the entries; GdiPrint_Run tries them one
// by one to find a refused option.
std::vector<NamedSetting> namedSettings(const GdiPrintOptions& o) {
  std::vector<NamedSetting> all = {
      {o.colourMode == 0 ? "--auto-colour" : o.colourMode == 2 ? "--colour" : "--mono",
       {{270, o.colourMode}, {15, o.colourMode == 1 ? 1 : 2}}},
      {"--resolution=" + std::to_string(o.resolution), {{20, o.resolution}, {21, o.resolution}}},
      {"--nup=" + std::to_string(o.pagesPerSheet), {{295, o.pagesPerSheet}}},
      {o.duplex == 1 ? "--duplex=off" : o.duplex == 2 ? "--duplex=long" : "--duplex=short", {{16, o.duplex}}},
      {"--copies=" + std::to_string(o.copies), {{12, o.copies}}},
  };
  // Without --collate the printer makes the copies, whatever the database's default.
  if (o.collate) {
    all.push_back({"--collate", {{18, 1}}});
  } else if (o.copies > 1) {
    // Named after --copies, since the user wrote no collate option that a refusal could point to.
    // A single copy sends no such setting at all.
    all.push_back({"--copies=" + std::to_string(o.copies), {{18, 0}}});
  }
  if (o.booklet) all.push_back({"--booklet", {{321, 2}}});
  if (o.poster != 0) {
    // Multiplying by 0x101 puts the same count into both bytes: 3 becomes 0x303.
    const std::string n = std::to_string(o.poster);
    // Poster Size names columns and rows in one byte each.
    all.push_back({"--poster=" + n + "x" + n, {{321, 1}, {296, o.poster * 0x101}}});
  }
  if (o.reverse) all.push_back({"--reverse", {{1312, 1}}});
  return all;
}

// An empty file that opens gives an empty vector with *ok true, so GdiPrint_Run tests for
// emptiness separately.
std::vector<uint8_t> readFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = in.is_open();
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  *ok = *ok && !in.bad();
  return bytes;
}

// The same job once more on a printer whose driver renders through the
// debug tap: the rendering library's BMP pictures of each sheet, in `folder`.
bool debugRun(const DrvDevmode& devmode, const DcPages& doc, const std::string& folder,
              std::vector<std::string>* bmps, std::string* error) {
  constexpr const char16_t* kDebugPrinter = u"Tavo Sample (debug output)";
  // A second driver and printer, so the job already spooled for the sample printer is left alone.
  // What differs is the data file the driver is installed with.
  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo Debug";
  d.version = 3;
  d.dataFile = u"TAVOBMP.DDD";
  if (!tavo_sim_AddPrinterDriver(&d) || !tavo_sim_AddPrinter(kDebugPrinter, u"FILE:", u"Tavo Debug")) {
    *error = "the debug printer cannot be installed in the simulated spooler";
    return false;
  }
  // The reference taken here is held until the job has been played, so the library that was told
  // the folder stays loaded while the driver works.
  HMODULE tap = LoadLibraryA("tavobmpzd.dll");
  using SetFolderFn = void (*)(const char*);
  auto setFolder = tap != nullptr ? tavo_proc<SetFolderFn>(tap, "ZBTAP_SetPictureFolder") : nullptr;
  if (setFolder == nullptr) {
    if (tap != nullptr) FreeLibrary(tap);
    *error = "tavobmpzd.dll does not load";
    return false;
  }
  std::error_code ec;
  // Only the pictures are the tool's: those of an earlier job go, the rest stays.
  auto picturesIn = [&folder, &ec]() {
    std::vector<std::string> found;
    // With an error code a missing or unreadable folder is an empty range, not an exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() == ".bmp" && (name.rfind("ras_", 0) == 0 || name.rfind("tag_", 0) == 0))
        found.push_back(e.path().string());
    }
    // A directory is listed in no particular order; sorting puts the pictures in the order of
    // their names.
    std::sort(found.begin(), found.end());
    return found;
  };
  std::filesystem::create_directories(folder, ec);
  // The names are gathered before the first removal, so the folder does not change under its own
  // iteration.
  for (const std::string& old : picturesIn()) std::filesystem::remove(old, ec);
  setFolder((folder + "/").c_str());
  // A copy without the page callback: the second run must not move the progress line of the first.
  // The copied draw function still reads the same sample or FilePages object.
  DcPages quiet = doc;
  quiet.onPage = nullptr;
  DcPlayResult play;
  DcPlay_PrintPages(kDebugPrinter, &devmode.pub, quiet, &play);
  // The folder is taken back while the library is still referenced; after FreeLibrary the function
  // pointer may no longer be valid.
  setFolder(nullptr);
  FreeLibrary(tap);
  char spooled[1024];
  // Only the pictures of this run are wanted, so its spooled job is deleted, and the stream file
  // in the folder with it.
  if (tavo_sim_GetLastJob(kDebugPrinter, nullptr, spooled, sizeof spooled) != 0) std::filesystem::remove(spooled, ec);
  std::filesystem::remove(folder + "/stream.bin", ec);
  *bmps = picturesIn();
  if (!play.ok || bmps->empty()) {
    *error = play.ok ? "the debug output wrote no picture" : "the driver failed the debug run: " + play.error;
    // All or nothing: a failed run takes its pictures back, including those of sheets that did
    // come out, and hands the caller an empty list.
    for (const std::string& bmp : *bmps) std::filesystem::remove(bmp, ec);
    bmps->clear();
    std::filesystem::remove(folder, ec);  // when empty
    return false;
  }
  return true;
}

// Returns false in every case, so a caller can report and leave in one statement. Other fields
// stay as they are, which is how the bytes a printer received survive a failed job.
bool fail(GdiPrintResult* r, const std::string& error) {
  r->ok = false;
  r->error = error;
  return false;
}


// --printer=sim: the job takes the road of a real print job from the
// spooler on: the spooler stand-in's port "USB001" served by the language
// monitor TAVOLM over the port monitor tavopm, to the simulated printer
// attached in-process as that port's device. The printer's driver is
// watched by the status manager, so the monitor wraps the job in its PJL
// header and trailer and follows the printer's job reports. The monitor's
// waits (its poll cycle, ClosePort's wait for the printer's end of the job)
// pass on the simulated clock.
const char* portStatusText(DWORD status) {
  // Compares the whole code, not single bits; a value outside this list falls through to "status
  // unknown".
  switch (status) {
    case 0: return "ready";
    case PORT_STATUS_OFFLINE: return "offline";
    case PORT_STATUS_PAPER_JAM: return "paper jam";
    case PORT_STATUS_PAPER_OUT: return "out of paper";
    case PORT_STATUS_OUTPUT_BIN_FULL: return "output bin full";
    case PORT_STATUS_PAPER_PROBLEM: return "paper problem";
    case PORT_STATUS_NO_TONER: return "no toner";
    case PORT_STATUS_DOOR_OPEN: return "door open";
    case PORT_STATUS_USER_INTERVENTION: return "needs attention";
    case PORT_STATUS_OUT_OF_MEMORY: return "out of memory";
    case PORT_STATUS_TONER_LOW: return "toner low";
    case PORT_STATUS_WARMING_UP: return "warming up";
    case PORT_STATUS_POWER_SAVE: return "power save";
  }
  return "status unknown";
}

// --printer=sim-tcp (network): the port is a Standard TCP/IP port
// "IP_127.0.0.1" whose printer is the simulated printer's TCP side on a free
// loopback port, and the printer's status comes from snmpd on loopback,
// which answers the printer's device ID; it needs the package snmpd.
bool printToSimPrinter(const std::vector<uint8_t>& job, FILE* echo, FILE* progress, GdiPrintResult* r,
                       bool network) {
  // The port's name is needed in two widths: UTF-16 for the spooler's calls, plain text for
  // messages.
  const char16_t* const kPort = network ? u"IP_127.0.0.1" : u"USB001";
  const char16_t* const kPortMonitor = network ? u"TCPMON.DLL" : u"TAVOPM";
  const std::string portText = network ? "IP_127.0.0.1" : "USB001";
  // The loopback agent's read community, set for the monitor too.
  static constexpr char kCommunity[] = "tavo-sim";
  // Has to spell the same text as kCommunity: the agent is started with one, the monitor reads the
  // other from the registry, and SNMP requests with a different community go unanswered.
  static constexpr char16_t kCommunityW[] = u"tavo-sim";
  static constexpr char16_t kSimPrinter[] = u"Tavo Sample USB";
  static constexpr char16_t kWatchedDriver[] = u"SOFTWARE\\Quillon\\Trayline\\Printers\\Tavo\\Status Variables";
  HKEY key;
  // The key is created without values and closed at once. A key that exists already is simply
  // opened by this call, and a failure is passed over.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWatchedDriver, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS)
    RegCloseKey(key);
  // The order of these locals counts. The server holds on to the printer, and the Undo below uses
  // the server; destruction runs backwards, so each is gone before what it depends on.
  tavo::sim::SimPrinter printer;
  tavo::sim::SimPrinterTcp server{printer};
  SimSnmpAgent agent;
  // Stopped, the run must not leave the agent running.
  LeftOver agentLeftOver(LeftOvers_Add([&agent] { agent.Stop(); }));
  WSADATA wsa{};
  const bool winsock = network && WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
  // Runs on each return from here on, early failures included. It stops the server or detaches the
  // USB printer, removes the monitors and gives back the real clock, so a later call in this
  // process starts from a clean state. WSACleanup is owed only when WSAStartup succeeded.
  struct Undo {
    bool network, winsock;
    tavo::sim::SimPrinterTcp* server;
    ~Undo() {
      if (network) server->Stop();
      else tavo::sim::SimPrinter::Detach(u"USB001");
      tavo_sim_RemoveMonitors();
      tavo_sim_SetVirtualTicks(FALSE, 0);
      if (winsock) WSACleanup();
    }
  } undo{network, winsock, &server};
  // The server and the agent come first because the registry values below carry the port numbers
  // they got. The values are in turn written before the monitors are installed and the port is
  // opened, so they are in place for the monitor's first look.
  if (network) {
    if (!SimSnmpAgent::Program())
      return fail(r, "--printer=sim-tcp needs snmpd (Debian package snmpd) for the printer's status; it is not installed");
    // Asking for port 0 lets the system choose a free one; a returned 0 means that listening
    // failed.
    const int tcp = server.Listen(0);
    if (tcp == 0 || !server.Start()) return fail(r, "the simulated printer cannot listen on 127.0.0.1");
    // The added configuration line makes snmpd answer the device ID object with this printer's own
    // ID, as a string in quotes.
    if (!agent.Start(kCommunity, std::string("override ") + LM_OID_DEVICE_ID + " octet_str \"" + printer.DeviceId() +
                                     "\"\n"))
      return fail(r, "snmpd does not start on 127.0.0.1");
    const char16_t host[] = u"127.0.0.1";
    const DWORD tcpPort = static_cast<DWORD>(tcp), snmpPort = agent.Port();
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\"
                        u"IP_127.0.0.1",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return fail(r, "the port IP_127.0.0.1 cannot be set up");
    // REG_SZ data includes the terminating zero, which sizeof on the array counts; a character
    // count would be wrong here, as each character takes two bytes.
    RegSetValueExW(key, u"HostName", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host);
    RegSetValueExW(key, u"PortNumber", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tcpPort), sizeof tcpPort);
    RegCloseKey(key);
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Quillon\\Trayline", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
      return fail(r, "the monitor's network settings cannot be written");
    // The TCP port is stored a second time under the language monitor's own key, next to the SNMP
    // port and community.
    RegSetValueExW(key, u"RawTcpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tcpPort), sizeof tcpPort);
    RegSetValueExW(key, u"SnmpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&snmpPort), sizeof snmpPort);
    RegSetValueExW(key, u"SnmpCommunity", 0, REG_SZ, reinterpret_cast<const BYTE*>(kCommunityW), sizeof kCommunityW);
    RegCloseKey(key);
  }
  const MONITOR2* table = nullptr;
  HANDLE monitor = nullptr;
  // The port monitor goes first, since the language monitor works on top of it. One that is
  // already installed is found by name and not installed again.
  for (auto [name, module] : {std::pair{kPortMonitor, u"tavopm.dll"}, std::pair{u"TAVOLM", u"TAVOLM.DLL"}}) {
    if (!tavo_sim_GetMonitor(name, &table, &monitor) && !tavo_sim_InstallMonitor(name, module))
      return fail(r, "the monitor " + tavo::ToUtf8(module) + " cannot be started");
  }
  // A port left from an earlier call is as good as a new one, hence the exception for
  // ERROR_ALREADY_EXISTS.
  if (!tavo_sim_AddPort(kPort, kPortMonitor, network ? u"Standard TCP/IP Port" : nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    return fail(r, "the simulated spooler has no port " + portText);
  if (!tavo_sim_AddPrinter(kSimPrinter, kPort, u"Tavo") ||
      !tavo_sim_SetPrinterAttributes(kSimPrinter, PRINTER_ATTRIBUTE_ENABLE_BIDI))
    return fail(r, "the printer on " + portText + " cannot be installed in the simulated spooler");
  if (!network && !printer.AttachTo(kPort)) return fail(r, "the simulated printer cannot be attached to USB001");
  // The simulated clock starts at the present tick count, so times taken before the switch do not
  // lie in its future. From here the waits need not pass in real time; Undo switches back.
  tavo_sim_SetVirtualTicks(TRUE, GetTickCount64());

  TAVO_SIM_OPEN_PORT port{};
  if (!tavo_sim_OpenPort(u"TAVOLM", kPort, kSimPrinter, &port))
    return fail(r, "the language monitor refused the port " + portText + " (error " + std::to_string(GetLastError()) +
                       ")");
  // Asked afresh at each use, so every message shows the state of that moment.
  auto status = [&] {
    DWORD code = 0;
    return tavo_sim_GetPortStatus(kPort, &code, nullptr, 0, nullptr) ? portStatusText(code) : "no status yet";
  };
  // One byte more than the 32 offered to the monitor, so the text stays terminated even when all
  // 32 are filled. It is read as single bytes in spite of the cast; a monitor that answers nothing
  // leaves it empty.
  char model[33] = {};
  DWORD needed = 0;
  WCHAR sysName[] = u"LM_SysName";
  port.table->pfnGetPrinterDataFromPort(port.port, 0, sysName, nullptr, 0, reinterpret_cast<LPWSTR>(model), 32,
                                        &needed);
  if (echo != nullptr)
    std::fprintf(echo, "gdiprint: printer %s on %s, %s\n", model[0] ? model : "(no answer)", portText.c_str(),
                 status());

  // The spooler structures take pointers to writable text, so these are arrays and not literals.
  WCHAR document[] = u"tavo sample";
  WCHAR printerName[] = u"Tavo Sample USB";
  DOC_INFO_1W doc{document, nullptr, nullptr};
  const DWORD jobId = tavo_sim_AddJob(kSimPrinter, document, 0);
  bool ok = port.table->pfnStartDocPort(port.port, printerName, jobId, 1, reinterpret_cast<LPBYTE>(&doc)) != FALSE;
  // The error number is put into words at once, before another call can replace it.
  std::string error = ok ? "" : "the port refused the job (error " + std::to_string(GetLastError()) + ")";
  size_t done = 0;
  for (int idle = 0; ok && done < job.size();) {
    DWORD written = 0;
    // At most 16384 bytes a call: a job of 40000 bytes goes out as 16384, 16384 and 7232, if each
    // write is taken whole. A partial write moves `done` by what was taken, and the next chunk
    // starts there.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(job.size() - done, 16384));
    if (!port.table->pfnWritePort(port.port, const_cast<uint8_t*>(job.data() + done), chunk, &written)) {
      error = "the printer took the job only up to byte " + std::to_string(done) + " (error " +
              std::to_string(GetLastError()) + ")";
      ok = false;
      break;
    }
    // Clamped to the chunk, so `done` cannot pass the end of the job whatever count the monitor
    // reports.
    done += std::min<DWORD>(written, chunk);
    // A successful write of 0 bytes means a busy printer, and is repeated. Only the 101st in a row
    // gives up; one accepted byte starts the count again.
    if (written == 0 && ++idle > 100) {
      error = std::string("the printer takes no data: ") + status();
      ok = false;
    } else if (written) {
      idle = 0;
    }
    if (progress != nullptr) {
      std::fprintf(progress, "\rgdiprint: sent %zu of %zu bytes, printer %s", done, job.size(), status());
      std::fflush(progress);
    }
  }
  // Also called after a failed write, so that the document is ended before the port is closed.
  port.table->pfnEndDocPort(port.port);
  if (progress != nullptr) std::fputc('\n', progress);
  // The printer's own end-of-job report tells the spooler the last page left.
  DWORD ejected = 0;
  // Up to 200 looks with 100 ms between them, 20 seconds in all. A report that does not come is no
  // failure: `ok` stays, and only the message below differs.
  for (int i = 0; ok && i < 200 && ejected == 0; ++i) {
    tavo_sim_GetJobControls(jobId, &ejected, nullptr);
    if (!ejected) Sleep(100);
  }
  if (echo != nullptr && ok)
    std::fprintf(echo, "gdiprint: %zu bytes to the simulated printer, %s, printer %s\n", done,
                 ejected ? "its last page out" : "no end-of-job report yet", status());
  port.table->pfnClosePort(port.port);
  // The connection's last bytes may still be on their way to the printer.
  for (size_t seen = 0, still = 0; network && still < 3 && seen < 100;) {
    // Finished after three looks in a row without a new byte, or after 100 looks, about ten
    // seconds. This waits in real time, as the server receives over a real socket and the
    // simulated clock says nothing about its progress.
    const size_t before = printer.Received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    still = printer.Received().size() == before ? still + 1 : 0;
    ++seen;
  }
  // Handed over after failures too, so the caller can see how far the job came.
  r->received = printer.Received();
  return ok ? true : fail(r, error);
}
}  // namespace

// Works through the arguments in order; a repeated option overwrites the earlier value, and the
// first bad argument ends the parsing with the fields before it already set. Combinations are
// judged only after the loop, so the order in which options are written does not matter. Help is
// merely noted: what follows it is still checked.
bool GdiPrint_ParseOptions(int argc, const char* const* argv, GdiPrintOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* v = nullptr;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      o->help = true;
    } else if (std::strcmp(arg, "--mono") == 0) {
      o->colourMode = 1;
    } else if (std::strcmp(arg, "--colour") == 0 || std::strcmp(arg, "--color") == 0) {
      o->colourMode = 2;
    } else if (std::strcmp(arg, "--auto-colour") == 0 || std::strcmp(arg, "--auto-color") == 0) {
      o->colourMode = 0;
    } else if ((v = valueOf(arg, "--file")) != nullptr) {
      if (*v == '\0') {
        *error = "--file needs a path";
        return false;
      }
      o->filePath = v;
    } else if ((v = valueOf(arg, "--output")) != nullptr) {
      if (*v == '\0') {
        *error = "--output needs a path";
        return false;
      }
      o->outputPath = v;
    } else if ((v = valueOf(arg, "--resolution")) != nullptr) {
      if (std::strcmp(v, "600") == 0) {
        o->resolution = 600;
      } else if (std::strcmp(v, "300") == 0) {
        o->resolution = 300;
      } else {
        *error = std::string("--resolution takes 600 or 300, not \"") + v + "\"";
        return false;
      }
    } else if ((v = valueOf(arg, "--nup")) != nullptr) {
      const std::string s(v);
      // Comparing the text first means that stoi sees only these five strings, so it cannot throw,
      // and spellings such as "04" are refused.
      if (s == "1" || s == "2" || s == "4" || s == "8" || s == "16") {
        o->pagesPerSheet = std::stoi(s);
      } else {
        *error = "--nup takes 1, 2, 4, 8 or 16, not \"" + s + "\"";
        return false;
      }
    } else if ((v = valueOf(arg, "--duplex")) != nullptr) {
      if (std::strcmp(v, "off") == 0) {
        o->duplex = 1;
      } else if (std::strcmp(v, "long") == 0) {
        o->duplex = 2;
      } else if (std::strcmp(v, "short") == 0) {
        o->duplex = 3;
      } else {
        *error = std::string("--duplex takes off, long or short, not \"") + v + "\"";
        return false;
      }
    } else if ((v = valueOf(arg, "--copies")) != nullptr) {
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      // strtol stops at the first character that is no digit, so "5x" is caught by *end and an
      // empty value by *v. A number too large for a long comes back as LONG_MAX and fails the
      // upper bound.
      if (*v == '\0' || *end != '\0' || n < 1 || n > 999) {
        *error = std::string("--copies takes 1 to 999, not \"") + v + "\"";
        return false;
      }
      o->copies = static_cast<int32_t>(n);
    } else if ((v = valueOf(arg, "--pages")) != nullptr) {
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*v == '\0' || *end != '\0' || n < 1 || n > 100000) {
        *error = std::string("--pages takes 1 to 100000, not \"") + v + "\"";
        return false;
      }
      // A limit of 0 cannot be given here; GdiPrint_Run reads 0 as no limit.
      o->pageLimit = static_cast<size_t>(n);
    } else if (std::strcmp(arg, "--collate") == 0) {
      o->collate = true;
    } else if (std::strcmp(arg, "--booklet") == 0) {
      o->booklet = true;
    } else if (std::strcmp(arg, "--reverse") == 0) {
      o->reverse = true;
    } else if ((v = valueOf(arg, "--poster")) != nullptr) {
      if (std::strcmp(v, "2x2") == 0) {
        o->poster = 2;
      } else if (std::strcmp(v, "3x3") == 0) {
        o->poster = 3;
      } else if (std::strcmp(v, "4x4") == 0) {
        o->poster = 4;
      } else {
        *error = std::string("--poster takes 2x2, 3x3 or 4x4, not \"") + v + "\"";
        return false;
      }
    } else if ((v = valueOf(arg, "--debug-output")) != nullptr) {
      if (std::strcmp(v, "bmp") != 0) {
        *error = std::string("--debug-output takes bmp, not \"") + v + "\"";
        return false;
      }
      o->debugBmp = true;
    } else if ((v = valueOf(arg, "--printer")) != nullptr) {
      if (std::strcmp(v, "file") == 0 || std::strcmp(v, "sim") == 0 || std::strcmp(v, "sim-tcp") == 0) {
        // One value sets two flags: file clears both, sim sets the first, sim-tcp both. Setting
        // them together keeps a later --printer from leaving half of an earlier one.
        o->simPrinter = std::strcmp(v, "file") != 0;
        o->simNetwork = std::strcmp(v, "sim-tcp") == 0;
      } else {
        *error = std::string("--printer takes file, sim or sim-tcp, not \"") + v + "\"";
        return false;
      }
    } else if ((v = valueOf(arg, "--pictures")) != nullptr) {
      if (std::strcmp(v, "png") == 0) {
        o->pictures = true;
      } else if (std::strcmp(v, "none") == 0) {
        o->pictures = false;
      } else {
        *error = std::string("--pictures takes png or none, not \"") + v + "\"";
        return false;
      }
    } else {
      *error = std::string("unknown option \"") + arg + "\"";
      return false;
    }
  }
  // One layout a job: a booklet or poster side holds one page.
  const std::string poster = "--poster=" + std::to_string(o->poster) + "x" + std::to_string(o->poster);
  if (o->booklet && o->poster != 0) {
    *error = "--booklet and " + poster + " cannot be used together";
    return false;
  }
  // The message names the option that was really given: --poster=2x2 with --nup=4 reads
  // "--poster=2x2 cannot be used with --nup=4". The prepared poster text for 0 is not shown, since
  // without a booklet this branch is entered only with a poster.
  if ((o->booklet || o->poster != 0) && o->pagesPerSheet != 1) {
    *error = (o->booklet ? std::string("--booklet") : poster) + " cannot be used with --nup=" +
             std::to_string(o->pagesPerSheet);
    return false;
  }
  return true;
}

// Written by hand beside GdiPrint_ParseOptions; nothing derives one from the other, so a changed
// option or range has to be changed in both.
const char* GdiPrint_Usage() {
  return "usage: gdiprint [options]\n"
         "  --file=PATH             print this PDF (each page rasterised by poppler's pdftoppm at the\n"
         "                          printer's resolution, shrunk to the printable area when larger)\n"
         "                          or PNG, JPEG or PPM image (fitted to the printable area) instead\n"
         "                          of the built-in sample\n"
         "  --pages=N               only the first N pages of the document\n"
         "  --output=PATH           the job file (default ./tavo-sample.prn); - for standard output;\n"
         "                          a device or FIFO is written as it is, a link to its file\n"
         "  --auto-colour | --colour | --mono\n"
         "                          the driver's Color Mode: automatic (each page colour or black\n"
         "                          and white by what it holds; the default), Color, Black and White\n"
         "  --resolution=600|300    the driver's Resolution: dots per inch of the drawing surface\n"
         "                          (the printer prints 600; default 600)\n"
         "  --nup=1|2|4|8|16        the driver's Pages per Sheet (default 1)\n"
         "  --duplex=off|long|short the driver's Duplex (default off)\n"
         "  --copies=N              the driver's Copies, 1-999 (default 1): the printer makes them\n"
         "  --collate               the driver's Collate: the driver sends the whole document\n"
         "                          once for each copy\n"
         "  --booklet               the driver's Layout Booklet: two pages a sheet side, shrunk and\n"
         "                          turned, in the order that folds into a booklet\n"
         "  --poster=2x2|3x3|4x4    the driver's Layout Poster: each page enlarged over that many sheets\n"
         "  --reverse               the driver's Reverse Order: the last page first\n"
         "  --pictures=png|none     a 75 dpi PNG of each sheet read back from the job file,\n"
         "                          PATH's stem + -page-001.png, ... (default png; none beside a\n"
         "                          device); none also removes an earlier job's\n"
         "  --debug-output=bmp      the job once more, through the rendering library's debug output:\n"
         "                          a 600 dpi BMP and a tag BMP of each sheet in PATH's stem + -bmp/\n"
         "  --printer=file|sim|sim-tcp\n"
         "                          sim: the job file also goes through the spooler's port, the\n"
         "                          language monitor and the port monitor to the simulated\n"
         "                          printer, with its status and the job's progress (default file);\n"
         "                          sim-tcp: the same over a network port to the printer on\n"
         "                          127.0.0.1, its status read by SNMP from snmpd (package snmpd)\n";
}

// Joins the settings of all options into one list, in the order namedSettings gives them, dropping
// the option names.
GdiSettings GdiPrint_Settings(const GdiPrintOptions& options) {
  GdiSettings all;
  for (const NamedSetting& n : namedSettings(options)) all.insert(all.end(), n.settings.begin(), n.settings.end());
  return all;
}

// One mark for each page of the sample, in page order: a colour and the rectangle it fills, in
// 1/600 inch. Pages three and four are drawn from this table, but the first two entries repeat
// what is drawn elsewhere and must be changed along with it. The second equals the bar i = 1
// below: level 0x40, from 900 to 1100.
const GdiPageMark kPageMarks[4] = {
    {0xFF0000, {600, 600, 1200, 1000}},    // the host sample's red rectangle
    {0x404040, {600, 900, 2400, 1100}},    // the second gray bar
    {0xFFFF00, {600, 600, 1800, 1400}},
    {0x008000, {600, 2000, 2000, 3000}},
};

GdiDocument GdiPrint_SampleDocument() {
  GdiDocument doc;
  doc.name = u"tavo sample";
  doc.unitsPerInch = 600;
  doc.pages.push_back(GdiPlay_SamplePage());
  GdiPage gray;
  for (int i = 0; i < 4; ++i) {
    // Levels 0, 0x40, 0x80 and 0xC0 from black to light gray. The same level goes into all three
    // colour bytes, so their order does not matter.
    const ULONG level = static_cast<ULONG>(0x40 * i);
    gray.rects.push_back({600, 600 + 300 * i, 2400, 800 + 300 * i, level << 16 | level << 8 | level});
  }
  gray.ellipses.push_back({2800, 600, 3800, 1600, 0x808080});
  GdiLine frame;
  // Five points for four sides: the last repeats the first to close the frame.
  frame.points = {{500, 500}, {4000, 500}, {4000, 2000}, {500, 2000}, {500, 500}};
  frame.width = 10;
  gray.lines.push_back(frame);
  doc.pages.push_back(gray);
  GdiPage yellow;
  const RECTL y = kPageMarks[2].rect;
  yellow.rects.push_back({y.left, y.top, y.right, y.bottom, kPageMarks[2].colour});
  yellow.ellipses.push_back({2200, 600, 3400, 1800, 0x00FFFF});
  doc.pages.push_back(yellow);
  GdiPage green;
  const RECTL g = kPageMarks[3].rect;
  green.rects.push_back({g.left, g.top, g.right, g.bottom, kPageMarks[3].colour});
  GdiLine magenta;
  // In inches the frame runs from 0.67 to 7 across and from 0.67 to 10.33 down, around the green
  // rectangle of this page.
  magenta.points = {{400, 400}, {4200, 400}, {4200, 6200}, {400, 6200}, {400, 400}};
  magenta.width = 40;
  magenta.colour = 0xFF00FF;
  green.lines.push_back(magenta);
  doc.pages.push_back(green);
  return doc;
}

namespace {

// Pictures of a job file: "<stem>-page-<n>.png" beside it.
std::string pictureStem(const std::string& target) {
  // The folder and the extension fall away: "out/job.prn" gives "job-page-".
  return std::filesystem::path(target).stem().string() + "-page-";
}

// Whether `name` is a picture of a job with this stem, numbered or zero-padded.
bool isPictureOf(const std::string& name, const std::string& stem) {
  // The length test asks for at least one character between stem and ending. With the stem
  // "job-page-", the names "job-page-001.png" and "job-page-12.png" match, while "job-page-.png"
  // and "job-page-1a.png" do not, so a user's own similarly named file is spared.
  if (name.size() <= stem.size() + 4 || name.compare(0, stem.size(), stem) != 0 ||
      name.compare(name.size() - 4, 4, ".png") != 0)
    return false;
  for (size_t i = stem.size(); i < name.size() - 4; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

// The pictures of an earlier job beside the job file that are not in `keep`:
// they would pass for sheets of this one.
void removeOldPictures(const std::string& target, const std::vector<std::string>& keep) {
  const std::filesystem::path p(target);
  // A bare file name has no parent path, and an empty path cannot be listed; "." stands in for it.
  const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  const std::string stem = pictureStem(target);
  std::error_code ec;
  std::vector<std::filesystem::path> old;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (!isPictureOf(name, stem)) continue;
    bool kept = false;
    // Only the file names are compared, as the entries of `keep` may spell the folder differently
    // from the listing.
    for (const std::string& k : keep) kept = kept || std::filesystem::path(k).filename() == name;
    if (!kept) old.push_back(e.path());
  }
  for (const auto& o : old) std::filesystem::remove(o, ec);
}

// The sheets' pictures, made in a folder of their own beside the job file
// and moved in beside it once the job has its name, so a run that fails
// leaves an earlier job's pictures as they were.
struct Pictures {
  std::string folder;
  LeftOver leftOver;
  std::vector<std::string> made;

  bool Make(const std::vector<uint8_t>& job, const std::string& target, std::string* error) {
    const std::filesystem::path p(target);
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    // Made in the target's own folder so that Place can move the files by rename, which does not
    // work across file systems. The leading dot hides it: for job.prn it is ".job-page-" plus six
    // characters chosen by mkdtemp.
    folder = (dir / ("." + pictureStem(target) + "XXXXXX")).string();
    if (::mkdtemp(folder.data()) == nullptr) {
      *error = "cannot make the pictures in " + dir.string() + ": " + std::strerror(errno);
      folder.clear();
      return false;
    }
    leftOver = LeftOver(LeftOvers_AddFolder(folder));
    return PagePictures_FromJob(job, kPrinterResolution, kPictureFactor, folder + "/" + pictureStem(target), &made,
                                error);
  }
  // Into place beside the job file; the paths there.
  std::vector<std::string> Place(const std::string& target) {
    const std::filesystem::path p(target);
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    std::vector<std::string> placed;
    std::error_code ec;
    for (const std::string& m : made) {
      const std::string to = (dir / std::filesystem::path(m).filename()).string();
      // A rename replaces an earlier job's picture of the same name in one step. One that fails is
      // left out of the result and does not stop the others.
      std::filesystem::rename(m, to, ec);
      if (!ec) placed.push_back(to);
    }
    // Comes after the moves, with the new names to keep: a job of two sheets following one of five
    // leaves pictures 1 and 2 and removes 3 to 5.
    removeOldPictures(target, placed);
    leftOver.Undo();
    return placed;
  }
};

// What the debug run makes in its folder (pictures, the library's temporary
// files), until the job has its name; what the folder held before stays.
uint64_t debugLeftOver(const std::string& folder) {
  std::error_code ec;
  // The state is taken now, so this has to be called before the debug run creates or fills the
  // folder; afterwards its files would count as the user's.
  const bool made = !std::filesystem::exists(folder, ec);
  std::vector<std::string> before;
  for (const auto& f : std::filesystem::directory_iterator(folder, ec)) before.push_back(f.path().filename().string());
  // Captured by value, because the action may run long after this function has returned. It
  // removes what the recorded listing lacks, and the folder itself only if it did not exist
  // before.
  return LeftOvers_Add([folder, made, before] {
    std::error_code e;
    std::vector<std::filesystem::path> now;
    for (const auto& f : std::filesystem::directory_iterator(folder, e))
      if (std::find(before.begin(), before.end(), f.path().filename().string()) == before.end())
        now.push_back(f.path());
    for (const auto& f : now) std::filesystem::remove_all(f, e);
    if (made) std::filesystem::remove(folder, e);  // when empty
  });
}

}  // namespace

// The draw function refers to `sample` and does not copy it, so the caller's document must outlive
// the returned pages.
DcPages GdiPrint_SampleDocument(const GdiDocument& sample) {
  DcPages pages;
  pages.name = sample.name;
  pages.count = sample.pages.size();
  pages.onPage = sample.onPage;
  pages.draw = [&sample](HDC dc, size_t i, std::string* error) {
    // The sample is drawn in 1/600 inch; the application scales it to the
    // context's dots per inch.
    const LONG x = GetDeviceCaps(dc, LOGPIXELSX), y = GetDeviceCaps(dc, LOGPIXELSY);
    // Across and down are scaled separately by the context's own resolutions: 600 units, one inch,
    // become 300 dots at 300 dpi.
    return DcPlay_DrawPage(dc, GdiPlay_ScalePage(sample.pages[i], sample.unitsPerInch, x, y), error);
  };
  return pages;
}

// Only the page count is read now; each page is rasterised when it is drawn. `file` must already
// be open and must outlive the returned pages, as must `progress`.
DcPages GdiPrint_FileDocument(FilePages* file, const std::string& name, FILE* progress) {
  DcPages pages;
  pages.name = tavo::ToUtf16(name);
  pages.count = file->Pages();
  pages.draw = [file, progress](HDC dc, size_t i, std::string* error) {
    // The page as an image viewer prints it: rasterised for the printable
    // area at the context's resolution, centred in it.
    const int32_t areaW = GetDeviceCaps(dc, HORZRES), areaH = GetDeviceCaps(dc, VERTRES);
    FileRaster raster;
    int32_t w = 0, h = 0;
    if (progress != nullptr && file->IsPdf()) {
      // Over the page line, as long as it.
      std::fprintf(progress, "\rgdiprint: rasterising page %zu          ", i + 1);
      std::fflush(progress);
    }
    if (!file->Raster(i, areaW, areaH, GetDeviceCaps(dc, LOGPIXELSX), &raster, &w, &h, error)) return false;
    int32_t x = 0, y = 0;
    // The offsets are relative to the printable area, whose corner is the context's origin, so no
    // margin is added.
    FilePages_Place(areaW, areaH, w, h, &x, &y);
    return GdiPrint_DrawRaster(dc, raster, x, y, w, h, error);
  };
  return pages;
}

bool GdiPrint_DrawRaster(HDC dc, const FileRaster& raster, int32_t x, int32_t y, int32_t w, int32_t h,
                         std::string* error) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = raster.width;
  // A negative height declares the rows top first, the order FileRaster has them in; a positive
  // one would print the page upside down.
  bi.bmiHeader.biHeight = -raster.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // DIB rows are padded to four bytes.
  const size_t row = static_cast<size_t>(raster.width) * 3, stride = (row + 3) & ~size_t{3};
  std::vector<uint8_t> rows(stride * static_cast<size_t>(raster.height));
  for (size_t j = 0; j < static_cast<size_t>(raster.height); ++j)
    std::memcpy(&rows[j * stride], &raster.bgr[j * row], row);
  bi.bmiHeader.biSizeImage = static_cast<DWORD>(rows.size());
  // Scales the whole raster to w x h. For an image this is where the enlarging or shrinking
  // happens; a PDF page was already rasterised at that size.
  if (StretchDIBits(dc, x, y, w, h, 0, 0, raster.width, raster.height, rows.data(), &bi, DIB_RGB_COLORS, SRCCOPY) ==
      0) {
    *error = "StretchDIBits failed";
    return false;
  }
  return true;
}

// Opens the output before anything is printed, so a bad path costs no work. The job is then
// played, read back into memory, sent to the simulated printer if asked, and written; pictures and
// the debug run follow, and only Commit makes it final. Each failure before that returns through
// `fail`. Pictures are moved into place last, since they must not stand beside a job that did not
// come about.
bool GdiPrint_Run(const GdiPrintOptions& options, FILE* echo, GdiPrintResult* r, FILE* progress) {
  *r = GdiPrintResult{};
  std::string error;
  JobOutput out;
  if (!out.Open(options.outputPath, &error)) return fail(r, error);
  const bool toFile = out.kind() == JobOutput::Kind::File;
  if (options.debugBmp && !toFile) return fail(r, "--debug-output=bmp needs a file for --output, not " + options.outputPath);

  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  d.dataFile = u"TAVOJOB.DDD";
  // Printers of an earlier run in this process would still be known to the simulated spooler.
  tavo_sim_RemoveAllPrinters();
  if (!tavo_sim_AddPrinterDriver(&d) || !tavo_sim_AddPrinter(kPrinter, u"FILE:", u"Tavo")) {
    return fail(r, "the sample printer cannot be installed in the simulated spooler");
  }
  DrvDevmode dm{};
  if (!GdiPlay_MakeDevmode(kPrinter, GdiPrint_Settings(options), &dm, &error)) {
    // Name the option the driver refused, when it is one.
    for (const NamedSetting& n : namedSettings(options)) {
      DrvDevmode one{};
      std::string e;
      if (!GdiPlay_MakeDevmode(kPrinter, n.settings, &one, &e) && e.rfind("setting ", 0) == 0) {
        return fail(r, n.option + " is not a setting the printer offers");
      }
    }
    return fail(r, error);
  }
  // Load failures noted while the settings were made are forgotten, so a module named after the
  // print run failed during that run.
  tavo_sim_ClearModuleLoadFailure();
  // The sample and the file are declared in this scope because `doc` only points to them, and it
  // is drawn from twice when the debug run is wanted.
  GdiDocument sample = GdiPrint_SampleDocument();
  FilePages file;
  DcPages doc;
  if (!options.filePath.empty()) {
    if (!file.Open(options.filePath, &error)) return fail(r, error);
    doc = GdiPrint_FileDocument(&file, std::filesystem::path(options.filePath).filename().string(), progress);
  } else {
    doc = GdiPrint_SampleDocument(sample);
  }
  // Lowering the count is enough to leave out the later pages; a limit beyond the document has no
  // effect.
  if (options.pageLimit != 0 && options.pageLimit < doc.count) doc.count = options.pageLimit;
  // The progress counts the application's pages and the sheets that reach
  // the spooler: replayed, imposed and tiled sheets come after the last page.
  struct Progress {
    FILE* out = nullptr;
    size_t page = 0, pages = 0;
    SheetCounter sheets;
    void Show() {
      std::fprintf(out, "\rgdiprint: page %zu of %zu, sheet %zu", page, pages, sheets.Sheets());
      std::fflush(out);
    }
  } shown;
  shown.out = progress;
  // Declared after `shown`, and so destroyed before it: the spooler loses its pointer to the
  // progress before that goes away, on each way out of the function.
  struct Observer {
    ~Observer() { tavo_sim_SetWritePrinterObserver(nullptr, nullptr); }
  } observer;
  if (progress != nullptr) {
    doc.onPage = [&shown](size_t page, size_t pages) {
      shown.page = page;
      shown.pages = pages;
      shown.Show();
    };
    tavo_sim_SetWritePrinterObserver(
        [](void* context, LPCWSTR printer, const BYTE* bytes, DWORD length) {
          auto* p = static_cast<Progress*>(context);
          // Other printers share this observer. The bytes of the debug run and those meant for
          // another printer must not be counted as sheets of this job.
          if (printer == nullptr || std::u16string_view(printer) != kPrinter) return;
          const size_t before = p->sheets.Sheets();
          p->sheets.Feed(bytes, length);
          // A write carries any number of bytes, often less than a sheet, so the line is redrawn
          // only when the count has changed.
          if (p->sheets.Sheets() != before) p->Show();
        },
        &shown);
  }
  if (echo != nullptr)
    std::fprintf(echo, "gdiprint: %zu page%s to %s\n", doc.count, doc.count == 1 ? "" : "s",
                 options.outputPath.c_str());
  // The spooler's file of this job, should the run be stopped while it is made.
  LeftOver spooledLeftOver(LeftOvers_Add([] {
    char path[1024];
    if (tavo_sim_GetLastJob(kPrinter, nullptr, path, sizeof path) != 0) ::unlink(path);
  }));
  DcPlayResult play;
  DcPlay_PrintPages(kPrinter, &dm.pub, doc, &play);
  if (progress != nullptr) std::fputc('\n', progress);

  char spooled[1024];
  const bool haveJob = tavo_sim_GetLastJob(kPrinter, nullptr, spooled, sizeof spooled) != 0;
  bool read = false;
  // Read whole into memory, as the spooler's file is deleted right after; everything below works
  // from these bytes.
  const std::vector<uint8_t> job = haveJob ? readFile(spooled, &read) : std::vector<uint8_t>{};
  // The spooler's file has been despooled into the output (or is a failed
  // job's remains): it goes either way.
  spooledLeftOver.Undo();
  if (!play.ok) {
    // GDI can say only which call failed; a module that did not load is the likely cause.
    char module[1024];
    std::string name;
    if (tavo_sim_GetModuleLoadFailure(module, sizeof module) != 0) {
      name = module;
      // Only the name behind the last slash of either kind is shown, in small letters:
      // "C:\lib\TAVOJOB.DDD" becomes "tavojob.ddd".
      const size_t slash = name.find_last_of("\\/");
      if (slash != std::string::npos) name = name.substr(slash + 1);
      // Driver records name modules in capitals.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The context itself needs the graphics driver.
    if (play.error == "CreateDCW failed" && play.errorCode == ERROR_MOD_NOT_FOUND)
      return fail(r, (name.empty() ? std::string("the graphics driver") : name) + " does not load");
    // With a module on record the message names it; otherwise the error number of the failed call
    // has to do.
    if (!name.empty()) return fail(r, "the driver failed the job: " + play.error + ": the module " + name + " does not load");
    return fail(r, "the driver failed the job: " + play.error + " (error " + std::to_string(play.errorCode) + ")");
  }
  if (!haveJob || !read || job.empty()) return fail(r, "the spooler kept no job file");
  // Comes before the output is written, so a job the printer did not take leaves no job file. The
  // reason is already in the result.
  if (options.simPrinter && !printToSimPrinter(job, echo, progress, r, options.simNetwork)) return false;
  if (!out.Write(job, &error)) return fail(r, error);
  Pictures pictures;
  if (options.pictures && toFile && !pictures.Make(job, out.target(), &error)) return fail(r, "pictures: " + error);
  LeftOver debugPictures;
  if (options.debugBmp) {
    const std::filesystem::path p(out.target());
    // For "out/job.prn" the folder is "out/job-bmp".
    const std::string folder = (p.parent_path() / (p.stem().string() + "-bmp")).string();
    // Has to precede debugRun, because it records what the folder holds before the new pictures
    // arrive.
    debugPictures = LeftOver(debugLeftOver(folder));
    const bool ok = debugRun(dm, doc, folder, &r->bmps, &error);
    // A job without the pictures asked for is no job: nothing stays.
    if (!ok) return fail(r, "debug output: " + error);
  }
  if (!out.Commit(&error)) return fail(r, error);
  // The job is final, so the debug pictures now belong to it and must not be cleared away when
  // this function ends.
  debugPictures.Keep();
  if (toFile) r->pngs = pictures.Place(out.target());
  if (toFile && !options.pictures) removeOldPictures(out.target(), {});
  r->output = options.outputPath;
  r->bytes = job.size();
  r->ok = true;
  return true;
}

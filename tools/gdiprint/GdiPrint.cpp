#include "tools/gdiprint/GdiPrint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/tavo_sim.h"
#include "platform/tavo_sim_monitor.h"
#include "platform/tavo_sim_store.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/winerror.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winstring.h"
#include "platform/winsync.h"
#include "tools/simprinter/SimPrinter.h"
#include "tools/tavoprint/PagePictures.h"

namespace {

constexpr const char16_t* kPrinter = u"Tavo Sample";
constexpr uint32_t kPrinterResolution = 600;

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

std::vector<NamedSetting> namedSettings(const GdiPrintOptions& o) {
  return {
      {o.colour ? "--colour" : "--mono", {{270, o.colour ? 2 : 1}, {15, o.colour ? 2 : 1}}},
      {"--resolution=" + std::to_string(o.resolution), {{20, o.resolution}, {21, o.resolution}}},
      {"--nup=" + std::to_string(o.pagesPerSheet), {{295, o.pagesPerSheet}}},
      {o.duplex == 1 ? "--duplex=off" : o.duplex == 2 ? "--duplex=long" : "--duplex=short", {{16, o.duplex}}},
      {"--copies=" + std::to_string(o.copies), {{12, o.copies}}},
  };
}

// Where the job is copied before it takes the output's name; made before
// the job is printed, so an unwritable output fails first.
struct PartialFile {
  std::string path;
  int fd = -1;
  ~PartialFile() { Drop(); }
  bool Make(const std::string& output) {
    std::filesystem::path p(output);
    const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    path = (dir / ("." + p.filename().string() + ".XXXXXX")).string();
    fd = mkstemp(path.data());
    if (fd < 0) {
      path.clear();
      return false;
    }
    // mkstemp's 0600 would outlive the rename: the job gets a file's usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask) == 0;
  }
  bool Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
  }
  bool Rename(const std::string& to) {
    if (::close(fd) != 0) {
      fd = -1;
      return false;
    }
    fd = -1;
    if (std::rename(path.c_str(), to.c_str()) != 0) return false;
    path.clear();
    return true;
  }
  void Drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!path.empty()) ::unlink(path.c_str());
    path.clear();
  }
};

std::vector<uint8_t> readFile(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  *ok = in.is_open();
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  *ok = *ok && !in.bad();
  return bytes;
}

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

bool printToSimPrinter(const std::vector<uint8_t>& job, FILE* echo, FILE* progress, GdiPrintResult* r) {
  static constexpr char16_t kPort[] = u"USB001";
  static constexpr char16_t kSimPrinter[] = u"Tavo Sample USB";
  static constexpr char16_t kWatchedDriver[] = u"SOFTWARE\\Quillon\\Trayline\\Printers\\Tavo\\Status Variables";
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWatchedDriver, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS)
    RegCloseKey(key);
  const MONITOR2* table = nullptr;
  HANDLE monitor = nullptr;
  for (auto [name, module] : {std::pair{u"TAVOPM", u"tavopm.dll"}, std::pair{u"TAVOLM", u"TAVOLM.DLL"}}) {
    if (!tavo_sim_GetMonitor(name, &table, &monitor) && !tavo_sim_InstallMonitor(name, module))
      return fail(r, "the monitor " + tavo::ToUtf8(module) + " cannot be started");
  }
  if (!tavo_sim_AddPort(kPort, u"TAVOPM", nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return fail(r, "the simulated spooler has no port USB001");
  if (!tavo_sim_AddPrinter(kSimPrinter, kPort, u"Tavo") ||
      !tavo_sim_SetPrinterAttributes(kSimPrinter, PRINTER_ATTRIBUTE_ENABLE_BIDI))
    return fail(r, "the printer on USB001 cannot be installed in the simulated spooler");
  tavo::sim::SimPrinter printer;
  if (!printer.AttachTo(kPort)) return fail(r, "the simulated printer cannot be attached to USB001");
  struct Undo {
    ~Undo() {
      tavo::sim::SimPrinter::Detach(kPort);
      tavo_sim_RemoveMonitors();
      tavo_sim_SetVirtualTicks(FALSE, 0);
    }
  } undo;
  tavo_sim_SetVirtualTicks(TRUE, GetTickCount64());

  TAVO_SIM_OPEN_PORT port{};
  if (!tavo_sim_OpenPort(u"TAVOLM", kPort, kSimPrinter, &port))
    return fail(r, "the language monitor refused the port USB001 (error " + std::to_string(GetLastError()) + ")");
  auto status = [&] {
    DWORD code = 0;
    return tavo_sim_GetPortStatus(kPort, &code, nullptr, 0, nullptr) ? portStatusText(code) : "no status yet";
  };
  char model[33] = {};
  DWORD needed = 0;
  WCHAR sysName[] = u"LM_SysName";
  port.table->pfnGetPrinterDataFromPort(port.port, 0, sysName, nullptr, 0, reinterpret_cast<LPWSTR>(model), 32,
                                        &needed);
  if (echo != nullptr)
    std::fprintf(echo, "gdiprint: printer %s on USB001, %s\n", model[0] ? model : "(no answer)", status());

  WCHAR document[] = u"tavo sample";
  WCHAR printerName[] = u"Tavo Sample USB";
  DOC_INFO_1W doc{document, nullptr, nullptr};
  const DWORD jobId = tavo_sim_AddJob(kSimPrinter, document, 0);
  bool ok = port.table->pfnStartDocPort(port.port, printerName, jobId, 1, reinterpret_cast<LPBYTE>(&doc)) != FALSE;
  std::string error = ok ? "" : "the port refused the job (error " + std::to_string(GetLastError()) + ")";
  size_t done = 0;
  for (int idle = 0; ok && done < job.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(job.size() - done, 16384));
    if (!port.table->pfnWritePort(port.port, const_cast<uint8_t*>(job.data() + done), chunk, &written)) {
      error = "the printer took the job only up to byte " + std::to_string(done) + " (error " +
              std::to_string(GetLastError()) + ")";
      ok = false;
      break;
    }
    done += std::min<DWORD>(written, chunk);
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
  port.table->pfnEndDocPort(port.port);
  if (progress != nullptr) std::fputc('\n', progress);
  // The printer's own end-of-job report tells the spooler the last page left.
  DWORD ejected = 0;
  for (int i = 0; ok && i < 200 && ejected == 0; ++i) {
    tavo_sim_GetJobControls(jobId, &ejected, nullptr);
    if (!ejected) Sleep(100);
  }
  if (echo != nullptr && ok)
    std::fprintf(echo, "gdiprint: %zu bytes to the simulated printer, %s, printer %s\n", done,
                 ejected ? "its last page out" : "no end-of-job report yet", status());
  port.table->pfnClosePort(port.port);
  r->received = printer.Received();
  return ok ? true : fail(r, error);
}
}  // namespace

bool GdiPrint_ParseOptions(int argc, const char* const* argv, GdiPrintOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* v = nullptr;
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      o->help = true;
    } else if (std::strcmp(arg, "--mono") == 0) {
      o->colour = false;
    } else if (std::strcmp(arg, "--colour") == 0 || std::strcmp(arg, "--color") == 0) {
      o->colour = true;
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
      if (*v == '\0' || *end != '\0' || n < 1 || n > 999) {
        *error = std::string("--copies takes 1 to 999, not \"") + v + "\"";
        return false;
      }
      o->copies = static_cast<int32_t>(n);
    } else if ((v = valueOf(arg, "--printer")) != nullptr) {
      if (std::strcmp(v, "file") == 0 || std::strcmp(v, "sim") == 0) {
        o->simPrinter = std::strcmp(v, "sim") == 0;
      } else {
        *error = std::string("--printer takes file or sim, not \"") + v + "\"";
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
  return true;
}

const char* GdiPrint_Usage() {
  return "usage: gdiprint [options]\n"
         "  --output=PATH           the job file (default ./tavo-sample.prn)\n"
         "  --colour | --mono       the driver's Color Mode (default colour)\n"
         "  --resolution=600|300    the driver's Resolution: dots per inch of the drawing surface\n"
         "                          (the printer prints 600; default 600)\n"
         "  --nup=1|2|4|8|16        the driver's Pages per Sheet (default 1)\n"
         "  --duplex=off|long|short the driver's Duplex (default off)\n"
         "  --copies=N              the driver's Copies, 1-999 (default 1)\n"
         "  --pictures=png|none     a 75 dpi PNG of each sheet read back from the job file,\n"
         "                          PATH's stem + -page-N.png (default png)\n"
         "  --printer=file|sim      sim: the job file also goes through the spooler's port, the\n"
         "                          language monitor and the port monitor to the simulated\n"
         "                          printer, with its status and the job's progress (default file)\n";
}

GdiSettings GdiPrint_Settings(const GdiPrintOptions& options) {
  GdiSettings all;
  for (const NamedSetting& n : namedSettings(options)) all.insert(all.end(), n.settings.begin(), n.settings.end());
  return all;
}

GdiDocument GdiPrint_SampleDocument() {
  GdiDocument doc;
  doc.name = u"tavo sample";
  doc.pages.push_back(GdiPlay_SamplePage());
  GdiPage gray;
  for (int i = 0; i < 4; ++i) {
    const ULONG level = static_cast<ULONG>(0x40 * i);
    gray.rects.push_back({600, 600 + 300 * i, 2400, 800 + 300 * i, level << 16 | level << 8 | level});
  }
  gray.ellipses.push_back({2800, 600, 3800, 1600, 0x808080});
  GdiLine frame;
  frame.points = {{500, 500}, {4000, 500}, {4000, 2000}, {500, 2000}, {500, 500}};
  frame.width = 10;
  gray.lines.push_back(frame);
  doc.pages.push_back(gray);
  return doc;
}

bool GdiPrint_Run(const GdiPrintOptions& options, FILE* echo, GdiPrintResult* r, FILE* progress) {
  *r = GdiPrintResult{};
  PartialFile partial;
  if (!partial.Make(options.outputPath)) return fail(r, "cannot write the job file " + options.outputPath);

  TAVO_SIM_DRIVER d{};
  d.name = u"Tavo";
  d.version = 3;
  tavo_sim_RemoveAllPrinters();
  if (!tavo_sim_AddPrinterDriver(&d) || !tavo_sim_AddPrinter(kPrinter, u"FILE:", u"Tavo")) {
    return fail(r, "the sample printer cannot be installed in the simulated spooler");
  }
  DrvDevmode dm{};
  std::string error;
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
  GdiDriver driver;
  if (!driver.Load(&error)) return fail(r, error);
  GdiDocument doc = GdiPrint_SampleDocument();
  if (progress != nullptr) {
    doc.onPage = [progress](size_t page, size_t pages) {
      std::fprintf(progress, "\rgdiprint: page %zu of %zu", page, pages);
      std::fflush(progress);
    };
  }
  if (echo != nullptr) std::fprintf(echo, "gdiprint: %zu pages to %s\n", doc.pages.size(), options.outputPath.c_str());
  GdiPlayResult play;
  driver.Play(kPrinter, &dm, doc, &play);
  if (progress != nullptr) std::fputc('\n', progress);
  driver.Unload();

  char spooled[1024];
  const bool haveJob = tavo_sim_GetLastJob(kPrinter, nullptr, spooled, sizeof spooled) != 0;
  bool read = false;
  const std::vector<uint8_t> job = haveJob ? readFile(spooled, &read) : std::vector<uint8_t>{};
  // The spooler's file has been despooled into the output (or is a failed
  // job's remains): it goes either way.
  std::error_code ec;
  if (haveJob) std::filesystem::remove(spooled, ec);
  if (!play.ok) return fail(r, "the driver failed the job: " + play.error);
  if (!haveJob || !read || job.empty()) return fail(r, "the spooler kept no job file");
  if (options.simPrinter && !printToSimPrinter(job, echo, progress, r)) return false;
  if (!partial.Write(job) || !partial.Rename(options.outputPath)) {
    return fail(r, "cannot write the job file " + options.outputPath);
  }
  r->output = options.outputPath;
  r->bytes = job.size();
  if (options.pictures) {
    const std::filesystem::path p(options.outputPath);
    const std::string prefix = (p.parent_path() / (p.stem().string() + "-page-")).string();
    if (!PagePictures_FromJob(job, kPrinterResolution, kPictureFactor, prefix, &r->pngs, &error)) {
      return fail(r, "pictures: " + error);
    }
    // Pictures of an earlier, longer job would pass for sheets of this one.
    for (size_t n = r->pngs.size() + 1; std::filesystem::remove(prefix + std::to_string(n) + ".png", ec); ++n) {
    }
  }
  r->ok = true;
  return true;
}

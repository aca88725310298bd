// The simulated printer. Thread-safe: the host (a port monitor, a TCP
// connection) writes job and request bytes and reads its replies while a
// test steers it.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace tavo::sim {

// What the next write does (a script, first in first out; an empty script
// takes everything).
struct WriteStep {
  enum Kind { All, Part, None, Fail } kind = All;
  DWORD bytes = 0;  // Part: at most this many; Fail: bytes moved before the error
  DWORD error = 0;  // Fail: the Win32 error
};

// The 60-byte status block of the device ID's "STS:" field, host order.
struct StatusBlock {
  DWORD status = 0;           // category << 8 | index
  BYTE activity = 2;          // 2 idle
  BYTE memory32Mb = 8;        // installed memory in 32 MB units
  WORD manualTray = 0x4000;   // tray words: kind, level, media, size
  WORD tray1 = 0x4000;
  WORD paperRequest = 0;
  WORD options = 0;           // bit 14: RAM disk
  BYTE receiveUnits = 32;     // receive buffer: units free
  signed char receiveUnitKb = 16;
  std::vector<BYTE> Encode() const;  // 60 bytes, big-endian fields
};

struct ReceivedJob {
  std::string name;       // JOB NAME, or empty
  std::string jcid;       // SET JOBATTR="@JCID=..."
  std::string language;   // ENTER LANGUAGE=
  std::string data;       // bytes of the language section
  DWORD pages = 0;
  bool ended = false;     // EOJ seen
};

class SimPrinter {
 public:
  SimPrinter();

  // The host side.
  DWORD Write(const BYTE* data, DWORD size, DWORD* moved);
  DWORD Read(BYTE* buffer, DWORD size, DWORD* got);
  DWORD Control(DWORD controlId, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* returned);

  // Steering.
  void ScriptWrites(std::vector<WriteStep> steps);
  void SetMaxReadChunk(DWORD bytes);  // 0: no limit; small values split replies across reads
  void SetStatus(const StatusBlock& block, DWORD pjlCode, const std::string& display);
  void SetModel(const std::string& manufacturer, const std::string& model);
  void SetPageCount(DWORD pages);
  void SetServiceTag(const std::string& tag);
  void SetDisplayLanguage(const std::string& name);
  void SetPagesPerJob(DWORD pages);
  void SetDeviceIdAvailable(bool available);
  // EOJ is answered with a "@PJL USTATUS EOJ" report (END, NAME, PAGE lines)
  // besides the USTATUS JOB one.
  void SetEojReports(bool on);
  // A printer setting (INFO VARIABLES lists them all, INQUIRE answers one);
  // an empty value removes it.
  void SetVariable(const std::string& name, const std::string& value);
  // Installed options as the lines of INFO CONFIG (without the head line).
  void SetConfig(const std::string& lines);
  // Queues raw reply text as if the printer sent it.
  void QueueReply(const std::string& text);

  // What arrived.
  std::string Received() const;             // every byte taken, in order
  std::vector<ReceivedJob> Jobs() const;
  std::vector<std::string> Commands() const;  // PJL lines outside the language sections
  std::string PendingReplies() const;
  bool SaveReceived(const std::string& path) const;

  // The IEEE 1284 device ID text (without its length prefix).
  std::string DeviceId() const;

  // Attaches this printer as the device of a local port (tavo_sim_device.h).
  bool AttachTo(const char16_t* port);
  static void Detach(const char16_t* port);

 private:
  void feed(const BYTE* data, size_t size);
  void onLine(const std::string& line);
  void reply(const std::string& text);
  std::string deviceStatusReply(const char* head) const;
  std::string deviceIdLocked() const;

  mutable std::mutex lock_;
  std::deque<WriteStep> script_;
  std::string received_;
  std::string line_;          // PJL line being collected
  bool inLanguage_ = false;
  std::string uelMatch_;      // language mode: bytes that may start a UEL
  std::vector<ReceivedJob> jobs_;
  std::vector<std::string> commands_;
  std::string replies_;
  DWORD maxChunk_ = 0;
  bool ustatusDevice_ = false, ustatusJob_ = false, ustatusPage_ = false;
  StatusBlock block_;
  DWORD pjlCode_ = 10001;
  std::string display_ = "Ready";
  std::string manufacturer_ = "Quillon", model_ = "Vantor 4410N";
  DWORD pageCount_ = 1234;
  std::string serviceTag_ = "7QX41KM";
  std::string language_ = "ENGLISH";
  DWORD pagesPerJob_ = 1;
  bool deviceId_ = true;
  bool eojReports_ = false;
  std::vector<std::pair<std::string, std::string>> variables_ = {
      {"COPIES", "1"},          {"ORIENTATION", "PORTRAIT"}, {"RET", "MEDIUM"},  {"ECONOMODE", "OFF"},
      {"INTRAY1FIXED", "AUTO"}, {"POWERSAVE", "ON"},         {"PAPER", "A4"},    {"PAPERTYPE1", "NORMAL"},
      {"TIMEOUT", "15"},        {"DUPLEX", "OFF"},           {"POWERSAVETIME", "5"}, {"OUTBIN", "OUTTRAY1"}};
  std::string config_ =
      "INTRAY1 TYPE=NORMAL\r\nDUPLEX\r\nOUT TRAYS [2 ENUMERATED]\r\n\tOUTTRAY1\r\n\tOUTTRAY2\r\n"
      "LANGUAGES [2 ENUMERATED]\r\n\tPJL\r\n\tKORA\r\nMEMORY=256MB\r\n";
};

// The printer on a loopback TCP port: one connection at a time, each
// connection's bytes written to the printer and its replies sent back.
class SimPrinterTcp {
 public:
  explicit SimPrinterTcp(SimPrinter& printer);
  ~SimPrinterTcp();
  // Listens on 127.0.0.1:port (0: any free port); the bound port, 0 on failure.
  int Listen(int port);
  // Serves connections until Stop (on a thread of its own) ...
  bool Start();
  // ... or on the calling thread: returns after `connections` connections.
  void Serve(int connections);
  void Stop();
  int Port() const { return port_; }

 private:
  void serveOne(int fd);
  SimPrinter& printer_;
  int listen_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace tavo::sim

/*
 * Plays a PJL printer in memory: the host's bytes are split into command lines and language
 * sections, and the answers collect in one text queue that the host reads back. Write passes the
 * bytes it accepts to feed, feed hands each finished line to onLine, and onLine updates the job
 * list and appends replies. Parsing state lives in members, so a line or a UEL may be cut across
 * writes at any point. The public methods that touch this state hold lock_, and the private
 * helpers expect it to be held already, because the mutex is not recursive.
 */
#include "tools/simprinter/SimPrinter.h"

#include <cstdio>
#include <cstring>

#include "platform/tavo_sim_device.h"
#include "platform/winerror.h"
#include "platform/winmonitor.h"

namespace tavo::sim {
namespace {

constexpr char kUel[] = "\x1b%-12345X";
// One escape character plus the eight characters %-12345X, without the terminating zero.
constexpr size_t kUelLength = 9;

// Stores the high byte first whatever the host's byte order: 0x4000 at 30 gives 0x40 at 30 and
// 0x00 at 31. The vector must already reach past at + 1, since nothing here grows it.
void putBe16(std::vector<BYTE>& b, size_t at, WORD v) {
  b[at] = static_cast<BYTE>(v >> 8);
  b[at + 1] = static_cast<BYTE>(v);
}
void putBe32(std::vector<BYTE>& b, size_t at, DWORD v) {
  putBe16(b, at, static_cast<WORD>(v >> 16));
  putBe16(b, at + 2, static_cast<WORD>(v));
}

// Takes three bytes as a 24-bit number and emits four 6-bit digits. A tail of one byte ends in two
// '=' and a tail of two bytes in one.
std::string base64(const std::vector<BYTE>& in) {
  static const char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    DWORD v = static_cast<DWORD>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<DWORD>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= in[i + 2];
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
  }
  return out;
}

bool starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The quoted value after key= in a PJL line, or the bare word.
std::string valueOf(const std::string& line, const char* key) {
  // The first place where key occurs counts. NAME="a b" yields a b, DEVICE=ON yields ON, and a
  // missing key yields an empty string, just as an empty value does.
  size_t at = line.find(key);
  if (at == std::string::npos) return {};
  at += std::strlen(key);
  if (at < line.size() && line[at] == '"') {
    size_t end = line.find('"', at + 1);
    return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  size_t end = line.find_first_of(" \r\n", at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

std::vector<BYTE> StatusBlock::Encode() const {
  // Bytes not set below go out as zero. 60 is a multiple of three, so Base64 turns the block into
  // 80 characters with no padding, as the status field expects.
  std::vector<BYTE> b(60, 0);
  putBe32(b, 0, status);
  b[12] = activity;
  b[13] = memory32Mb;
  putBe16(b, 30, manualTray);
  putBe16(b, 36, tray1);
  putBe16(b, 48, paperRequest);
  putBe16(b, 50, options);
  b[56] = receiveUnits;
  b[57] = static_cast<BYTE>(receiveUnitKb);
  b[58] = 0xFF;
  return b;
}

SimPrinter::SimPrinter() = default;

DWORD SimPrinter::Write(const BYTE* data, DWORD size, DWORD* moved) {
  std::lock_guard g(lock_);
  WriteStep step;
  // Each call uses up one scripted step whatever its size, so a host that retries meets the next
  // step.
  if (!script_.empty()) {
    step = script_.front();
    script_.pop_front();
  }
  DWORD take = size;
  DWORD error = 0;
  switch (step.kind) {
    case WriteStep::All: break;
    case WriteStep::Part: take = std::min(size, step.bytes); break;
    case WriteStep::None: take = 0; break;
    case WriteStep::Fail:
      // A failing write can still move bytes: with bytes = 10 and size = 100, ten are parsed and
      // reported in moved along with the error.
      take = std::min(size, step.bytes);
      error = step.error;
      break;
  }
  // Only accepted bytes are recorded and parsed; the host has to send the remainder again.
  if (take) {
    received_.append(reinterpret_cast<const char*>(data), take);
    feed(data, take);
  }
  *moved = take;
  return error;
}

DWORD SimPrinter::Read(BYTE* buffer, DWORD size, DWORD* got) {
  std::lock_guard g(lock_);
  // The caller's buffer and the chunk limit both cap the read: 50 waiting bytes, a 4096-byte
  // buffer and a limit of 8 give 8, and 42 stay queued. An empty queue is success with a count of
  // zero.
  size_t n = std::min<size_t>(size, replies_.size());
  if (maxChunk_) n = std::min<size_t>(n, maxChunk_);
  std::memcpy(buffer, replies_.data(), n);
  replies_.erase(0, n);
  *got = static_cast<DWORD>(n);
  return 0;
}

DWORD SimPrinter::Control(DWORD controlId, const BYTE*, DWORD, BYTE* out, DWORD outSize, DWORD* returned) {
  std::lock_guard g(lock_);
  *returned = 0;
  if (controlId != IOCTL_PAR_QUERY_DEVICE_ID && controlId != IOCTL_USBPRINT_GET_1284_ID)
    return ERROR_INVALID_FUNCTION;
  if (!deviceId_) return ERROR_GEN_FAILURE;
  std::string id = deviceIdLocked();
  DWORD total = static_cast<DWORD>(id.size() + 2);
  if (!out || outSize < total) return ERROR_INSUFFICIENT_BUFFER;
  out[0] = static_cast<BYTE>(total >> 8);  // the length counts its own two bytes
  out[1] = static_cast<BYTE>(total);
  std::memcpy(out + 2, id.data(), id.size());
  *returned = total;
  return 0;
}

// Builds the text afresh from the current model and status block, so a change shows in the next
// query. Control and DeviceId call it with lock_ taken.
std::string SimPrinter::deviceIdLocked() const {
  // The status field holds 80 Base64 characters and two others.
  return "MFG:" + manufacturer_ + ";CMD:PJL,KORA;MDL:" + model_ + ";CLS:PRINTER;DES:" + manufacturer_ + " " +
         model_ + ";STS:" + base64(block_.Encode()) + "..;";
}

std::string SimPrinter::DeviceId() const {
  std::lock_guard g(lock_);
  return deviceIdLocked();
}

// Works byte by byte because the mode can change inside a buffer: the byte after an ENTER LANGUAGE
// line is already job data, and the byte after the closing UEL is command text again.
void SimPrinter::feed(const BYTE* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (inLanguage_) {
      // The language section ends at a UEL.
      uelMatch_ += c;
      // Tests whether the held bytes are still a prefix of the UEL. An ordinary byte fails at
      // length 1 and goes straight into the job.
      if (std::strncmp(uelMatch_.c_str(), kUel, uelMatch_.size()) != 0) {
        // An escape that broke a match may start the next one.
        bool restart = uelMatch_.size() > 1 && c == '\x1b';
        // The held bytes were data after all. For ESC % ESC the first two are appended and the
        // last is kept as a new candidate; no other restart is possible, as ESC occurs only at the
        // head of the UEL. jobs_ cannot be empty, since ENTER LANGUAGE ensures an entry before it
        // sets inLanguage_.
        jobs_.back().data += uelMatch_.substr(0, uelMatch_.size() - (restart ? 1 : 0));
        uelMatch_.clear();
        if (restart) uelMatch_ += '\x1b';
      } else if (uelMatch_.size() == kUelLength) {
        uelMatch_.clear();
        inLanguage_ = false;
        ReceivedJob& job = jobs_.back();
        // The job data is not interpreted: the page count is the configured one at the moment the
        // section ends. With 3 pages per job, a counter of 1234 becomes 1237.
        job.pages = pagesPerJob_;
        if (ustatusPage_)
          for (DWORD p = 1; p <= job.pages; ++p) reply("@PJL USTATUS PAGE\r\n" + std::to_string(p) + "\r\n\f");
        pageCount_ += job.pages;
      }
      continue;
    }
    if (c == '\n') {
      std::string line = line_;
      line_.clear();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      onLine(line);
      continue;
    }
    line_ += c;
    // UELs and Ctrl-D between commands are not part of a line.
    if (line_.size() >= kUelLength && line_.compare(line_.size() - kUelLength, kUelLength, kUel) == 0)
      line_.erase(line_.size() - kUelLength);
    // Ctrl-D is dropped only at the start of a line; inside a command it stays in the text.
    if (line_ == "\x04") line_.clear();
  }
}

// One body serves the answer to INFO STATUS and the unrequested report from SetStatus; only the
// head differs.
std::string SimPrinter::deviceStatusReply(const char* head) const {
  return std::string(head) + "\r\nCODE=" + std::to_string(pjlCode_) + "\r\nDISPLAY=\"" + display_ +
         "\"\r\nONLINE=TRUE\r\n\f";
}

void SimPrinter::reply(const std::string& text) { replies_ += text; }

// Records each non-empty line, but acts only on those that begin with @PJL. Matching is by
// case-sensitive prefix, and a command without a branch gets no reply.
void SimPrinter::onLine(const std::string& line) {
  if (line.empty()) return;
  commands_.push_back(line);
  if (!starts(line, "@PJL")) return;
  if (starts(line, "@PJL USTATUSOFF")) {
    ustatusDevice_ = ustatusJob_ = ustatusPage_ = false;
  } else if (starts(line, "@PJL USTATUS DEVICE=")) {
    // Any value but OFF turns device reports on, while job and page reports need exactly ON.
    ustatusDevice_ = valueOf(line, "DEVICE=") != "OFF";
  } else if (starts(line, "@PJL USTATUS JOB=")) {
    ustatusJob_ = valueOf(line, "JOB=") == "ON";
  } else if (starts(line, "@PJL USTATUS PAGE=")) {
    ustatusPage_ = valueOf(line, "PAGE=") == "ON";
  } else if (starts(line, "@PJL INFO STATUS")) {
    reply(deviceStatusReply("@PJL INFO STATUS"));
  } else if (starts(line, "@PJL INFO PAGECOUNT")) {
    reply("@PJL INFO PAGECOUNT\r\nPAGECOUNT=" + std::to_string(pageCount_) + "\r\n\f");
  } else if (starts(line, "@PJL INFO SERVICETAG")) {
    reply("@PJL INFO SERVICETAG\r\n" + serviceTag_ + "\r\n\f");
  } else if (starts(line, "@PJL DINQUIRE LANG")) {
    reply("@PJL DINQUIRE LANG\r\n" + language_ + "\r\n\f");
  } else if (starts(line, "@PJL INFO VARIABLES")) {
    std::string text = "@PJL INFO VARIABLES\r\n";
    for (auto& [name, value] : variables_) text += name + "=" + value + "\r\n";
    reply(text + "\f");
  } else if (starts(line, "@PJL INQUIRE ")) {
    // 13 is the length of the prefix with its space. The rest must equal a setting's name exactly;
    // an unknown name gets no answer.
    std::string name = line.substr(13);
    for (auto& [n, value] : variables_)
      if (n == name) reply("@PJL INQUIRE " + name + "\r\n" + value + "\r\n\f");
  } else if (starts(line, "@PJL INFO CONFIG")) {
    reply("@PJL INFO CONFIG\r\n" + config_ + "\f");
  } else if (starts(line, "@PJL ECHO")) {
    reply(line + "\r\n\f");
  } else if (starts(line, "@PJL SET JOBATTR=\"@JCID=")) {
    if (jobs_.empty() || jobs_.back().ended) jobs_.emplace_back();
    jobs_.back().jcid = valueOf(line, "@JCID=");
    // The opening quote stands before @JCID=, so valueOf reads a bare word and leaves the closing
    // quote on its end.
    if (!jobs_.back().jcid.empty() && jobs_.back().jcid.back() == '"') jobs_.back().jcid.pop_back();
  } else if (starts(line, "@PJL JOB")) {
    // An open job without a name, such as one begun by a preceding JOBATTR line, is filled in
    // rather than doubled.
    if (jobs_.empty() || jobs_.back().ended || !jobs_.back().name.empty()) jobs_.emplace_back();
    jobs_.back().name = valueOf(line, "NAME=");
    if (ustatusJob_) reply("@PJL USTATUS JOB\r\nSTART\r\nNAME=\"" + jobs_.back().name + "\"\r\n\f");
  } else if (starts(line, "@PJL EOJ")) {
    std::string name = valueOf(line, "NAME=");
    DWORD pages = 0;
    // Closes the newest open job without comparing names; the reports carry the name from the EOJ
    // line, and 0 pages if no job was open.
    for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
      if (!it->ended) {
        it->ended = true;
        pages = it->pages;
        break;
      }
    }
    if (ustatusJob_)
      reply("@PJL USTATUS JOB\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGES=" + std::to_string(pages) + "\r\n\f");
    if (eojReports_)
      reply("@PJL USTATUS EOJ\r\nEND\r\nNAME=\"" + name + "\"\r\nPAGE=" + std::to_string(pages) + "\r\n\f");
  } else if (starts(line, "@PJL ENTER LANGUAGE=")) {
    // A second language section before EOJ gets an entry of its own, so the data of two sections
    // never mixes.
    if (jobs_.empty() || jobs_.back().ended || !jobs_.back().language.empty()) jobs_.emplace_back();
    jobs_.back().language = line.substr(20);
    inLanguage_ = true;
  }
}

void SimPrinter::ScriptWrites(std::vector<WriteStep> steps) {
  std::lock_guard g(lock_);
  script_.assign(steps.begin(), steps.end());
}
void SimPrinter::SetMaxReadChunk(DWORD bytes) {
  std::lock_guard g(lock_);
  maxChunk_ = bytes;
}
void SimPrinter::SetStatus(const StatusBlock& block, DWORD pjlCode, const std::string& display) {
  std::lock_guard g(lock_);
  // Compared before the members are overwritten. A change in the block alone sends no report and
  // shows only in the device ID.
  bool changed = pjlCode != pjlCode_ || display != display_;
  block_ = block;
  pjlCode_ = pjlCode;
  display_ = display;
  if (changed && ustatusDevice_) reply(deviceStatusReply("@PJL USTATUS DEVICE"));
}
void SimPrinter::SetModel(const std::string& manufacturer, const std::string& model) {
  std::lock_guard g(lock_);
  manufacturer_ = manufacturer;
  model_ = model;
}
void SimPrinter::SetPageCount(DWORD pages) {
  std::lock_guard g(lock_);
  pageCount_ = pages;
}
void SimPrinter::SetServiceTag(const std::string& tag) {
  std::lock_guard g(lock_);
  serviceTag_ = tag;
}
void SimPrinter::SetDisplayLanguage(const std::string& name) {
  std::lock_guard g(lock_);
  language_ = name;
}
void SimPrinter::SetPagesPerJob(DWORD pages) {
  std::lock_guard g(lock_);
  pagesPerJob_ = pages;
}
void SimPrinter::SetDeviceIdAvailable(bool available) {
  std::lock_guard g(lock_);
  deviceId_ = available;
}
void SimPrinter::SetEojReports(bool on) {
  std::lock_guard g(lock_);
  eojReports_ = on;
}
void SimPrinter::SetVariable(const std::string& name, const std::string& value) {
  std::lock_guard g(lock_);
  // Removing the old entry first keeps names unique, so INQUIRE gives one answer; a changed
  // setting moves to the end of the list.
  std::erase_if(variables_, [&](auto& v) { return v.first == name; });
  if (!value.empty()) variables_.emplace_back(name, value);
}
void SimPrinter::SetConfig(const std::string& lines) {
  std::lock_guard g(lock_);
  config_ = lines;
}
void SimPrinter::QueueReply(const std::string& text) {
  std::lock_guard g(lock_);
  replies_ += text;
}
std::string SimPrinter::Received() const {
  std::lock_guard g(lock_);
  return received_;
}
std::vector<ReceivedJob> SimPrinter::Jobs() const {
  std::lock_guard g(lock_);
  return jobs_;
}
std::vector<std::string> SimPrinter::Commands() const {
  std::lock_guard g(lock_);
  return commands_;
}
std::string SimPrinter::PendingReplies() const {
  std::lock_guard g(lock_);
  return replies_;
}
bool SimPrinter::SaveReceived(const std::string& path) const {
  // Received takes and releases lock_ itself, so it must not be held here, and the file is written
  // without blocking the host.
  std::string data = Received();
  std::string temp = path + ".part";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // fclose comes first in the test so that the file is closed even after a short write; its result
  // counts because buffered bytes may fail only then.
  ok = std::fclose(f) == 0 && ok;
  return ok && std::rename(temp.c_str(), path.c_str()) == 0;
}

namespace {
DWORD devWrite(void* ctx, const BYTE* data, DWORD size, DWORD* moved) {
  return static_cast<SimPrinter*>(ctx)->Write(data, size, moved);
}
DWORD devRead(void* ctx, BYTE* buffer, DWORD size, DWORD* got) {
  return static_cast<SimPrinter*>(ctx)->Read(buffer, size, got);
}
DWORD devControl(void* ctx, DWORD id, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize, DWORD* returned) {
  return static_cast<SimPrinter*>(ctx)->Control(id, in, inSize, out, outSize, returned);
}
}  // namespace

bool SimPrinter::AttachTo(const char16_t* port) {
  // The printer itself is the context that the three callbacks cast back, so it must outlive its
  // attachment to the port.
  TAVO_SIM_DEVICE d{this, devWrite, devRead, devControl};
  return tavo_sim_AttachDevice(port, &d) != FALSE;
}

void SimPrinter::Detach(const char16_t* port) { tavo_sim_DetachDevice(port); }

}  // namespace tavo::sim

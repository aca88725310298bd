// Port monitor stand-in. A port that has a key below HKLM
// "SYSTEM\CurrentControlSet\Control\Print\Monitors\Standard TCP/IP Port\Ports"
// (values "HostName" REG_SZ and "PortNumber" REG_DWORD) is a raw TCP port: the
// connection is made at StartDocPort and closed at EndDocPort. Every other
// port is a local port whose bytes go to the device attached under its name.
// A TCP job is taken whole only when the printer closes its end after ours:
// EndDocPort shuts the sending side and waits (the write time-out at most)
// for that close; a reset instead fails the job, and its status says so.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/tavo_sim_device.h"
#include "platform/winerror.h"
#include "platform/winmonitor.h"
#include "platform/winreg.h"
#include "platform/winspool.h"
#include "platform/winspool_jobs.h"
#include "platform/winstring.h"

namespace {

// Carries print jobs from the spooler to a raw TCP connection or a simulated local device, through
// the function table that InitializePrintMonitor2 returns. PM_OpenPort decides the kind of port;
// PM_StartDocPort then connects or checks the device, PM_WritePort and PM_ReadPort move bytes, and
// PM_EndDocPort settles whether the job arrived. The PortHandle holds all state between these
// calls, and its lock keeps them from overlapping. A lost TCP job is reported twice: as the call's
// error and in the job's status. The Xcv calls are separate and only answer address queries.
constexpr DWORD kWsaConnReset = 10054;
constexpr DWORD kWsaConnRefused = 10061;
constexpr DWORD kWsaTimedOut = 10060;
constexpr char16_t kTcpPortsKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\";

// Created by PM_OpenPort and deleted by PM_ClosePort. For TCP, fd is -1 whenever there is no
// connection. The default time-outs are 100 ms for reads and 10,000 ms for writes.
struct PortHandle {
  DWORD signature = 0x504D;
  std::u16string name;
  bool tcp = false;
  std::string host;     // TCP: dotted address
  WORD tcpPort = 9100;
  int fd = -1;          // TCP: open between StartDocPort and EndDocPort
  bool docOpen = false;
  std::u16string printer;  // the job's, from StartDocPort
  DWORD jobId = 0;
  bool jobFailed = false;  // TCP: the printer reset the job's connection
  COMMTIMEOUTS timeouts{0, 0, 100, 0, 10000};
  std::mutex lock;
};

BOOL fail(DWORD e) {
  SetLastError(e);
  return FALSE;
}

// Gives null for a null handle or a wrong signature, which callers report as ERROR_INVALID_HANDLE.
PortHandle* port(HANDLE h) {
  auto* p = static_cast<PortHandle*>(h);
  return p && p->signature == 0x504D ? p : nullptr;
}

// False means the port is treated as local: no key, or no HostName of type REG_SZ. The outputs are
// written only on success.
bool readTcpConfig(const std::u16string& name, std::string* host, WORD* tcpPort) {
  HKEY k;
  std::u16string path = std::u16string(kTcpPortsKey) + name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  WCHAR text[256] = {};
  // One character is held back, so text from the registry that lacks its NUL is still ended by the
  // zeroed buffer.
  DWORD size = sizeof text - sizeof(WCHAR), type = 0;
  bool ok = RegQueryValueExW(k, u"HostName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ;
  DWORD number = 9100;
  size = sizeof number;
  // A missing, mistyped, zero or too large number falls back to 9100; 70000, for example, would
  // not fit the WORD.
  if (RegQueryValueExW(k, u"PortNumber", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || number == 0 || number > 0xFFFF)
    number = 9100;
  RegCloseKey(k);
  if (!ok) return false;
  *host = tavo::ToUtf8(text);
  *tcpPort = static_cast<WORD>(number);
  return true;
}

// True also when poll reports an error or hang-up, so callers learn the real state from their next
// socket call. A signal restarts the wait with the full time.
bool waitFd(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// Returns 0 with p.fd set, or an error with p.fd untouched. The host must be a dotted IPv4
// address; names are not resolved.
DWORD tcpConnect(PortHandle& p) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(p.tcpPort);
  if (inet_pton(AF_INET, p.host.c_str(), &a.sin_addr) != 1) return ERROR_INVALID_PARAMETER;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return ERROR_NOT_ENOUGH_MEMORY;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The socket doesn't block, so EINPROGRESS is the normal answer here, and the wait below limits
  // the attempt to 5 seconds.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return kWsaConnRefused;
  }
  int err = 0;
  socklen_t len = sizeof err;
  // Being writable doesn't prove a connection; SO_ERROR holds the outcome. On a time-out err is
  // still 0, so anything but a refusal is reported as timed out.
  if (!waitFd(fd, POLLOUT, 5000) || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    close(fd);
    return err == ECONNREFUSED ? kWsaConnRefused : kWsaTimedOut;
  }
  p.fd = fd;
  return 0;
}

void tcpClose(PortHandle& p) {
  if (p.fd >= 0) close(p.fd);
  p.fd = -1;
}

// The job's status in the spooler tells the user why it did not print.
void reportFailedJob(PortHandle& p, const char16_t* why) {
  // Only the first failure of a job sets its status, so the reason given by PM_WritePort is not
  // overwritten at the end of the document. PM_StartDocPort clears the flag.
  if (p.jobFailed) return;
  p.jobFailed = true;
  if (p.printer.empty() || p.jobId == 0) return;
  HANDLE h = nullptr;
  if (!OpenPrinterW(p.printer.c_str(), &h, nullptr)) return;
  // The calls below may change the last error, so it is kept and put back.
  const DWORD e = GetLastError();
  JOB_INFO_1W info{};
  info.JobId = p.jobId;
  std::u16string text(why);
  info.pStatus = text.data();
  info.Status = JOB_STATUS_ERROR;
  SetJobW(h, p.jobId, 1, reinterpret_cast<LPBYTE>(&info), 0);
  ClosePrinter(h);
  SetLastError(e);
}

// Ends the job's connection: our side is shut, then the printer's close is
// waited for, the bytes it still sends dropped. 0 when the printer closed
// (or, when it keeps its end open past the wait, took every byte); else the
// error of the job.
DWORD tcpFinish(PortHandle& p) {
  if (p.fd < 0) return 0;
  // Shuts only the sending side: queued bytes still go out, and the printer can still answer or
  // close.
  if (shutdown(p.fd, SHUT_WR) != 0) return kWsaConnReset;
  // The socket's own time, as its other waits: the line is real.
  using Clock = std::chrono::steady_clock;
  // A time-out of 0 means 10 seconds, and the wait is capped at 60 seconds: 90,000 ms becomes
  // 60,000.
  const DWORD asked = p.timeouts.WriteTotalTimeoutConstant ? p.timeouts.WriteTotalTimeoutConstant : 10000;
  const DWORD bound = asked < 60000 ? asked : 60000;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(bound);
  for (;;) {
    // The time left is worked out anew in each round, so a printer that keeps sending status bytes
    // can't stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || !waitFd(p.fd, POLLIN, static_cast<int>(left))) break;
    char drop[4096];
    ssize_t n = recv(p.fd, drop, sizeof drop, MSG_DONTWAIT);
    if (n == 0) return 0;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kWsaConnReset;
  }
  // No close within the wait: whole only when the printer acknowledged everything.
  int unacknowledged = 0;
  // SIOCOUTQ gives the bytes in the send queue that the other end has not acknowledged yet.
  if (ioctl(p.fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) return kWsaTimedOut;
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err != 0) return kWsaConnReset;
  return 0;
}

// No connection is made here. The registry is read once, so a changed address or port number takes
// effect at the next open. A name without TCP settings is accepted, and its device is checked only
// at the start of a document.
BOOL PM_OpenPort(HANDLE, LPWSTR name, PHANDLE out) {
  if (!name || !*name || !out) return fail(ERROR_INVALID_PARAMETER);
  auto* p = new (std::nothrow) PortHandle;
  if (!p) return fail(ERROR_NOT_ENOUGH_MEMORY);
  p->name = name;
  p->tcp = readTcpConfig(p->name, &p->host, &p->tcpPort);
  *out = p;
  return TRUE;
}

BOOL PM_StartDocPort(HANDLE h, LPWSTR printer, DWORD jobId, DWORD, LPBYTE) {
  PortHandle* p = port(h);
  if (!p) return fail(ERROR_INVALID_HANDLE);
  std::lock_guard g(p->lock);
  // A second start within an open document succeeds and keeps the first job's printer and id.
  if (p->docOpen) return TRUE;
  p->printer = printer ? printer : u"";
  p->jobId = jobId;
  p->jobFailed = false;
  if (p->tcp) {
    // On failure docOpen stays false, so the spooler can simply start the document again.
    if (DWORD e = tcpConnect(*p)) return fail(e);
  } else if (!tavo_sim_DevicePresent(p->name.c_str())) {
    return fail(ERROR_DEV_NOT_EXIST);
  }
  p->docOpen = true;
  return TRUE;
}

BOOL PM_WritePort(HANDLE h, LPBYTE data, DWORD size, LPDWORD written) {
  if (written) *written = 0;
  PortHandle* p = port(h);
  if (!p || !written) return fail(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  std::lock_guard g(p->lock);
  if (!p->tcp) {
    DWORD e = tavo_sim_DeviceWrite(p->name.c_str(), data, size, written);
    return e ? fail(e) : TRUE;
  }
  if (p->fd < 0) return fail(ERROR_INVALID_HANDLE);
  DWORD done = 0;
  while (done < size) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the process.
    ssize_t n = send(p->fd, data + done, size - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<DWORD>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      // The time-out covers one wait, not the whole call, and starts afresh after each accepted
      // piece. If 4,096 of 10,000 bytes went out before it ran out, *written is 4,096 and the
      // caller can send the rest.
      if (!waitFd(p->fd, POLLOUT, static_cast<int>(p->timeouts.WriteTotalTimeoutConstant ? p->timeouts.WriteTotalTimeoutConstant : 10000))) {
        *written = done;
        return fail(ERROR_TIMEOUT);
      }
      continue;
    }
    *written = done;
    reportFailedJob(*p, u"The printer closed the connection");
    return fail(kWsaConnReset);
  }
  *written = done;
  return TRUE;
}

BOOL PM_ReadPort(HANDLE h, LPBYTE buffer, DWORD size, LPDWORD read) {
  if (read) *read = 0;
  PortHandle* p = port(h);
  if (!p || !read) return fail(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  std::lock_guard g(p->lock);
  if (!p->tcp) {
    DWORD e = tavo_sim_DeviceRead(p->name.c_str(), buffer, size, read);
    return e ? fail(e) : TRUE;
  }
  if (p->fd < 0) return fail(ERROR_INVALID_HANDLE);
  // Silence within the read time-out is no error: the call succeeds with *read at 0. A connection
  // closed by the printer looks the same, since recv then returns 0.
  if (!waitFd(p->fd, POLLIN, static_cast<int>(p->timeouts.ReadTotalTimeoutConstant))) return TRUE;
  ssize_t n = recv(p->fd, buffer, size, 0);
  if (n < 0) return errno == EAGAIN ? TRUE : fail(kWsaConnReset);
  *read = static_cast<DWORD>(n);
  return TRUE;
}

BOOL PM_EndDocPort(HANDLE h) {
  PortHandle* p = port(h);
  if (!p) return fail(ERROR_INVALID_HANDLE);
  std::lock_guard g(p->lock);
  DWORD e = 0;
  // Without an open document there is nothing to wait for, and the call succeeds. The lock is held
  // during the wait, so other locking calls on this port wait too.
  if (p->tcp && p->docOpen) {
    e = tcpFinish(*p);
    // A write that hit a reset has already lost bytes, so the job fails even if the connection now
    // ends cleanly.
    if (e == 0 && p->jobFailed) e = kWsaConnReset;
    if (e != 0) reportFailedJob(*p, u"The printer did not take the whole job");
  }
  // Closed after a failure as well, so the next document starts with a new connection.
  if (p->tcp) tcpClose(*p);
  p->docOpen = false;
  return e ? fail(e) : TRUE;
}

BOOL PM_ClosePort(HANDLE h) {
  PortHandle* p = port(h);
  if (!p) return fail(ERROR_INVALID_HANDLE);
  tcpClose(*p);
  p->signature = 0;
  delete p;
  return TRUE;
}

BOOL PM_GetPrinterDataFromPort(HANDLE h, DWORD controlId, LPWSTR valueName, LPWSTR in, DWORD inSize, LPWSTR out,
                               DWORD outSize, LPDWORD returned) {
  if (returned) *returned = 0;
  PortHandle* p = port(h);
  if (!p) return fail(ERROR_INVALID_HANDLE);
  // Only control codes to a local device are served; named values and TCP ports are not supported.
  if (valueName || !controlId || p->tcp) return fail(ERROR_NOT_SUPPORTED);
  DWORD n = 0;
  DWORD e = tavo_sim_DeviceControl(p->name.c_str(), controlId, reinterpret_cast<const BYTE*>(in), inSize,
                                   reinterpret_cast<BYTE*>(out), outSize, &n);
  if (returned) *returned = n;
  return e ? fail(e) : TRUE;
}

BOOL PM_SetPortTimeOuts(HANDLE h, LPCOMMTIMEOUTS t, DWORD) {
  PortHandle* p = port(h);
  if (!p || !t) return fail(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
  // Waits for a running write or read to end; the new times apply from the next call.
  std::lock_guard g(p->lock);
  p->timeouts = *t;
  return TRUE;
}

struct XcvHandle {
  std::u16string port;
};

BOOL PM_XcvOpenPort(HANDLE, LPCWSTR object, ACCESS_MASK, PHANDLE out) {
  if (!object || !out) return fail(ERROR_INVALID_PARAMETER);
  *out = new XcvHandle{object};
  return TRUE;
}

// Unlike the port calls, it returns the error code itself rather than setting the last error. The
// registry is read on each call, so the answer follows changes to the port.
DWORD PM_XcvDataPort(HANDLE h, LPCWSTR dataName, PBYTE, DWORD, PBYTE output, DWORD outputSize, PDWORD needed) {
  auto* x = static_cast<XcvHandle*>(h);
  if (!x || !dataName) return ERROR_INVALID_PARAMETER;
  if (std::u16string_view(dataName) != u"IPAddress") return ERROR_INVALID_FUNCTION;
  std::string host;
  WORD number;
  if (!readTcpConfig(x->port, &host, &number)) return ERROR_NOT_SUPPORTED;
  std::u16string text = tavo::ToUtf16(host);
  // Counted in bytes with the NUL: a 9-character address needs 20. *needed is set before the
  // buffer check, so a call without a buffer learns the size.
  DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  if (needed) *needed = bytes;
  if (!output || outputSize < bytes) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(output, text.c_str(), bytes);
  return ERROR_SUCCESS;
}

BOOL PM_XcvClosePort(HANDLE h) {
  delete static_cast<XcvHandle*>(h);
  return TRUE;
}

void PM_Shutdown(HANDLE monitor) { delete static_cast<int*>(monitor); }

// The entries are matched to MONITOR2 by position, so a new function must go into its own slot. A
// null slot means that the call is not offered.
MONITOR2 g_table = {
    sizeof(MONITOR2), nullptr,          PM_OpenPort,     nullptr,          PM_StartDocPort,
    PM_WritePort,     PM_ReadPort,      PM_EndDocPort,   PM_ClosePort,     nullptr,
    nullptr,          nullptr,          nullptr,         PM_GetPrinterDataFromPort,
    PM_SetPortTimeOuts, PM_XcvOpenPort, PM_XcvDataPort,  PM_XcvClosePort,  PM_Shutdown,
    nullptr,
};

}  // namespace

// The int behind *monitor only gives the spooler a distinct handle, and PM_Shutdown frees it. The
// returned table is static and must not be freed.
TAVO_EXPORT LPMONITOR2 InitializePrintMonitor2(MONITORINIT* init, PHANDLE monitor) {
  if (!init || !monitor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *monitor = new int(0);
  return &g_table;
}

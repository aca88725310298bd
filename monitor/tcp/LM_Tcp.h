// Raw TCP to the printer's port 9100: one-shot exchanges on a blocking
// connection and a longer connection read in one-second cycles with the UEL
// keep-alive.
#pragma once
#include <cstddef>

#include "platform/winsock.h"

constexpr WORD LM_TCP_DEFAULT_PORT = 9100;
constexpr DWORD LM_TCP_RECEIVE_TIMEOUT = 10000;  // ms, blocking mode: the wait for each read
constexpr DWORD LM_TCP_RECEIVE_LIMIT = 30000;    // ms, blocking mode: the whole of one ReceiveAll
constexpr char LM_TCP_KEEPALIVE[] = "\x1b%-12345X@PJL\x1b%-12345X";
constexpr int LM_TCP_KEEPALIVE_SIZE = 22;
static_assert(sizeof LM_TCP_KEEPALIVE - 1 == LM_TCP_KEEPALIVE_SIZE);

class LM_TcpSocket {
 public:
  // Reads the keep-alive period, creates the socket and sets its mode.
  static LM_TcpSocket* Create(bool blocking);
  virtual ~LM_TcpSocket();
  // The object lives on the monitor's heap; a failed allocation gives null.
  static void* operator new(size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  // 1 connected, 0 not, -1 the address cannot be resolved.
  int Connect(const char* address);
  int Send(const BYTE* data, int length);
  // Blocking mode: reads until the printer closes (1) or the buffer is full
  // (1), a read fails or waits out its time-out (0), or the receive has
  // taken its limit in all (0, WSAETIMEDOUT), however the printer trickles.
  int ReceiveAll(BYTE* buffer, DWORD size, DWORD* received);
  int ReceiveCycles(BYTE* buffer, DWORD size, DWORD* received);

  int LastError() const { return lastError_; }
  DWORD KeepAlivePeriod() const { return keepAlivePeriod_; }
  DWORD Cycles() const { return cycleCounter_; }

 private:
  LM_TcpSocket() = default;
  ADDRINFOA* resolved_ = nullptr;
  int lastError_ = 0;
  DWORD blocking_ = 0;
  DWORD keepAlivePeriod_ = 0;
  DWORD cycleCounter_ = 0;
  DWORD receiveTimeout_ = LM_TCP_RECEIVE_TIMEOUT;
  DWORD receiveLimit_ = LM_TCP_RECEIVE_LIMIT;
  SOCKET socket_ = INVALID_SOCKET;
};

// The port the connections go to: "RawTcpPort" under HKLM
// "SOFTWARE\Quillon\Trayline", 9100 when absent.
WORD LM_TcpPort();
// The keep-alive period in receive cycles from HKLM "SOFTWARE" "ConnectTime":
// absent or 0 gives 5, 1 to 1000 as given, above 1000 gives 0 (no keep-alive).
DWORD LM_TcpKeepAlivePeriod();

// The time-out of each blocking read and the limit of a whole ReceiveAll,
// in ms; 0 keeps LM_TCP_RECEIVE_TIMEOUT / LM_TCP_RECEIVE_LIMIT. For sockets
// created after the call; tests shorten them.
void LM_TcpSetReceiveTimes(DWORD timeoutMs, DWORD limitMs);

// Whether a reply is whole: PJL replies end with a form feed.
bool LM_TcpReplyWhole(const BYTE* reply, DWORD length);

// One exchange on a blocking connection: 1 when the printer closed after a
// whole reply (or after none); 0 when the connection or the send failed,
// the printer cut its reply short (closed or filled the buffer before the
// form feed), or the receive failed or took its limit. *received counts
// what arrived in every case.
int LM_TcpExchange(const char* address, const BYTE* request, DWORD length, BYTE* reply, DWORD size, DWORD* received);
int LM_TcpOpen(LM_TcpSocket** session, const char* address);
int LM_TcpSend(LM_TcpSocket* session, const BYTE* data, DWORD length);
int LM_TcpReceive(LM_TcpSocket* session, BYTE* buffer, DWORD size, DWORD* received);
int LM_TcpClose(LM_TcpSocket* session);

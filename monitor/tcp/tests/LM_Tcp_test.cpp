// The raw TCP client against loopback peers of the test and the simulated
// printer. Sleeps run on the virtual clock; sockets are real.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "monitor/core/LM_Monitor.h"
#include "monitor/tcp/LM_Tcp.h"
#include "platform/tavo_sim_ticks.h"
#include "platform/tests/sim_root.h"
#include "platform/winreg.h"
#include "tools/simprinter/SimPrinter.h"

namespace {

// ASSERT_EQ returns from this helper only; the calling test goes on, with the failure recorded.
void SetDword(const char16_t* key, const char16_t* name, DWORD v) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

// ReplyThenReset: the reply, then a reset instead of a close. Trickle: the
// reply one byte every 20 ms (real time), 250 bytes, then a close.
enum class Mode { ReplyThenClose, CloseWithoutReply, Silence, ReplyThenReset, Trickle };

// One connection at a time; records every byte it receives.
class Peer {
 public:
  // Binding to port 0 lets the system pick a free port, which getsockname then reveals. The thread
  // starts last because Run uses the listener and the other members. As the socket is already
  // listening by then, a client may connect as soon as the constructor returns.
  explicit Peer(Mode mode, std::string reply = {}) : mode_(mode), reply_(std::move(reply)) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.S_un.S_addr = htonl(0x7f000001);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { Run(); });
  }
  // Run looks at the flag at least every 20 ms while it waits, so the join is short. The listener
  // is closed after the join because the thread still selects and accepts on it.
  ~Peer() {
    stop_ = true;
    thread_.join();
    closesocket(listener_);
  }
  WORD Port() const { return port_; }
  // The peer's thread appends while the test reads, so the copy is made under the lock.
  std::string Received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
  }
  int Connections() const { return connections_; }

 private:
  bool Wait(SOCKET s, long ms) {
    FD_SET set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The seconds field stays 0, so the wait has to be below 1000 ms; 20 ms becomes 20000
    // microseconds.
    TIMEVAL tv{0, static_cast<LONG>(ms * 1000)};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
  }
  // Serves one connection until the client closes, the reply has gone out, or the peer is stopped.
  // The short waits in both loops are what let it notice the stop flag.
  void Run() {
    while (!stop_) {
      if (!Wait(listener_, 20)) continue;
      SOCKET c = accept(listener_, nullptr, nullptr);
      if (c == INVALID_SOCKET) continue;
      ++connections_;
      bool answered = false;
      while (!stop_) {
        if (!Wait(c, 20)) continue;
        char buf[512];
        int n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        {
          std::lock_guard<std::mutex> g(lock_);
          received_.append(buf, static_cast<size_t>(n));
        }
        // A silent peer keeps reading, so everything the client sends is recorded until the client
        // closes; the other modes react to the first bytes and then leave the loop.
        if (answered || mode_ == Mode::Silence) continue;
        answered = true;
        if (mode_ == Mode::ReplyThenClose || mode_ == Mode::ReplyThenReset)
          send(c, reply_.data(), static_cast<int>(reply_.size()), 0);
        if (mode_ == Mode::ReplyThenReset) {
          // Linger switched on with a time of 0 makes closesocket reset the connection instead of
          // closing it in order.
          linger off{1, 0};
          setsockopt(c, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
        }
        // The text repeats as often as needed: with 18 bytes of reply, byte 18 is its first
        // character again. A failed send, as after the client has gone, ends the trickle early.
        if (mode_ == Mode::Trickle)
          for (size_t k = 0; k < 250 && !stop_ && send(c, reply_.data() + k % reply_.size(), 1, 0) == 1; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        break;
      }
      closesocket(c);
    }
  }
  Mode mode_;
  std::string reply_;
  SOCKET listener_;
  WORD port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::string received_;
  std::thread thread_;
};

class Tcp : public ::testing::Test {
 protected:
  // The virtual clock makes the client's one-second sleeps pass without real waiting, and the
  // tests measure them through the virtual sleep total.
  void SetUp() override {
    FreshSystemRoot("lmtcp");
    LM_ProcessAttach();
    tavo_sim_SetVirtualTicks(TRUE, 1000);
  }
  void TearDown() override {
    tavo_sim_SetVirtualTicks(FALSE, 0);
    LM_ProcessDetach();
  }
  // Must come before the connect under test, since the client reads the port from the registry
  // each time it connects.
  void UsePort(WORD port) { SetDword(u"SOFTWARE\\Quillon\\Trayline", u"RawTcpPort", port); }
  const BYTE* Bytes(const char* s) { return reinterpret_cast<const BYTE*>(s); }
};

TEST_F(Tcp, Settings) {
  // Nothing has been written yet, so both settings show their fallbacks.
  EXPECT_EQ(LM_TcpPort(), 9100);
  EXPECT_EQ(LM_TcpKeepAlivePeriod(), 5u);
  // The pairs sit on the edges of the ranges: 1000 is the last period taken as given, and 1001
  // already switches keep-alives off.
  const std::pair<DWORD, DWORD> periods[] = {{0, 5}, {1, 1}, {1000, 1000}, {1001, 0}};
  for (auto [set, want] : periods) {
    SetDword(u"SOFTWARE", u"ConnectTime", set);
    EXPECT_EQ(LM_TcpKeepAlivePeriod(), want) << set;
  }
}

TEST_F(Tcp, ExchangeTakesTheWholeReply) {
  std::string reply(3000, 'r');
  // The closing form feed is what makes the exchange count the reply as whole. The buffer is
  // larger than the reply, so the receive ends on the peer's close and not for lack of room.
  reply += "@PJL INFO ID\r\n\"Vantor 4410N\"\r\n\f";
  Peer peer(Mode::ReplyThenClose, reply);
  UsePort(peer.Port());
  BYTE buf[8192];
  DWORD got = 0;
  EXPECT_EQ(LM_TcpExchange("127.0.0.1", Bytes("@PJL INFO ID\r\n"), 14, buf, sizeof buf, &got), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), reply);
  EXPECT_EQ(peer.Received(), "@PJL INFO ID\r\n");
}

TEST_F(Tcp, ExchangeWithAPrinterThatClosesWithoutReply) {
  Peer peer(Mode::CloseWithoutReply);
  UsePort(peer.Port());
  BYTE buf[64];
  // A value other than 0 at the start shows that the exchange resets the count itself.
  DWORD got = 7;
  ULONGLONG slept = tavo_sim_GetVirtualSleep();
  // No reply at all is still a success; the form-feed check applies only when bytes arrived.
  EXPECT_EQ(LM_TcpExchange("127.0.0.1", Bytes("x"), 1, buf, sizeof buf, &got), 1);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(tavo_sim_GetVirtualSleep() - slept, 3000u);  // three tries a second apart
}

TEST_F(Tcp, RefusedAndUnresolvable) {
  // A port nobody listens on: the non-blocking connect fails and says why.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.S_un.S_addr = htonl(0x7f000001);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  // Closing the socket frees the port number just learned, which leaves nothing listening there.
  closesocket(s);
  UsePort(ntohs(a.sin_port));
  LM_TcpSocket* session = nullptr;
  EXPECT_EQ(LM_TcpOpen(&session, "127.0.0.1"), 0);
  // The connect failed, yet the session exists so that its error can be read.
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->LastError(), WSAECONNREFUSED);
  EXPECT_EQ(LM_TcpSend(session, Bytes("x"), 1), 0);
  // LM_TcpOpen overwrites the pointer without closing what it held, so each session is closed
  // before the next open.
  LM_TcpClose(session);
  // Names under .invalid are reserved and never resolve, which gives the -1 reserved for address
  // failures.
  EXPECT_EQ(LM_TcpOpen(&session, "no-such-host.invalid"), -1);
  LM_TcpClose(session);
  // A null address is turned down before a session is created: the result is 0, not -1, and the
  // pointer is null.
  EXPECT_EQ(LM_TcpOpen(&session, nullptr), 0);
  EXPECT_EQ(session, nullptr);
  BYTE buf[16];
  DWORD got = 0;
  // The refusing port is still configured, so this takes the blocking connect through the same
  // refusal.
  EXPECT_EQ(LM_TcpExchange("127.0.0.1", Bytes("x"), 1, buf, sizeof buf, &got), 0);
}

TEST_F(Tcp, SilenceEndsAfterFiveCyclesWithKeepAlives) {
  Peer peer(Mode::Silence);
  UsePort(peer.Port());
  LM_TcpSocket* session = nullptr;
  ASSERT_EQ(LM_TcpOpen(&session, "127.0.0.1"), 1);
  ASSERT_EQ(LM_TcpSend(session, Bytes("@PJL INFO STATUS\r\n"), 18), 1);
  BYTE buf[64];
  DWORD got = 0;
  ULONGLONG slept = tavo_sim_GetVirtualSleep();
  EXPECT_EQ(LM_TcpReceive(session, buf, sizeof buf, &got), 0);
  // Five cycles of 1000 ms each; the sleep after the last poll counts too.
  EXPECT_EQ(tavo_sim_GetVirtualSleep() - slept, 5000u);
  EXPECT_EQ(session->LastError(), 0);  // a kept would-block is no error
  // Counter 5 of the next receive sends the first keep-alive (period 5).
  EXPECT_EQ(LM_TcpReceive(session, buf, sizeof buf, &got), 0);
  // The second receive ran through counters 5 to 9, of which only 5 is a multiple of the period.
  EXPECT_EQ(session->Cycles(), 10u);
  LM_TcpClose(session);
  // The peer reads on its own thread in real time, so this waits up to a second for the 18 request
  // bytes and the 22 of one keep-alive.
  for (int k = 0; k < 100 && peer.Received().size() < 18 + 22; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(peer.Received(), std::string("@PJL INFO STATUS\r\n") + LM_TCP_KEEPALIVE);
}

TEST_F(Tcp, KeepAliveEveryCycleWithPeriodOne) {
  // Set before the open, because a socket reads its period once, when it is created.
  SetDword(u"SOFTWARE", u"ConnectTime", 1);
  Peer peer(Mode::Silence);
  UsePort(peer.Port());
  LM_TcpSocket* session = nullptr;
  ASSERT_EQ(LM_TcpOpen(&session, "127.0.0.1"), 1);
  BYTE buf[64];
  DWORD got = 0;
  EXPECT_EQ(LM_TcpReceive(session, buf, sizeof buf, &got), 0);
  LM_TcpClose(session);
  std::string four;
  for (int k = 0; k < 4; ++k) four += LM_TCP_KEEPALIVE;
  for (int k = 0; k < 100 && peer.Received().size() < four.size(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(peer.Received(), four);  // cycles 1 to 4, none at counter 0
}

TEST_F(Tcp, StatusFromTheSimulatedPrinter) {
  tavo::sim::SimPrinter printer;
  tavo::sim::SimPrinterTcp server(printer);
  int port = server.Listen(0);
  ASSERT_NE(port, 0);
  ASSERT_TRUE(server.Start());
  UsePort(static_cast<WORD>(port));
  LM_TcpSocket* session = nullptr;
  ASSERT_EQ(LM_TcpOpen(&session, "127.0.0.1"), 1);
  std::string request = "\x1b%-12345X@PJL INFO STATUS\r\n";
  ASSERT_EQ(LM_TcpSend(session, Bytes(request.c_str()), static_cast<DWORD>(request.size())), 1);
  BYTE buf[512];
  DWORD got = 0;
  std::string reply;
  // The reply may be spread over several receives. Each call zeroes the count and fills the buffer
  // from its start, so the pieces are gathered in the string until the form feed shows up.
  for (int k = 0; k < 5 && reply.find('\f') == std::string::npos; ++k) {
    LM_TcpReceive(session, buf, sizeof buf, &got);
    reply.append(reinterpret_cast<char*>(buf), got);
  }
  EXPECT_EQ(reply, "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f");
  LM_TcpClose(session);
  server.Stop();
}

// A reply the printer cuts short, by closing or by a reset before its form
// feed, is no answer: the exchange fails with what arrived counted.
TEST_F(Tcp, ExchangeWithACutReplyFails) {
  const std::string whole = "@PJL INFO ID\r\n\"Vantor 4410N\"\r\n\f";
  struct Case {
    const char* name;
    Mode mode;
    std::string reply;
    int result;
  };
  // Twenty of the 31 bytes end inside the quoted name, well before the form feed.
  const Case cases[] = {
      {"closed before the form feed", Mode::ReplyThenClose, whole.substr(0, 20), 0},
      {"reset before the form feed", Mode::ReplyThenReset, whole.substr(0, 20), 0},
      {"whole and closed", Mode::ReplyThenClose, whole, 1},
  };
  for (const Case& k : cases) {
    Peer peer(k.mode, k.reply);
    // Every peer gets a port of its own, so the setting is renewed for each case.
    UsePort(peer.Port());
    BYTE buf[256];
    DWORD got = 0;
    EXPECT_EQ(LM_TcpExchange("127.0.0.1", Bytes("@PJL INFO ID\r\n"), 14, buf, sizeof buf, &got), k.result) << k.name;
    // Even when the exchange fails, the bytes that came are in the buffer and counted.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), k.reply) << k.name;
  }
  // A reply that fills the buffer before its end is cut as well.
  Peer peer(Mode::ReplyThenClose, whole);
  UsePort(peer.Port());
  BYTE small[16];
  DWORD got = 0;
  // After 16 bytes there is no room left and the receive itself reports success; the last byte
  // held is not a form feed, so the exchange turns that into 0.
  EXPECT_EQ(LM_TcpExchange("127.0.0.1", Bytes("@PJL INFO ID\r\n"), 14, small, sizeof small, &got), 0);
  EXPECT_EQ(got, sizeof small);
}

// A printer that trickles its reply a byte at a time holds a blocking
// receive no longer than its limit in all, though every byte comes well
// within the time-out of a read. Real time, with short bounds: a read waits
// 400 ms, the whole receive 300 ms, the peer sends every 20 ms.
TEST_F(Tcp, ATricklingPrinterHoldsTheReceiveOnlyToItsLimit) {
  // The peer paces its bytes in real time, so the limit has to be measured on the real clock as
  // well.
  tavo_sim_SetVirtualTicks(FALSE, 0);
  // Must precede Create, which copies the times into the socket. With 300 below 400, every read
  // already waits only for what is left of the limit.
  LM_TcpSetReceiveTimes(400, 300);
  Peer peer(Mode::Trickle, "@PJL INFO STATUS\r\n");
  UsePort(peer.Port());
  LM_TcpSocket* o = LM_TcpSocket::Create(true);
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(o->Connect("127.0.0.1"), 1);
  // The peer starts to trickle once it has received something.
  ASSERT_EQ(o->Send(Bytes("x"), 1), 1);
  BYTE buf[4096];
  DWORD got = 0;
  EXPECT_EQ(o->ReceiveAll(buf, sizeof buf, &got), 0);
  EXPECT_EQ(o->LastError(), WSAETIMEDOUT);
  // At one byte every 20 ms, about 15 bytes fit into the 300 ms.
  EXPECT_GT(got, 0u) << "the bytes that came are kept";
  EXPECT_LT(got, 200u) << "200 bytes take the peer 4 s, its 250 5 s";
  LM_TcpClose(o);
  // These times are shared by the whole process; zeros bring the defaults back for sockets created
  // later.
  LM_TcpSetReceiveTimes(0, 0);
}

}  // namespace

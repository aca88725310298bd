// Winsock over the host's sockets, on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/winsock.h"

namespace {

sockaddr_in Loopback(WORD port = 0) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.S_un.S_addr = htonl(0x7f000001);
  return a;
}

WORD PortOf(SOCKET s) {
  sockaddr_in a{};
  int len = sizeof a;
  EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  EXPECT_EQ(a.sin_family, AF_INET);
  return ntohs(a.sin_port);
}

// Needs a process with no startup outstanding: the first socket call must fail. One startup pays
// for one cleanup, so the second cleanup fails.
TEST(Winsock, StartupIsCounted) {
  EXPECT_EQ(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA d;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
  EXPECT_EQ(d.wVersion, 0x0202);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

// Pairs one startup with one cleanup around each test, so the count returns to where it was.
class Sockets : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA d;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
  }
  void TearDown() override { WSACleanup(); }
};

TEST_F(Sockets, DatagramsWithTheirSenderAndSizeLimit) {
  SOCKET a = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), b = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in la = Loopback(), lb = Loopback();
  ASSERT_EQ(bind(a, reinterpret_cast<sockaddr*>(&la), sizeof la), 0);
  ASSERT_EQ(bind(b, reinterpret_cast<sockaddr*>(&lb), sizeof lb), 0);
  sockaddr_in to = Loopback(PortOf(b));
  ASSERT_EQ(sendto(a, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  FD_SET set;
  FD_ZERO(&set);
  FD_SET(b, &set);
  TIMEVAL tv{2, 0};
  // Winsock ignores the first argument. The result counts ready sockets, and the two-second limit
  // keeps a lost datagram from hanging the test.
  ASSERT_EQ(select(0, &set, nullptr, nullptr, &tv), 1);
  EXPECT_TRUE(FD_ISSET(b, &set));
  char buf[16];
  sockaddr_in from{};
  int len = sizeof from;
  ASSERT_EQ(recvfrom(b, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(from.sin_family, AF_INET);
  EXPECT_EQ(ntohs(from.sin_port), PortOf(a));
  // The address is stored in network order, so its first byte is the 127.
  EXPECT_EQ(from.sin_addr.S_un.S_un_b.s_b1, 127);
  // Non-blocking: nothing waiting, then a datagram too large for the buffer.
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(b, FIONBIO, &on), 0);
  EXPECT_EQ(recv(b, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  std::string big(100, 'x');
  ASSERT_EQ(sendto(a, big.data(), 100, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 100);
  tv = {2, 0};
  // select leaves only the ready sockets in the set, so it is filled again before each call.
  FD_ZERO(&set);
  FD_SET(b, &set);
  ASSERT_EQ(select(0, &set, nullptr, nullptr, &tv), 1);
  // 100 bytes do not fit into 16: the call fails and the rest of the datagram is dropped, not kept
  // for the next read.
  EXPECT_EQ(recvfrom(b, buf, sizeof buf, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  EXPECT_EQ(recv(b, buf, sizeof buf, 0), SOCKET_ERROR);  // the datagram is gone
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_EQ(closesocket(a), 0);
  EXPECT_EQ(closesocket(b), 0);
}

TEST_F(Sockets, NonBlockingConnectReportsItsError) {
  // Binding and then closing a socket yields a port that nobody listens on, so the connection
  // below should be refused.
  SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in any = Loopback();
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  sockaddr_in closed = Loopback(PortOf(probe));
  closesocket(probe);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(s, FIONBIO, &on), 0);
  int r = connect(s, reinterpret_cast<sockaddr*>(&closed), sizeof closed);
  // The refusal may come at once or only after the connection attempt is pending; both paths must
  // end in the same error code.
  if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
    FD_SET w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(s, &w);
    FD_SET(s, &e);
    TIMEVAL tv{2, 0};
    ASSERT_EQ(select(0, nullptr, &w, &e, &tv), 1);
    // A failed connection shows up in the except set, and the write set stays for successful ones.
    // SO_ERROR then gives the reason.
    EXPECT_FALSE(FD_ISSET(s, &w));
    EXPECT_TRUE(FD_ISSET(s, &e));
    int pending = 0, len = sizeof pending;
    ASSERT_EQ(getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending), &len), 0);
    EXPECT_EQ(pending, WSAECONNREFUSED);
  } else {
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  }
  closesocket(s);
}

TEST_F(Sockets, AddressesInTheSystemLayout) {
  ADDRINFOA hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  ADDRINFOA* list = nullptr;
  // Both strings are numeric, so no name lookup is needed. The caller owns the returned list and
  // frees it with freeaddrinfo.
  ASSERT_EQ(getaddrinfo("127.0.0.1", "161", &hints, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ai_family, AF_INET);
  EXPECT_EQ(list->ai_socktype, SOCK_DGRAM);
  EXPECT_EQ(list->ai_addrlen, sizeof(sockaddr_in));
  auto* a = reinterpret_cast<sockaddr_in*>(list->ai_addr);
  EXPECT_EQ(a->sin_family, AF_INET);
  EXPECT_EQ(ntohs(a->sin_port), 161);
  EXPECT_EQ(ntohl(a->sin_addr.S_un.S_addr), 0x7f000001u);
  freeaddrinfo(list);
  hints.ai_family = AF_INET6;
  ASSERT_EQ(getaddrinfo("::1", nullptr, &hints, &list), 0);
  EXPECT_EQ(list->ai_family, AF_INET6);
  // ::1 is fifteen zero bytes followed by a one.
  EXPECT_EQ(reinterpret_cast<sockaddr_in6*>(list->ai_addr)->sin6_addr.s6_addr[15], 1);
  freeaddrinfo(list);
  // The .invalid domain is reserved and never resolves. list still holds the freed pointer here,
  // so the null below shows that a failed call resets it and leaves nothing to free.
  EXPECT_EQ(getaddrinfo("no-such-host.invalid", nullptr, &hints, &list), WSAHOST_NOT_FOUND);
  EXPECT_EQ(list, nullptr);
}

}  // namespace

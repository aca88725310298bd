// Winsock over the host's BSD sockets: IPv4/IPv6 UDP and TCP sockets,
// address resolution, select, non-blocking mode and the socket options the
// package uses. Socket handles are the host descriptors; errors are the
// WSAE* codes, per thread, read with WSAGetLastError. The functions carry
// C++ linkage so that they never stand in for the host's own socket calls.
#pragma once
#include <sys/select.h>  // first, so that its fd_set macros give way to ours

#include <cstddef>

#include "platform/wintypes.h"

using SOCKET = UINT_PTR;
#define INVALID_SOCKET (static_cast<SOCKET>(~static_cast<SOCKET>(0)))
#define SOCKET_ERROR (-1)

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 23
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17

#define SOL_SOCKET 0xffff
#define SO_LINGER 0x0080
#define SO_BROADCAST 0x0020
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define FIONBIO (static_cast<LONG>(0x8004667E))
#define FIONREAD (static_cast<LONG>(0x4004667F))

#define WSAEINTR 10004
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAENOTSOCK 10038
#define WSAEMSGSIZE 10040
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAENETUNREACH 10051
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOTCONN 10057
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAEHOSTUNREACH 10065
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSANO_DATA 11004

#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
#if UINTPTR_MAX > 0xffffffffu
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
#else
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
#endif
};
using LPWSADATA = WSADATA*;
static_assert(sizeof(WSADATA) == TAVO_PTR_LAYOUT(408, 400));

struct in_addr {
  union {
    struct {
      BYTE s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    DWORD S_addr;  // network order
  } S_un;
};
static_assert(sizeof(in_addr) == 4);

struct sockaddr {
  USHORT sa_family;
  char sa_data[14];
};
static_assert(sizeof(sockaddr) == 16);

struct sockaddr_in {
  SHORT sin_family;
  USHORT sin_port;  // network order
  in_addr sin_addr;
  char sin_zero[8];
};
static_assert(sizeof(sockaddr_in) == 16);

struct in6_addr {
  union {
    BYTE Byte[16];
    WORD Word[8];
  } u;
};
#define s6_addr u.Byte
struct sockaddr_in6 {
  SHORT sin6_family;
  USHORT sin6_port;
  DWORD sin6_flowinfo;
  in6_addr sin6_addr;
  DWORD sin6_scope_id;
};
static_assert(sizeof(sockaddr_in6) == 28);

struct sockaddr_storage {
  SHORT ss_family;
  char ss_pad1[6];
  LONGLONG ss_align;
  char ss_pad2[112];
};
static_assert(sizeof(sockaddr_storage) == 128);

#define AI_PASSIVE 0x1
#define AI_CANONNAME 0x2
#define AI_NUMERICHOST 0x4

// Made by getaddrinfo (one heap block a record), released by freeaddrinfo.
struct ADDRINFOA {
  int ai_flags;
  int ai_family;
  int ai_socktype;
  int ai_protocol;
  size_t ai_addrlen;
  char* ai_canonname;
  sockaddr* ai_addr;
  ADDRINFOA* ai_next;
};
using PADDRINFOA = ADDRINFOA*;
static_assert(sizeof(ADDRINFOA) == TAVO_PTR_LAYOUT(48, 32));
static_assert(offsetof(ADDRINFOA, ai_addr) == TAVO_PTR_LAYOUT(32, 24));

// The host's own fd_set and timeval keep their names, so these records go
// by the system's other names for them.
#undef FD_SETSIZE
#undef FD_ZERO
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#define FD_SETSIZE 64
struct FD_SET {
  UINT fd_count;
  SOCKET fd_array[FD_SETSIZE];
};
using PFD_SET = FD_SET*;
static_assert(sizeof(FD_SET) == TAVO_PTR_LAYOUT(520, 260));
inline void tavo_FdZero(FD_SET* set) { set->fd_count = 0; }
inline void tavo_FdSet(SOCKET s, FD_SET* set) {
  for (UINT i = 0; i < set->fd_count; ++i)
    if (set->fd_array[i] == s) return;
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
WINAPI_EXPORT int __WSAFDIsSet(SOCKET s, FD_SET* set);
#define FD_ZERO(set) tavo_FdZero(set)
#define FD_SET(s, set) tavo_FdSet((s), (set))
#define FD_ISSET(s, set) __WSAFDIsSet((s), (set))

struct TIMEVAL {
  LONG tv_sec;
  LONG tv_usec;
};
static_assert(sizeof(TIMEVAL) == 8);

struct linger {
  USHORT l_onoff;
  USHORT l_linger;
};
static_assert(sizeof(linger) == 4);

WINAPI_EXPORT int WSAStartup(WORD version, LPWSADATA data);
WINAPI_EXPORT int WSACleanup();
WINAPI_EXPORT int WSAGetLastError();
WINAPI_EXPORT void WSASetLastError(int error);

WINAPI_EXPORT SOCKET socket(int af, int type, int protocol);
WINAPI_EXPORT int closesocket(SOCKET s);
WINAPI_EXPORT int connect(SOCKET s, const sockaddr* name, int namelen);
WINAPI_EXPORT int bind(SOCKET s, const sockaddr* name, int namelen);
WINAPI_EXPORT int listen(SOCKET s, int backlog);
WINAPI_EXPORT SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
WINAPI_EXPORT int shutdown(SOCKET s, int how);
#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2
WINAPI_EXPORT int getsockname(SOCKET s, sockaddr* name, int* namelen);
WINAPI_EXPORT int send(SOCKET s, const char* buf, int len, int flags);
WINAPI_EXPORT int recv(SOCKET s, char* buf, int len, int flags);
WINAPI_EXPORT int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
// A datagram larger than len is lost and reported as WSAEMSGSIZE.
WINAPI_EXPORT int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);
// nfds is ignored; a null timeout waits for ever.
WINAPI_EXPORT int select(int nfds, FD_SET* readfds, FD_SET* writefds, FD_SET* exceptfds, const TIMEVAL* timeout);
WINAPI_EXPORT int ioctlsocket(SOCKET s, LONG cmd, ULONG* argp);
// SO_RCVTIMEO/SO_SNDTIMEO take a DWORD of milliseconds; SO_LINGER a linger.
WINAPI_EXPORT int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
// SO_ERROR gives the pending error as a WSAE* code (0 when none) and clears it.
WINAPI_EXPORT int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
// Returns 0 or a WSA* code (also kept as the last error).
WINAPI_EXPORT int getaddrinfo(const char* node, const char* service, const ADDRINFOA* hints, PADDRINFOA* result);
WINAPI_EXPORT void freeaddrinfo(PADDRINFOA info);

WINAPI_EXPORT USHORT htons(USHORT v);
WINAPI_EXPORT USHORT ntohs(USHORT v);
WINAPI_EXPORT ULONG htonl(ULONG v);
WINAPI_EXPORT ULONG ntohl(ULONG v);

// The simulated printer's SNMP side: a net-snmp agent started on 127.0.0.1
// at a free high port with its own configuration (community and `override`
// values), run as a child in the foreground and stopped by its owner.
#pragma once
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/winsock.h"

extern char** environ;

class SimSnmpAgent {
 public:
  static const char* Program() {
    for (const char* p : {"/usr/sbin/snmpd", "/usr/bin/snmpd"})
      if (::access(p, X_OK) == 0) return p;
    return nullptr;
  }

  // config: the lines after the listening address and the community. host:
  // another loopback address to listen on; port: a given one (0: a free one).
  bool Start(const std::string& community, const std::string& config, const std::string& host = "127.0.0.1",
             WORD port = 0) {
    if (port) return StartAt(community, config, host, port);
    // A free port can be taken by another test between our look and the
    // agent's bind: then another one is tried.
    for (int attempt = 0; attempt < 5; ++attempt) {
      WORD free = FreeUdpPort(host);
      if (free && StartAt(community, config, host, free)) return true;
    }
    return false;
  }

  ~SimSnmpAgent() { Stop(); }

  // Ends the agent and removes its folder; again is nothing.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
      pid_ = 0;
    }
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      dir_.clear();
    }
  }

  WORD Port() const { return port_; }

  static WORD FreeUdpPort(const std::string& host = "127.0.0.1") {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    unsigned b[4] = {127, 0, 0, 1};
    std::sscanf(host.c_str(), "%u.%u.%u.%u", &b[0], &b[1], &b[2], &b[3]);
    a.sin_addr.S_un.S_addr = htonl((b[0] & 255) << 24 | (b[1] & 255) << 16 | (b[2] & 255) << 8 | (b[3] & 255));
    int len = sizeof a;
    WORD port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    closesocket(s);
    return port;
  }

 private:
  bool StartAt(const std::string& community, const std::string& config, const std::string& host, WORD port) {
    Stop();
    const char* program = Program();
    if (!program) return false;
    port_ = port;
    dir_ = std::filesystem::temp_directory_path() /
           ("lm-snmpd-" + std::to_string(::getpid()) + "-" + host + "-" + std::to_string(port_));
    std::filesystem::create_directories(dir_);
    std::string conf = (dir_ / "snmpd.conf").string();
    {
      std::ofstream f(conf);
      f << "agentaddress udp:" << host << ":" << port_ << "\n"
        << "rocommunity " << community << " 127.0.0.1\n"
        << "persistentDir " << dir_.string() << "\n"
        << config;
    }
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string persist = "SNMP_PERSISTENT_DIR=" + dir_.string();
    char* envp[] = {const_cast<char*>(persist.c_str()), const_cast<char*>("MIBS="), nullptr};
    // -f foreground, -Lo log to the pipe, -C only our configuration, -I
    // leaves out the modules that read the host, so the agent starts fast.
    const char* argv[] = {program, "-f", "-Lo", "-C", "-c", conf.c_str(), "-I", "-hr_system,-hr_storage,-hr_device,-hr_disk,-hr_swrun,-hr_filesys,-ipCidrRouteTable,-inetCidrRouteTable",
                          nullptr};
    int rc = posix_spawn(&pid_, program, &actions, nullptr, const_cast<char**>(argv), envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = 0;
      return false;
    }
    // Ready once it names its version.
    std::string log;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool ready = false;
    while (!ready && std::chrono::steady_clock::now() < until) {
      pollfd p{out[0], POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[512];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      log.append(buf, static_cast<size_t>(n));
      ready = log.find("NET-SNMP version") != std::string::npos;
    }
    ::close(out[0]);
    if (!ready) std::fprintf(stderr, "snmpd did not start:\n%s\n", log.c_str());
    return ready;
  }

  pid_t pid_ = 0;
  WORD port_ = 0;
  std::filesystem::path dir_;
};

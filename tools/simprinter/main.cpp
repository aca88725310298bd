// simprinter: the simulated printer on a loopback TCP port.
//   simprinter [--port N] [--out FILE] [--connections N]
// Prints the bound port on its first line, serves N connections (default:
// until killed) and, after each one, writes the bytes that connection sent
// to FILE (each connection's replace the last one's).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/simprinter/SimPrinter.h"

namespace {

const char kUsage[] =
    "usage: simprinter [--port N] [--out FILE] [--connections N]\n"
    "  --port N         the TCP port on 127.0.0.1, 0-65535 (default 9100; 0: a free one)\n"
    "  --out FILE       after each connection, the bytes it sent (replacing the last one's)\n"
    "  --connections N  serve N connections, then end (default: until killed)\n";

// A whole decimal number within [low, high]; false for anything else.
bool number(const char* text, long low, long high, int* value) {
  if (text == nullptr || *text == '\0') return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

int usage(const std::string& why) {
  std::fprintf(stderr, "simprinter: %s\n%s", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 9100, connections = -1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--port") {
      if (!number(value, 0, 65535, &port)) return usage("--port takes 0 to 65535, not \"" + std::string(value ? value : "") + "\"");
      ++i;
    } else if (a == "--out") {
      if (value == nullptr || *value == '\0') return usage("--out needs a file");
      out = value;
      ++i;
    } else if (a == "--connections") {
      if (!number(value, 1, 1000000, &connections))
        return usage("--connections takes a number from 1, not \"" + std::string(value ? value : "") + "\"");
      ++i;
    } else {
      return usage("unknown option \"" + a + "\"");
    }
  }
  tavo::sim::SimPrinter printer;
  tavo::sim::SimPrinterTcp tcp(printer);
  int bound = tcp.Listen(port);
  if (!bound) {
    std::fprintf(stderr, "simprinter: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  std::printf("%d\n", bound);
  std::fflush(stdout);
  for (int served = 0; connections < 0 || served < connections; ++served) {
    const size_t before = printer.Received().size();
    tcp.Serve(1);
    if (out.empty()) continue;
    const std::string received = printer.Received().substr(before);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(received.data(), static_cast<std::streamsize>(received.size()));
    file.close();
    if (!file) {
      std::fprintf(stderr, "simprinter: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
      return 1;
    }
  }
  return 0;
}

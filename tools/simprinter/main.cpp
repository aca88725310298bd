// simprinter: the simulated printer on a loopback TCP port.
//   simprinter [--port N] [--out FILE] [--connections N]
// Prints the bound port on its first line, serves N connections (default:
// until killed) and writes every byte it received to FILE after each one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/simprinter/SimPrinter.h"

int main(int argc, char** argv) {
  int port = 9100, connections = -1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--port" && more) port = std::atoi(argv[++i]);
    else if (a == "--out" && more) out = argv[++i];
    else if (a == "--connections" && more) connections = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: simprinter [--port N] [--out FILE] [--connections N]\n");
      return 2;
    }
  }
  tavo::sim::SimPrinter printer;
  tavo::sim::SimPrinterTcp tcp(printer);
  int bound = tcp.Listen(port);
  if (!bound) {
    std::fprintf(stderr, "simprinter: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("%d\n", bound);
  std::fflush(stdout);
  for (int served = 0; connections < 0 || served < connections; ++served) {
    tcp.Serve(1);
    if (!out.empty() && !printer.SaveReceived(out)) {
      std::fprintf(stderr, "simprinter: cannot write %s\n", out.c_str());
      return 1;
    }
  }
  return 0;
}

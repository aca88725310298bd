/*
 * These tests drive the simulated printer in two ways: in the process through Write, Read and
 * Control, and as a separate program over loopback TCP. The in-process tests each build a printer
 * of their own, queue requests with one helper and drain the replies with another, then mostly
 * compare exact bytes, so reply order and framing count. The program tests need SIMPRINTER_PROGRAM
 * from the build as the command to run, and judge it by its first output line, its file and its
 * exit code.
 */
#include "tools/simprinter/SimPrinter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <string>

#include "platform/winerror.h"
#include "platform/winmonitor.h"

namespace {

using tavo::sim::SimPrinter;

// ASSERT_EQ needs a function returning void, and a failure leaves only this helper: the calling
// test goes on.
void send(SimPrinter& p, const std::string& s) {
  DWORD moved = 0;
  ASSERT_EQ(p.Write(reinterpret_cast<const BYTE*>(s.data()), static_cast<DWORD>(s.size()), &moved), 0u);
  ASSERT_EQ(moved, s.size());
}

// A failed read ends the loop just as an empty one does, so an error shows up as missing text in
// the caller's comparison.
std::string readAll(SimPrinter& p) {
  std::string out;
  BYTE b[256];
  DWORD got = 0;
  while (p.Read(b, sizeof b, &got) == 0 && got) out.append(reinterpret_cast<char*>(b), got);
  return out;
}

TEST(SimPrinter, AnswersTheRequestsInOrder) {
  SimPrinter p;
  send(p, "\x1b%-12345X@PJL INFO STATUS\r\n@PJL INFO PAGECOUNT\r\n@PJL INFO SERVICETAG\r\n"
          "@PJL DINQUIRE LANG\r\n@PJL ECHO T1\r\n\x1b%-12345X");
  // Each reply repeats its request line and ends in a form feed; the UELs around the requests add
  // nothing.
  EXPECT_EQ(readAll(p),
            "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f"
            "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f"
            "@PJL INFO SERVICETAG\r\n7QX41KM\r\n\f"
            "@PJL DINQUIRE LANG\r\nENGLISH\r\n\f"
            "@PJL ECHO T1\r\n\f");

  p.SetVariable("COPIES", "3");
  send(p, "@PJL INQUIRE COPIES\r\n@PJL INFO CONFIG\r\n@PJL INFO VARIABLES\r\n");
  std::string r = readAll(p);
  // 21 characters of echoed line with its CR LF, then "3", CR, LF and form feed make 25.
  EXPECT_EQ(r.substr(0, 25), "@PJL INQUIRE COPIES\r\n3\r\n\f");
  EXPECT_NE(r.find("@PJL INFO CONFIG\r\nINTRAY1 TYPE=NORMAL\r\nDUPLEX\r\n"), std::string::npos);
  EXPECT_NE(r.find("\r\nCOPIES=3\r\n\f"), std::string::npos);  // a changed setting moves to the end
}

TEST(SimPrinter, ReportsAKoraJobAndKeepsItsData) {
  SimPrinter p;
  p.SetPagesPerJob(2);
  p.SetEojReports(true);
  std::string body = "KORA\x1b\x1b%-1234 page bytes";  // escapes inside that are no UEL
  send(p, "\x1b%-12345X@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL JOB NAME=\"J1\"\r\n");
  // The job's data starts right after the ENTER LANGUAGE line and stops before the next whole UEL,
  // so a partial match inside the body must be given back to the data.
  send(p, "\x1b%-12345X@PJL ENTER LANGUAGE=KORA\r\n" + body + "\x1b%-12345X@PJL EOJ NAME=\"J1\"\r\n\x1b%-12345X");
  auto jobs = p.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].name, "J1");
  EXPECT_EQ(jobs[0].language, "KORA");
  EXPECT_EQ(jobs[0].data, body);
  EXPECT_TRUE(jobs[0].ended);
  EXPECT_EQ(readAll(p),
            "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"J1\"\r\n\f"
            "@PJL USTATUS PAGE\r\n1\r\n\f@PJL USTATUS PAGE\r\n2\r\n\f"
            "@PJL USTATUS JOB\r\nEND\r\nNAME=\"J1\"\r\nPAGES=2\r\n\f"
            "@PJL USTATUS EOJ\r\nEND\r\nNAME=\"J1\"\r\nPAGE=2\r\n\f");
}

TEST(SimPrinter, SplitsRepliesAcrossReadsAndFollowsTheWriteScript) {
  SimPrinter p;
  // The cap is below both the reply's 21 bytes and the 64-byte buffer, so it alone decides the
  // size of the read.
  p.SetMaxReadChunk(7);
  send(p, "@PJL ECHO ABCDEFGH\r\n");
  BYTE b[64];
  DWORD got = 0;
  ASSERT_EQ(p.Read(b, sizeof b, &got), 0u);
  EXPECT_EQ(got, 7u);

  using Step = tavo::sim::WriteStep;
  // Set after the ECHO request, so that write uses up no step. The steps take 0 bytes, then 1,
  // then 2 with an error.
  p.ScriptWrites({Step{Step::None, 0, 0}, Step{Step::Part, 1, 0}, Step{Step::Fail, 2, ERROR_PRINT_CANCELLED}});
  // A nonzero start shows that the call itself stores the 0.
  DWORD moved = 9;
  EXPECT_EQ(p.Write(reinterpret_cast<const BYTE*>("abcd"), 4, &moved), 0u);
  EXPECT_EQ(moved, 0u);
  EXPECT_EQ(p.Write(reinterpret_cast<const BYTE*>("abcd"), 4, &moved), 0u);
  EXPECT_EQ(moved, 1u);
  EXPECT_EQ(p.Write(reinterpret_cast<const BYTE*>("bcd"), 3, &moved), static_cast<DWORD>(ERROR_PRINT_CANCELLED));
  EXPECT_EQ(moved, 2u);
  // Bytes taken by a failing write count too: "a" from the second step and "bc" from the third.
  // The ECHO request comes earlier in Received, hence only the tail.
  EXPECT_EQ(p.Received().substr(p.Received().size() - 3), "abc");
}

// The device ID as a host reads it: length prefix, the fields, and a status
// block of 80 Base64 characters and two others that decodes to 60 bytes.
TEST(SimPrinter, DeviceIdCarriesTheStatusBlock) {
  SimPrinter p;
  tavo::sim::StatusBlock block;
  block.status = 0x0803;
  block.receiveUnits = 3;
  p.SetStatus(block, 10001, "Ready");
  BYTE out[1024];
  DWORD n = 0;
  ASSERT_EQ(p.Control(IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, out, sizeof out, &n), 0u);
  ASSERT_GT(n, 2u);
  // The big-endian prefix counts its own two bytes: a 300-byte answer would start 0x01 0x2C.
  EXPECT_EQ((out[0] << 8 | out[1]), static_cast<int>(n));
  std::string id(reinterpret_cast<char*>(out + 2), n - 2);
  EXPECT_NE(id.find("MFG:Quillon;"), std::string::npos);
  EXPECT_NE(id.find("MDL:Vantor 4410N;"), std::string::npos);
  size_t sts = id.find("STS:");
  ASSERT_NE(sts, std::string::npos);
  std::string value = id.substr(sts + 4, id.find(';', sts) - sts - 4);
  ASSERT_EQ(value.size(), 82u);
  auto decode = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string bytes;
  // Twenty groups of four give 60 bytes; the last two of the 82 characters stay out, as they need
  // not be Base64.
  for (size_t i = 0; i + 4 <= 80; i += 4) {
    int a = decode(value[i]), b = decode(value[i + 1]), c = decode(value[i + 2]), d = decode(value[i + 3]);
    ASSERT_TRUE(a >= 0 && b >= 0 && c >= 0 && d >= 0);
    bytes += static_cast<char>(a << 2 | b >> 4);
    bytes += static_cast<char>((b & 15) << 4 | c >> 2);
    // The third byte takes c's low two bits and all of d: for 0x08, the status's high byte, those
    // are 0 and 8 ('I').
    bytes += static_cast<char>((c & 3) << 6 | d);
  }
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(static_cast<BYTE>(bytes[2]), 0x08);  // status, big-endian
  EXPECT_EQ(static_cast<BYTE>(bytes[3]), 0x03);
  EXPECT_EQ(static_cast<BYTE>(bytes[56]), 3);
  EXPECT_EQ(static_cast<BYTE>(bytes[57]), 16);
}

}  // namespace

namespace {

// The program: bound port on its first line, one connection, what it got in the file.
TEST(SimPrinterProgram, ServesOneConnectionAndWritesWhatItReceived) {
  const char* tmp = getenv("TAVO_TEST_TMP");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  mkdir(dir.c_str(), 0775);
  std::string out = dir + "/simprinter-" + std::to_string(getpid()) + ".prn";
  // Port 0 avoids clashes with other runs, and the count of 2 makes the program end by itself,
  // which pclose waits for.
  std::string cmd = std::string(SIMPRINTER_PROGRAM) + " --port 0 --connections 2 --out " + out;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int port = 0;
  // Blocks until the port line arrives; the program prints it only once it listens, so connecting
  // needs no retry.
  ASSERT_EQ(fscanf(p, "%d", &port), 1);
  ASSERT_GT(port, 0);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string job = "\x1b%-12345X@PJL ECHO HI\r\n@PJL ENTER LANGUAGE=KORA\r\nKORA-BYTES\x1b%-12345X";
  ASSERT_EQ(::send(fd, job.data(), job.size(), 0), static_cast<ssize_t>(job.size()));
  std::string reply;
  char b[64];
  // TCP may deliver the reply in pieces, so reading goes on until the form feed that ends it.
  while (reply.find('\f') == std::string::npos) {
    ssize_t n = recv(fd, b, sizeof b, 0);
    ASSERT_GT(n, 0);
    reply.append(b, static_cast<size_t>(n));
  }
  EXPECT_EQ(reply, "@PJL ECHO HI\r\n\f");
  close(fd);
  // The second connection's bytes replace the first one's in the file.
  for (int tries = 0; tries < 200; ++tries) {
    // Waits up to 200 times 10 ms for the first connection's file to exist; its content is not
    // looked at.
    FILE* seen = fopen(out.c_str(), "rb");
    if (seen != nullptr) {
      fclose(seen);
      break;
    }
    usleep(10000);
  }
  fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  job = "\x1b%-12345X@PJL ENTER LANGUAGE=KORA\r\nSECOND\x1b%-12345X";
  ASSERT_EQ(::send(fd, job.data(), job.size(), 0), static_cast<ssize_t>(job.size()));
  close(fd);
  // The program closes the file before it exits, so after this the content is final.
  EXPECT_EQ(pclose(p), 0);
  FILE* f = fopen(out.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string saved(4096, 0);
  saved.resize(fread(saved.data(), 1, saved.size(), f));
  fclose(f);
  // Equality with the second job alone shows that nothing of the longer first one was left behind.
  EXPECT_EQ(saved, job);
  unlink(out.c_str());
}

// Its arguments: --help is usage and success; a port or count that is not
// a number in range, a missing value or an unknown option is a usage error.
TEST(SimPrinterProgram, RefusesWhatItCannotTakeAsAnArgument) {
  auto run = [](const std::string& args) {
    // system() returns a wait status, not the exit code, so it is unpacked below; -1 stands for an
    // end without a normal exit.
    const int status = std::system((std::string(SIMPRINTER_PROGRAM) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--help"), 0);
  // These all fail while arguments are parsed, before any listening, so each run ends at once; a
  // failed listen would give 1 instead.
  for (const char* bad : {"--port abc", "--port 70000", "--port -1", "--port 9100x", "--port", "--connections 0",
                          "--connections two", "--out", "--bogus"})
    EXPECT_EQ(run(bad), 2) << bad;
}

}  // namespace

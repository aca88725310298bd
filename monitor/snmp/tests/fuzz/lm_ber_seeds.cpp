// Seeds of the BER decoder's fuzzer, coded by the encoder: responses with
// each value type, a GetNext of a table row and a trap.
#include <cstdio>
#include <cstring>
#include <string>

#include "monitor/snmp/LM_Ber.h"

namespace {

// Writes one sample message per file into the directory named by the first argument. Response
// refills the one shared message m, which main then encodes and hands to Write, so every encoding
// must come before the next Response. The trap is given as plain octets, because the encoder
// writes only requests and responses.
LM_SnmpMessage m;

// The directory must exist already, as fopen creates only the file.
void Write(const std::string& dir, const char* name, const BYTE* data, size_t n) {
  if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
    std::fwrite(data, 1, n, f);
    std::fclose(f);
  }
}

// Copies the value bytes as they lie in memory, so integers and identifier parts are passed as
// native LONG and DWORD values. The length counts bytes and must fit the binding's value.
void Response(const char* oid, BYTE type, const void* value, WORD length) {
  std::memset(&m, 0, sizeof m);
  std::strcpy(m.community, "morvik");
  m.pduKind = 3;
  m.requestId = 12345;
  m.bindingCount = 1;
  LM_SnmpBinding& b = m.bindings[0];
  b.nameCount = LM_ParseOidText(oid, b.name);
  b.valueType = type;
  b.valueLength = length;
  std::memcpy(b.value, value, length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  BYTE out[4096];
  LONG seven = 7;
  Response("1.3.6.1.2.1.43.5.1.1.10.1", 0x02, &seven, 4);
  Write(dir, "integer", out, LM_BerEncodeMessage(m, out, sizeof out));
  Response("1.3.6.1.4.1.5310.2.2.1.0", 0x04, "MFG:Quillon;MDL:Vantor 4410N;", 29);
  Write(dir, "string", out, LM_BerEncodeMessage(m, out, sizeof out));
  DWORD ids[] = {1, 3, 6, 1, 4, 1, 5310};
  // An identifier value is an array of DWORDs, here 7 * 4 = 28 bytes.
  Response("1.3.6.1.2.1.1.2.0", 0x06, ids, sizeof ids);
  Write(dir, "oid", out, LM_BerEncodeMessage(m, out, sizeof out));
  LONG ticks = 100000;
  Response("1.3.6.1.2.1.1.3.0", 0x43, &ticks, 4);
  // Set after Response, which clears the whole message.
  m.errorStatus = 2;
  m.errorIndex = 1;
  Write(dir, "timeticks-error", out, LM_BerEncodeMessage(m, out, sizeof out));
  BYTE address[4] = {127, 0, 0, 1};
  Response("1.3.6.1.2.1.4.20.1.1.127.0.0.1", 0x40, address, 4);
  Write(dir, "ipaddress", out, LM_BerEncodeMessage(m, out, sizeof out));
  // 600 octets need the two-octet length form, 82 02 58.
  std::string big(600, 'x');
  Response("1.3.6.1.4.1.5310.2.1.1.1.1.3.1", 0x04, big.data(), static_cast<WORD>(big.size()));
  Write(dir, "long-string", out, LM_BerEncodeMessage(m, out, sizeof out));
  const BYTE trap[] = {0x30, 0x1D, 0x02, 0x01, 0x00, 0x04, 0x01, 'p',  0xA4, 0x15, 0x06, 0x02, 0x2B, 0x06, 0x40, 0x04,
                       0x7F, 0x00, 0x00, 0x01, 0x02, 0x01, 0x06, 0x02, 0x01, 0x01, 0x43, 0x01, 0x64, 0x30, 0x00};
  Write(dir, "trap", trap, sizeof trap);
  return 0;
}

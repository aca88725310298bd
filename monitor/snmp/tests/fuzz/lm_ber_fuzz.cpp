// libFuzzer target over the SNMP message decoder: any bytes are decoded;
// an accepted message is coded again, and that coding must decode and code
// to the same bytes. The sanitizers catch any read outside the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "monitor/snmp/LM_Ber.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

LM_SnmpMessage first, second;
BYTE once[65536 + 8], twice[65536 + 8];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!LM_BerDecodeMessage(data, size, &first)) return 0;
  Check(first.bindingCount <= LM_SNMP_MAX_BINDINGS);
  for (WORD k = 0; k < first.bindingCount; ++k) {
    Check(first.bindings[k].nameCount <= LM_SNMP_MAX_SUBIDS);
    Check(first.bindings[k].valueLength <= LM_SNMP_MAX_VALUE);
    char text[512];
    LM_SnmpOidToText(first.bindings[k].name, first.bindings[k].nameCount, text, sizeof text);
    DWORD ids[LM_SNMP_MAX_SUBIDS];
    LM_ParseOidText(text, ids);
  }
  if (first.pduKind == LM_PDU_TRAP) return 0;  // the coder writes requests and responses only
  size_t n = LM_BerEncodeMessage(first, once, sizeof once);
  if (n == 0) return 0;  // an identifier the coder does not write (first part above 1)
  Check(LM_BerDecodeMessage(once, n, &second) == 1);
  Check(second.requestId == first.requestId && second.errorStatus == first.errorStatus &&
        second.bindingCount == first.bindingCount && std::strcmp(second.community, first.community) == 0);
  size_t m = LM_BerEncodeMessage(second, twice, sizeof twice);
  Check(m == n && std::memcmp(once, twice, n) == 0);
  return 0;
}

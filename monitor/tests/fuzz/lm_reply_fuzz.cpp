// libFuzzer target over what the printer sends: byte 0 picks the PJL reply
// parser (even) or the device-ID parsers (odd). Replies are fed as up to
// three reads cut where bytes 1 and 2 say, the way the port reader joins an
// unfinished reply with the next read; a device ID goes through the
// validity test, the model lookup (on a copy) and both field parsers. The
// input is copied into buffers of exactly its length, so the sanitizers
// catch any read past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "monitor/core/LM_Monitor.h"
#include "monitor/device/LM_DeviceId.h"
#include "monitor/reply/LM_ReplyParser.h"
#include "monitor/status/LM_StatusVariables.h"

namespace {

LM_PortContext* Port() {
  static LM_PortContext* c = [] {
    LM_ProcessAttach();
    LM_EnterPort(nullptr);
    LM_PortContext* made = LM_CreatePortContext(u"USB001", nullptr);
    LM_LeavePort(nullptr);
    made->modelMask = LM_MODEL_ALL;
    return made;
  }();
  return c;
}

std::string partial;

void Feed(LM_PortContext* c, const uint8_t* data, size_t size) {
  std::string joined = partial + std::string(reinterpret_cast<const char*>(data), size);
  partial.clear();
  std::vector<char> text(joined.begin(), joined.end());
  text.push_back(0);
  char* cursor = text.data();
  DWORD flags = 0;
  while (*cursor) {
    char* before = cursor;
    int r = LM_SplitReplies(text.data(), &cursor, c, &flags, FALSE);
    if (r == 1) {
      partial = cursor;
      break;
    }
    if (r == 2 || cursor == before) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  LM_PortContext* c = Port();
  bool replies = (data[0] & 1) == 0;
  size_t cut1 = data[1], cut2 = data[2];
  data += 3;
  size -= 3;
  if (replies) {
    LM_ReplyParserReset(c->parser, TRUE);
    partial.clear();
    if (cut1 > size) cut1 = size;
    if (cut2 > size - cut1) cut2 = size - cut1;
    Feed(c, data, cut1);
    Feed(c, data + cut1, cut2);
    Feed(c, data + cut1 + cut2, size - cut1 - cut2);
    return 0;
  }
  std::vector<char> text(data, data + size);
  text.push_back(0);
  if (std::memchr(data, 0, size)) return 0;  // the reader hands over text only
  LM_IsValidDeviceId(text.data());
  std::vector<char> copy = text;
  LM_SetModelFromDeviceId(c, copy.data());
  LM_ParseDeviceId(text.data(), c);
  LM_ParseDeviceIdText(text.data(), c);
  LM_StatusBlock* block = nullptr;
  if (LM_DecodeStatusBlock(text.data(), &block)) LM_Free(block);
  return 0;
}

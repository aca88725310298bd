// What every command writer shares: the mode tests, the direct call
// through the rendering job's table and the opcode and colour writers.
#pragma once

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_Render.h"

namespace gd_cmd {

inline bool direct(const DrvChannel* c) { return c->mode == CHN_SPOOLER || c->mode == CHN_SPOOLER_AND_FILE; }
inline bool journal(const DrvChannel* c) {
  return c->mode == CHN_JOURNAL || c->mode == CHN_FILE || c->mode == CHN_SPOOLER_AND_FILE;
}

// The bound entry points and handle of the channel's rendering job; null
// without a live job.
inline const DcmpProcTable* procs(const DrvChannel* c) {
  return c->job != nullptr && c->job->procs != nullptr && c->job->handle != nullptr ? c->job->procs : nullptr;
}
inline ZB_Handle* handle(const DrvChannel* c) { return c->job->handle; }

// Runs the direct call when the mode asks for it; true when the writer may
// go on to the journal part.
template <typename Call>
inline bool callNow(DrvChannel* c, INT* result, Call call) {
  *result = 0;
  if (!direct(c)) return true;
  const DcmpProcTable* p = procs(c);
  if (p == nullptr || call(p->fn, handle(c)) == -1) {
    *result = -1;
    return false;
  }
  return true;
}

inline INT op(DrvChannel* c, const char code[2]) {
  return cmd_PutU16(c, static_cast<WORD>(static_cast<BYTE>(code[0]) << 8 | static_cast<BYTE>(code[1])));
}

inline INT putColour(DrvChannel* c, BYTE space, DWORD colour) {
  if (space == 4)
    return cmd_PutU8(c, static_cast<BYTE>(colour >> 16)) | cmd_PutU8(c, static_cast<BYTE>(colour >> 8)) |
           cmd_PutU8(c, static_cast<BYTE>(colour));
  return cmd_PutU8(c, static_cast<BYTE>(colour));
}

using Fns = decltype(DcmpProcTable{}.fn);

// A writer without arguments.
inline INT simple(DrvChannel* c, const char code[2], INT (*call)(const Fns&, ZB_Handle*)) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, call)) return r;
  if (journal(c) && op(c, code) != 0) return -1;
  return 0;
}


}  // namespace gd_cmd

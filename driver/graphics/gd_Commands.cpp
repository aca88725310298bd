// One writer per drawing operation: by the channel's mode it calls the
// rendering library now (modes 1 and 4), writes the journal opcode with its
// big-endian arguments (modes 2, 3 and 4), or does nothing (mode 0).
#include <cstring>

#include "driver/graphics/gd_Channel.h"
#include "driver/graphics/gd_CommandKit.h"
#include "driver/graphics/gd_Render.h"

namespace {

using namespace gd_cmd;

}  // namespace

// Success means chn_Write reported exactly the requested length, so a short count is a failure
// just like an error. The result is only 0 or -1, which lets callers join several puts with | and
// test the total against 0.
INT cmd_PutBytes(DrvChannel* c, const void* bytes, DWORD length) {
  return chn_Write(c, length, bytes) == static_cast<INT>(length) ? 0 : -1;
}
INT cmd_PutU8(DrvChannel* c, BYTE v) { return cmd_PutBytes(c, &v, 1); }
// Splits by shifts, so the high byte leads whatever the host's byte order: 300 (0x012C) goes out
// as 01 2C. The two-letter opcodes pass through here as well, "AB" as 0x4142, which keeps the
// letters readable in the journal.
INT cmd_PutU16(DrvChannel* c, WORD v) {
  const BYTE b[2] = {static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
  return cmd_PutBytes(c, b, 2);
}
INT cmd_PutU32(DrvChannel* c, DWORD v) {
  const BYTE b[4] = {static_cast<BYTE>(v >> 24), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8),
                     static_cast<BYTE>(v)};
  return cmd_PutBytes(c, b, 4);
}
// Carries the bit pattern and not a rounded number: memcpy moves the four bytes into a DWORD
// without breaking aliasing rules, and cmd_PutU32 then orders them. 1.0f becomes 3F 80 00 00.
INT cmd_PutF32(DrvChannel* c, FLOAT v) {
  DWORD bits;
  std::memcpy(&bits, &v, 4);
  return cmd_PutU32(c, bits);
}

// The pattern most writers below follow: a null channel is an error, a closed one succeeds without
// doing anything, then the library runs before the journal. If the library answers -1, or a direct
// mode has no live job, the function returns before journalling, so a refused operation leaves no
// opcode behind.
INT cmd_SetRectClip(DrvChannel* c, SHORT x0, SHORT y0, SHORT x1, SHORT y1) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        const int32_t p1[2] = {x0, y0}, p2[2] = {x1, y1};
        return f.setRectangleClip(h, 1, p1, p2);
      }))
    return r;
  // Signed coordinates keep their two's complement bits in the cast, so -2 is stored as FFFE.
  // Since | does not short-circuit, each put is attempted even after another has failed, and bytes
  // already written are not taken back.
  if (journal(c) && (op(c, "AB") | cmd_PutU16(c, static_cast<WORD>(x0)) | cmd_PutU16(c, static_cast<WORD>(y0)) |
                     cmd_PutU16(c, static_cast<WORD>(x1)) | cmd_PutU16(c, static_cast<WORD>(y1))) != 0)
    return -1;
  return 0;
}

// The two outputs differ in precision: the library receives int32_t corners truncated toward zero
// (10.75 becomes 10, -0.5 becomes 0), while the journal keeps the full floats.
INT cmd_SetRectClipR(DrvChannel* c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        const int32_t p1[2] = {static_cast<int32_t>(x0), static_cast<int32_t>(y0)};
        const int32_t p2[2] = {static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
        return f.setRectangleClip(h, 1, p1, p2);
      }))
    return r;
  if (journal(c) &&
      (op(c, "Ab") | cmd_PutF32(c, x0) | cmd_PutF32(c, y0) | cmd_PutF32(c, x1) | cmd_PutF32(c, y1)) != 0)
    return -1;
  return 0;
}

// The lambda captures nothing, which is what lets it convert to the plain function pointer that
// simple() takes. The constant 2 reaches only the library; the journal holds the bare opcode.
INT cmd_ClipPath(DrvChannel* c) {
  return simple(c, "AC", [](const Fns& f, ZB_Handle* h) { return f.clipPath(h, 2); });
}
INT cmd_InitClip(DrvChannel* c) {
  return simple(c, "AR", [](const Fns& f, ZB_Handle* h) { return f.initClip(h); });
}
INT cmd_InitPath(DrvChannel* c) {
  return simple(c, "BA", [](const Fns& f, ZB_Handle* h) { return f.initPath(h); });
}
INT cmd_ClosePath(DrvChannel* c) {
  return simple(c, "BC", [](const Fns& f, ZB_Handle* h) { return f.closePath(h); });
}
INT cmd_DrawPath(DrvChannel* c) {
  return simple(c, "BD", [](const Fns& f, ZB_Handle* h) { return f.drawPath(h); });
}
INT cmd_EndJob(DrvChannel* c) {
  return simple(c, "EB", [](const Fns& f, ZB_Handle* h) { return f.endJob(h, 0, 0, 0); });
}
INT cmd_EndPage(DrvChannel* c) {
  return simple(c, "ED", [](const Fns& f, ZB_Handle* h) { return f.endPage(h, nullptr); });
}
INT cmd_ShowPage(DrvChannel* c) {
  return simple(c, "FB", [](const Fns& f, ZB_Handle* h) { return f.showPage(h); });
}

namespace {

// A writer of one byte argument.
template <typename Call>
INT byteOp(DrvChannel* c, const char code[2], BYTE v, Call call) {
  // Templated because the callers' lambdas capture their argument and so cannot become the
  // function pointer simple() wants. v is used for the journal alone; the direct call uses
  // whatever the lambda captured, so a caller has to give both the same value.
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, call)) return r;
  if (journal(c) && (op(c, code) | cmd_PutU8(c, v)) != 0) return -1;
  return 0;
}

// Same contract as byteOp, with v journalled as four bytes of float.
template <typename Call>
INT floatOp(DrvChannel* c, const char code[2], FLOAT v, Call call) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, call)) return r;
  if (journal(c) && (op(c, code) | cmd_PutF32(c, v)) != 0) return -1;
  return 0;
}

}  // namespace

INT cmd_SetLineWidth(DrvChannel* c, WORD width) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  // The library has one width entry point taking a float, shared with cmd_SetLineWidthR. The
  // journal tells the two apart: "AD" carries a 16-bit integer, "Ad" a float.
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.setLineWidth(h, static_cast<float>(width)); }))
    return r;
  if (journal(c) && (op(c, "AD") | cmd_PutU16(c, width)) != 0) return -1;
  return 0;
}
INT cmd_SetLineWidthR(DrvChannel* c, FLOAT width) {
  return floatOp(c, "Ad", width, [&](const Fns& f, ZB_Handle* h) { return f.setLineWidth(h, width); });
}
INT cmd_SetLineCap(DrvChannel* c, BYTE cap) {
  return byteOp(c, "AE", cap, [&](const Fns& f, ZB_Handle* h) { return f.setLineCap(h, cap); });
}
INT cmd_SetLineJoin(DrvChannel* c, BYTE join) {
  return byteOp(c, "AF", join, [&](const Fns& f, ZB_Handle* h) { return f.setLineJoin(h, join); });
}
INT cmd_SetMiterLimit(DrvChannel* c, BYTE limit) {
  return byteOp(c, "AG", limit, [&](const Fns& f, ZB_Handle* h) {
    // The byte is read as signed before it is widened, so 10 gives 10.0f but 0xFF gives -1.0f. The
    // journal stores the unconverted byte.
    return f.setMiterLimit(h, static_cast<float>(static_cast<signed char>(limit)));
  });
}
INT cmd_SetMiterLimitR(DrvChannel* c, FLOAT limit) {
  return floatOp(c, "Ag", limit, [&](const Fns& f, ZB_Handle* h) { return f.setMiterLimit(h, limit); });
}
INT cmd_AdjustStroke(DrvChannel* c, BYTE mode) {
  return byteOp(c, "AI", mode, [&](const Fns& f, ZB_Handle* h) { return f.adjustStroke(h, mode); });
}
INT cmd_SetFillMode(DrvChannel* c, BYTE mode) {
  return byteOp(c, "AJ", mode, [&](const Fns& f, ZB_Handle* h) { return f.setFillMode(h, mode); });
}
INT cmd_SetDrawMode(DrvChannel* c, BYTE method) {
  return byteOp(c, "AK", method, [&](const Fns& f, ZB_Handle* h) { return f.setDrawMode(h, method); });
}

INT cmd_SetRopMode(DrvChannel* c, BYTE mode, DWORD rop) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.setRopMode(h, mode, static_cast<int32_t>(rop)); }))
    return r;
  if (journal(c) && (op(c, "AL") | cmd_PutU8(c, mode) | cmd_PutU32(c, rop)) != 0) return -1;
  return 0;
}

INT cmd_SetSolidColor(DrvChannel* c, BYTE method, BYTE space, DWORD colour) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  // Only spaces 3 and 4 are accepted, because both the block below and putColour treat anything
  // other than 4 as a single-byte colour. The test follows the mode test, so a closed channel
  // returns 0 even for a bad space.
  if (space != 3 && space != 4) return -1;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        // Colour 0x00112233 gives the block 11 22 33 00 in space 4 and 33 00 00 00 in space 3. The
        // journal carries only the used bytes, three or one, so its length depends on the space.
        BYTE block[4] = {};
        if (space == 4) {
          block[0] = static_cast<BYTE>(colour >> 16);
          block[1] = static_cast<BYTE>(colour >> 8);
          block[2] = static_cast<BYTE>(colour);
        } else {
          block[0] = static_cast<BYTE>(colour);
        }
        return f.setSolidColor(h, method, space, block);
      }))
    return r;
  if (journal(c) && (op(c, "AM") | cmd_PutU8(c, method) | cmd_PutU8(c, space) | putColour(c, space, colour)) != 0)
    return -1;
  return 0;
}

INT cmd_SetAxis(DrvChannel* c, const FLOAT m[6]) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.setAxis(h, m[0], m[1], m[2], m[3], m[4], m[5]); }))
    return r;
  if (journal(c)) {
    INT w = op(c, "Aa");
    // Separate statements fix the sequence: opcode, then m[0] to m[5], 26 bytes in all. A failed
    // put does not end the loop, but its -1 stays in w and fails the call afterwards.
    for (int i = 0; i < 6; ++i) w |= cmd_PutF32(c, m[i]);
    if (w != 0) return -1;
  }
  return 0;
}

INT cmd_MovePoint(DrvChannel* c, SHORT x, SHORT y) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.movePoint(h, x, y); })) return r;
  if (journal(c) && (op(c, "BB") | cmd_PutU16(c, static_cast<WORD>(x)) | cmd_PutU16(c, static_cast<WORD>(y))) != 0)
    return -1;
  return 0;
}

INT cmd_MovePointR(DrvChannel* c, FLOAT x, FLOAT y) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  // Calls the same library entry as cmd_MovePoint; only the journal form differs, "Bb" with two
  // floats (10 bytes) against "BB" with two 16-bit values (6 bytes).
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.movePoint(h, x, y); })) return r;
  if (journal(c) && (op(c, "Bb") | cmd_PutF32(c, x) | cmd_PutF32(c, y)) != 0) return -1;
  return 0;
}

INT cmd_AddLinePath(DrvChannel* c, WORD count, const SHORT* points) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        // The library takes float pairs, so the shorts are widened into a temporary block of 8
        // bytes per point. points must hold 2 * count values. A failed allocation returns -1,
        // which callNow treats like a refused call, so nothing is journalled. Journal-only modes
        // never allocate.
        auto* fl = static_cast<float*>(dcmp_Alloc(c, SIZE_T{count} * 8));
        if (fl == nullptr) return -1;
        for (int i = 0; i < 2 * count; ++i) fl[i] = points[i];
        const int32_t res = f.addLinePath(h, count, fl);
        // Freed before the result is examined, so the block is released on a library failure too.
        dcmp_Free(c, fl);
        return res;
      }))
    return r;
  if (journal(c)) {
    INT w = op(c, "BP") | cmd_PutU16(c, count);
    for (int i = 0; i < 2 * count; ++i) w |= cmd_PutU16(c, static_cast<WORD>(points[i]));
    if (w != 0) return -1;
  }
  return 0;
}

INT cmd_AddLinePathR(DrvChannel* c, WORD count, const FLOAT* points) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  // The points are already floats and go to the library without a copy. In the journal, three
  // points take 4 + 3 * 8 = 28 bytes, against 16 for the 16-bit form.
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.addLinePath(h, count, points); })) return r;
  if (journal(c)) {
    INT w = op(c, "Bp") | cmd_PutU16(c, count);
    for (int i = 0; i < 2 * count; ++i) w |= cmd_PutF32(c, points[i]);
    if (w != 0) return -1;
  }
  return 0;
}

INT cmd_DrawRect(DrvChannel* c, SHORT x0, SHORT y0, SHORT x1, SHORT y1) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.drawRectangle(h, x0, y0, x1, y1, 1); })) return r;
  if (journal(c) && (op(c, "CG") | cmd_PutU16(c, static_cast<WORD>(x0)) | cmd_PutU16(c, static_cast<WORD>(y0)) |
                     cmd_PutU16(c, static_cast<WORD>(x1)) | cmd_PutU16(c, static_cast<WORD>(y1))) != 0)
    return -1;
  return 0;
}

INT cmd_DrawRectR(DrvChannel* c, FLOAT x0, FLOAT y0, FLOAT x1, FLOAT y1) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.drawRectangle(h, x0, y0, x1, y1, 1); })) return r;
  if (journal(c) &&
      (op(c, "Cg") | cmd_PutF32(c, x0) | cmd_PutF32(c, y0) | cmd_PutF32(c, x1) | cmd_PutF32(c, y1)) != 0)
    return -1;
  return 0;
}

INT cmd_StartJob(DrvChannel* c, BYTE flags, WORD smoothing, WORD quality) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        // Only the top two bits of flags reach the library, 0xC0 as 3 and 0x80 as 2, whereas the
        // journal keeps the whole byte. The smoothing call is made only once startJob has
        // succeeded.
        if (f.startJob(h, static_cast<uint16_t>(flags >> 6), 0, 0) == -1) return -1;
        return f.setRasterSmoothingMode(h, smoothing, quality);
      }))
    return r;
  if (journal(c) && (op(c, "EA") | cmd_PutU8(c, flags) | cmd_PutU16(c, smoothing) | cmd_PutU16(c, quality)) != 0)
    return -1;
  return 0;
}

INT cmd_StartPage(DrvChannel* c) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  // Needed in the journal-only modes as well, where callNow does not look at the job: the three
  // blocks written below come from it. job->output must then point to a complete structure, since
  // its contents are copied.
  if (c->job == nullptr) return -1;
  DcmpJobBlock* job = c->job;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) {
        if (f.startPage(h, &job->pageRecord, job->output, &job->pageParams) == -1) return -1;
        return f.setColorParameter(h, job->colour);
      }))
    return r;
  // The blocks go out as they lie in memory, not converted to big-endian like the scalar
  // arguments. job->colour is passed to the library only and is not part of this entry.
  if (journal(c) && (op(c, "Ec") | cmd_PutBytes(c, &job->pageParams, sizeof job->pageParams) |
                     cmd_PutBytes(c, job->output, sizeof *job->output) |
                     cmd_PutBytes(c, &job->pageRecord, sizeof job->pageRecord)) != 0)
    return -1;
  return 0;
}

INT cmd_SetPatternResolution(DrvChannel* c, BYTE which, WORD resolution) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  // which has no counterpart in the library call; it is kept only in the journal.
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.setPatternResolution(h, resolution); })) return r;
  if (journal(c) && (op(c, "FA") | cmd_PutU8(c, which) | cmd_PutU16(c, resolution)) != 0) return -1;
  return 0;
}

INT cmd_SetGraphicsMode(DrvChannel* c, BYTE fill, BYTE line) {
  if (c == nullptr) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  INT r;
  if (!callNow(c, &r, [&](const Fns& f, ZB_Handle* h) { return f.setGraphicsMode(h, fill, line); })) return r;
  if (journal(c) && (op(c, "FF") | cmd_PutU8(c, static_cast<BYTE>((fill ? 4 : 0) | (line ? 1 : 0)))) != 0) return -1;
  return 0;
}

INT cmd_JobHeader(DrvChannel* c, const ZB_JobData* record, DWORD length, INT kind) {
  // The length test protects the unsigned subtraction at the end, which would wrap for a shorter
  // record. Unlike in the other writers, bad arguments are refused even on a closed channel.
  if (c == nullptr || record == nullptr || length < sizeof(ZB_JobData)) return -1;
  if (c->mode == CHN_CLOSED) return 0;
  if (direct(c)) {
    const DcmpProcTable* p = procs(c);
    if (p == nullptr) return -1;
    // A nonzero kind sends the header, zero the trailer. handle(c) can be used here because
    // procs() returned non-null only after checking the job and its handle.
    const int32_t res = kind != 0 ? p->fn.sendJobHeader(handle(c), record) : p->fn.sendJobTrailer(handle(c), record);
    if (res == -1) return -1;
    // The library has written (or keeps) the bytes for the printer; a copy
    // in the channel would reach the printer a second time.
    if (c->mode == CHN_SPOOLER) return 0;
  }
  // No opcode is written and kind is not recorded: the journal receives just the length -
  // sizeof(ZB_JobData) bytes of payload.
  if (journal(c) && cmd_PutBytes(c, ZB_JobData_Bytes(record), length - sizeof(ZB_JobData)) != 0) return -1;
  return 0;
}

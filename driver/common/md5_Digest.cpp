/*
 * Computes an MD5 digest step by step over input that may arrive in pieces. md5_Init seeds the
 * context, md5_Update collects input in the 64-byte buffer and passes full blocks to
 * md5_Transform, and md5_Final pads, feeds the last block or two and writes the state out. The
 * context carries everything between calls, so the order is init, updates, final; md5_Final zeroes
 * it, so it needs md5_Init again before reuse.
 */
#include "driver/common/md5_Digest.h"

#include <cstring>

namespace {

inline DWORD Rotl(DWORD x, int n) { return (x << n) | (x >> (32 - n)); }
inline DWORD F(DWORD x, DWORD y, DWORD z) { return (x & y) | (~x & z); }
inline DWORD G(DWORD x, DWORD y, DWORD z) { return (x & z) | (y & ~z); }
inline DWORD H(DWORD x, DWORD y, DWORD z) { return x ^ y ^ z; }
inline DWORD I(DWORD x, DWORD y, DWORD z) { return y ^ (x | ~z); }

// Per-round shift amounts and the sine table T[i] = floor(2^32 |sin(i + 1)|).
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr DWORD kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

}  // namespace

void md5_Init(Md5Context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
}

void md5_Transform(DWORD state[4], const BYTE block[64]) {
  DWORD x[16];
  // Assembles the words low byte first by shifts, so the result depends on neither the host's byte
  // order nor the alignment of block.
  for (int i = 0; i < 16; ++i)
    x[i] = DWORD(block[4 * i]) | DWORD(block[4 * i + 1]) << 8 | DWORD(block[4 * i + 2]) << 16 |
           DWORD(block[4 * i + 3]) << 24;
  DWORD a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    DWORD f;
    int k;
    switch (round) {
      case 0: f = F(b, c, d); k = i; break;
      case 1: f = G(b, c, d); k = (5 * i + 1) % 16; break;
      case 2: f = H(b, c, d); k = (3 * i + 5) % 16; break;
      default: f = I(b, c, d); k = (7 * i) % 16; break;
    }
    DWORD t = d;
    d = c;
    c = b;
    // b and c already moved to c and d above, but f was computed before that and b still holds its
    // old value here, so this is the standard step.
    b = b + Rotl(a + f + kT[i] + x[k], kShift[round][i % 4]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void md5_Update(Md5Context* ctx, const void* bytes, DWORD n) {
  const BYTE* in = static_cast<const BYTE*>(bytes);
  DWORD index = (ctx->count[0] >> 3) & 0x3F;
  DWORD bitsLow = n << 3;
  ctx->count[0] += bitsLow;
  // Unsigned wrap-around shows the carry: after an overflow the sum is smaller than what was
  // added. The three bits of n lost by n << 3 go to the high word below.
  if (ctx->count[0] < bitsLow) ++ctx->count[1];
  ctx->count[1] += n >> 29;
  DWORD room = 64 - index;
  DWORD i = 0;
  if (n >= room) {
    std::memcpy(&ctx->buffer[index], in, room);
    md5_Transform(ctx->state, ctx->buffer);
    for (i = room; i + 63 < n; i += 64) md5_Transform(ctx->state, &in[i]);
    index = 0;
  }
  if (n > i) std::memcpy(&ctx->buffer[index], &in[i], n - i);
}

void md5_Final(Md5Context* ctx, BYTE digest[16]) {
  BYTE bits[8];
  // The length must be saved before padding, because md5_Update counts the padding as well.
  for (int i = 0; i < 8; ++i) bits[i] = BYTE(ctx->count[i / 4] >> (8 * (i % 4)));
  DWORD index = (ctx->count[0] >> 3) & 0x3F;
  // Pads to 56 modulo 64 and leaves 8 bytes for the length. With 3 bytes buffered it adds 53; with
  // 56 it adds 64, so at least the 0x80 byte is present.
  DWORD padLen = index < 56 ? 56 - index : 120 - index;
  static const BYTE kPad[64] = {0x80};
  md5_Update(ctx, kPad, padLen);
  md5_Update(ctx, bits, 8);
  for (int i = 0; i < 16; ++i) digest[i] = BYTE(ctx->state[i / 4] >> (8 * (i % 4)));
  std::memset(ctx, 0, sizeof *ctx);
}

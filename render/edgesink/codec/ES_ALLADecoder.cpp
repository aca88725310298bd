#include "render/edgesink/codec/ES_ALLADecoder.h"

#include <bit>
#include <cstring>

#include "render/edgesink/codec/ES_ALLACodeWords.h"
#include "render/edgesink/codec/ES_ALLATagTables.h"
#include "render/imager/DCM_WorkMemory.h"

namespace {

constexpr int32_t kRefOrder[5] = {0, 2, 1, 3, 4};
enum Family { kNone = 0, kGray = 1, kRgb = 2, kCmyk = 3 };

uint32_t LoadBytes(const uint8_t* p, int32_t n) {
    uint32_t v = 0;
    for (int32_t k = 0; k < n && k < 4; ++k) v |= uint32_t{p[k]} << (8 * k);
    return v;
}

void StoreBytes(uint8_t* p, uint32_t v, int32_t n) {
    for (int32_t k = 0; k < n; ++k) p[k] = static_cast<uint8_t>(k < 4 ? v >> (8 * k) : 0);
}

// LoadBytes of one pixel; four bytes in one load where that is the same.
inline uint32_t LoadPixel(const uint8_t* p, int32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (n == 4) {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
    return LoadBytes(p, n);
}

// StoreBytes of one pixel; four bytes in one store where that is the same.
inline void StorePixel(uint8_t* p, uint32_t v, int32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (n == 4) {
            std::memcpy(p, &v, 4);
            return;
        }
    }
    StoreBytes(p, v, n);
}

// A stretch of a source line: flags, and either a solid value or pixels.
struct Piece {
    int32_t flags;
    uint32_t value;         // solid
    const uint8_t* pixels;  // pixel-backed: the first pixel of the stretch
    int32_t length;         // pixels the stretch covers from the asked column
};

struct LineDecoder {
    ES_ALLADecoder* d;
    ES_EdgeLine* line;   // being decoded
    ES_EdgeLine* above;  // decoded before
    int32_t x = 0;
    int32_t count = 0;
    bool pixelsWritten = false;

    bool Tags() const { return d->tagBits != 0; }
    uint8_t* At(int32_t c) const { return line->pixels + c * d->B; }
    ES_EdgeRun* Last() { return count > 0 ? &line->runs[count - 1] : nullptr; }

    Piece VirtualPiece(int32_t length) const { return {d->bgClass, d->fill, nullptr, length}; }

    // The stretch of `src` (runs 0..runs-1, known up to column limit - 1) at
    // column c, at most n pixels long.
    Piece PieceOf(const ES_EdgeLine* src, int32_t runs, int32_t* cursor, int32_t c, int32_t n, int32_t limit) const {
        if (c < 0) return VirtualPiece(n < -c ? n : -c);
        if (c >= limit || runs <= 0) return VirtualPiece(n);
        int32_t i = *cursor < 0 ? 0 : (*cursor >= runs ? runs - 1 : *cursor);
        while (i > 0 && src->runs[i].x0 > c) --i;
        while (i < runs - 1 && src->runs[i].x1 < c) ++i;
        const ES_EdgeRun* r = &src->runs[i];
        if (c < r->x0 || c > r->x1) return VirtualPiece(1);  // a gap: cannot happen in a finished line
        *cursor = i;
        int32_t last = r->x1 < limit - 1 ? r->x1 : limit - 1;
        int32_t len = last - c + 1;
        if (len > n) len = n;
        Piece p{r->flags, static_cast<uint32_t>(r->value), nullptr, len};
        if (r->flags & ES_RUN_PIXELS) p.pixels = src->pixels + c * d->B;
        return p;
    }

    void NewRun(int32_t flags, uint32_t value, int32_t length) {
        ES_EdgeRun* r = &line->runs[count++];
        r->flags = flags;
        r->x0 = static_cast<int16_t>(x);
        r->x1 = static_cast<int16_t>(x + length - 1);
        if (flags & ES_RUN_PIXELS) {
            ES_EdgeRun_SetPixels(r, At(x));
        } else {
            r->value = value;
        }
    }

    // Appends a copied stretch at x.
    void Append(const Piece& p) {
        int32_t flags = p.flags;
        const bool srcPix = (p.flags & ES_RUN_PIXELS) != 0 && p.pixels != nullptr;
        if (!Tags()) flags = ES_RUN_PIXELS;
        const bool pix = (flags & ES_RUN_PIXELS) != 0;
        if (pix) {
            if (srcPix) {
                std::memmove(At(x), p.pixels, static_cast<size_t>(p.length) * d->B);
            } else {
                for (int32_t j = 0; j < p.length; ++j) StoreBytes(At(x + j), p.value, d->B);
            }
            pixelsWritten = true;
        }
        ES_EdgeRun* last = Last();
        if (last != nullptr && last->flags == flags && (pix || static_cast<uint32_t>(last->value) == p.value)) {
            last->x1 = static_cast<int16_t>(x + p.length - 1);
        } else {
            NewRun(flags, p.value, p.length);
        }
        x += p.length;
    }

    void RepeatLeft(int32_t n) {
        ES_EdgeRun* last = Last();
        if (last == nullptr) {
            NewRun(d->bgClass, d->fill, n);
            x += n;
            return;
        }
        if (last->flags & ES_RUN_PIXELS) {
            const int32_t B = d->B;
            uint32_t v = LoadPixel(At(x - 1), B);
            if (d->family == kRgb && B == 4) v &= d->format.packing == 1 ? 0xFFFFFF00u : 0x00FFFFFFu;
            if (B == 4) {
                for (int32_t j = 0; j < n; ++j) StorePixel(At(x + j), v, 4);
            } else {
                for (int32_t j = 0; j < n; ++j) StoreBytes(At(x + j), v, B);
            }
            pixelsWritten = true;
        }
        last->x1 = static_cast<int16_t>(x + n - 1);
        x += n;
    }

    void CopyAbove(int32_t offset, int32_t n) {
        int32_t s = x + offset;
        if (CopyAboveInRun(s, n)) return;
        while (n > 0) {
            const Piece p = PieceOf(above, above->runCount, &d->referenceCursor, s, n, d->width);
            Append(p);
            s += p.length;
            n -= p.length;
        }
    }

    // CopyAbove's common case: one pixel-backed run above covers the
    // stretch and the left run has its flags, so PieceOf gives one piece
    // and Append copies it and grows the left run. The same run is found
    // (it is the only one holding s) and the cursor left on it. False:
    // nothing done.
    bool CopyAboveInRun(int32_t s, int32_t n) {
        ES_EdgeRun* last = Last();
        const int32_t runs = above->runCount;
        if (last == nullptr || s < 0 || s + n > d->width || runs <= 0) return false;
        int32_t i = d->referenceCursor < 0 ? 0 : (d->referenceCursor >= runs ? runs - 1 : d->referenceCursor);
        const ES_EdgeRun* r = &above->runs[i];
        if (r->x1 < s && i < runs - 1) r = &above->runs[++i];
        if (s < r->x0 || s + n - 1 > r->x1 || (r->flags & ES_RUN_PIXELS) == 0) return false;
        if (last->flags != (Tags() ? r->flags : ES_RUN_PIXELS)) return false;
        d->referenceCursor = i;
        const int32_t B = d->B;
        const uint8_t* from = above->pixels + s * B;
        uint8_t* to = At(x);
        if (B == 4 && n <= 8) {
            for (int32_t j = 0; j < 4 * n; j += 4) StorePixel(to + j, LoadPixel(from + j, 4), 4);
        } else {
            std::memmove(to, from, static_cast<size_t>(n) * B);
        }
        pixelsWritten = true;
        last->x1 = static_cast<int16_t>(x + n - 1);
        x += n;
        return true;
    }

    void CopyLeft(int32_t distance, int32_t n) {
        int32_t cursor = count - 1;
        while (n > 0) {
            const int32_t s = x - distance;
            // Bounded by the distance, so the source lies wholly before x.
            const Piece p = PieceOf(line, count, &cursor, s, n < distance ? n : distance, x);
            Append(p);
            n -= p.length;
        }
    }

    void Apply(int32_t position, int32_t n) {
        const int32_t ref = d->list[position - 1];
        // Move to front; spelled out, as a loop it became a memmove call per run.
        int32_t* list = d->list;
        switch (position) {
        case 5: list[4] = list[3]; [[fallthrough]];
        case 4: list[3] = list[2]; [[fallthrough]];
        case 3: list[2] = list[1]; [[fallthrough]];
        case 2: list[1] = list[0]; list[0] = ref; break;
        default: break;
        }
        if (ref == 0) {
            RepeatLeft(n);
        } else if (ref <= 3 || d->ref4 == 1) {
            CopyAbove(ref == 4 ? 2 : ref - 2, n);
        } else {
            CopyLeft(d->ref4, n);
        }
    }

    void Literal() {
        ES_EdgeRun* q = Last();
        const int32_t qFlags = q != nullptr ? q->flags : d->bgClass;
        const bool qPix = q != nullptr && (q->flags & ES_RUN_PIXELS);
        const uint32_t left = q == nullptr ? d->fill : qPix ? LoadBytes(At(x - 1), d->B) : static_cast<uint32_t>(q->value);
        ES_ALLABitReader* r = &d->reader;
        int32_t tagDiff = 0;
        if (Tags() && d->tagFirst) tagDiff = ES_ALLABitReader_Diff(r);
        uint32_t v = d->tagBits == 255 ? left : 0;
        if (d->family == kGray) v = 0;
        for (int32_t k = 0; k < d->channels; ++k) {
            const int32_t b = d->codedLow + k;
            const uint32_t byte = ((left >> (8 * b)) + static_cast<uint32_t>(ES_ALLABitReader_Diff(r))) & 0xFF;
            v = (v & ~(0xFFu << (8 * b))) | (byte << (8 * b));
        }
        if (Tags() && !d->tagFirst) tagDiff = ES_ALLABitReader_Diff(r);
        int32_t flags = ES_RUN_PIXELS;
        if (d->tagBits == 255) {
            flags = (qFlags + tagDiff) & 0xFF;
        } else if (Tags()) {
            const uint8_t tag = static_cast<uint8_t>(d->classToTag[qFlags & 3] + tagDiff);
            const int32_t cls = d->tagToClass[tag];
            flags = cls | (cls == 2 ? ES_RUN_PIXELS : 0);
        }
        const bool pix = (flags & ES_RUN_PIXELS) != 0;
        if (pix) {
            StoreBytes(At(x), v, d->B);
            pixelsWritten = true;
        }
        // Grow the left run only when the flags agree: a pixel-backed run of
        // another class would otherwise swallow this pixel's class.
        if (pix && qPix && q->flags == flags) {
            q->x1 = static_cast<int16_t>(x);
        } else {
            NewRun(flags, v, 1);
        }
        ++x;
    }

    // The flags Literal() gives a pixel after a left pixel of flags q and
    // with the tag difference t.
    int32_t LiteralFlags(int32_t q, uint32_t t) const {
        if (d->tagBits == 255) return static_cast<int32_t>((static_cast<uint32_t>(q) + t) & 0xFF);
        if (d->tagBits == 0) return ES_RUN_PIXELS;
        const int32_t cls = d->tagToClass[static_cast<uint8_t>(d->classToTag[q & 3] + t)];
        return cls | (cls == 2 ? ES_RUN_PIXELS : 0);
    }

    // A stretch of literals over the lent bytes, the first one's command code
    // next in the window. Does what Literal() does for each (the same bits,
    // values, flags and runs) with the column, the left pixel and the read
    // position in locals and the reads unchecked: the code is read at a bit
    // position in the loan, each pixel from 56 bits loaded there (at
    // least kNeed real bits while 8 bytes are left; the general path takes
    // over before that). A one below the 56 bits tells by how far the codes
    // moved them. N differences a literal, command mode Mode, Four: 4 bytes a
    // pixel stored in one.
    // TagFirst: a tag difference ahead of N - 1 colour ones, known at compile
    // time (the colour photograph's layout); else the layout is read from d.
    template <int32_t N, int32_t Mode, bool Four, bool TagFirst = false>
    void Literals() {
        constexpr int32_t kCodeBits = Mode == 0 ? 2 : 1;  // literal: "10" in mode 0, "0" in mode 1
        static_assert(kCodeBits + ES_ALLA_DIFF_PEEK * N <= 56);
        ES_ALLABitReader* r = &d->reader;
        const int32_t B = Four ? 4 : d->B;
        const int32_t C = TagFirst ? N - 1 : d->channels;
        const int32_t tagBits = d->tagBits;
        const int32_t* diffs = ES_ALLA_DiffDecode.entry;
        // Difference i of a literal lands in byte i of `all`: the colour ones
        // from byte addAt, the tag's at tagAt (a byte that stays 0 without tags).
        const bool tagFirst = TagFirst || (tagBits != 0 && d->tagFirst != 0);
        const int32_t addAt = tagFirst ? 8 : 0;
        const int32_t tagAt = TagFirst ? 0 : tagBits == 0 ? 56 : tagFirst ? 0 : 8 * C;
        const uint32_t addMask = C >= 4 ? 0xFFFFFFFFu : (1u << (8 * C)) - 1;
        const int32_t lowShift = 8 * d->codedLow;
        // The coded bytes of v; the others are the left pixel's with tags 255, else 0.
        const uint32_t vMask = addMask << lowShift | (tagBits == 255 && d->family != kGray ? 0xFFFFFFFFu : 0u);
        const uint32_t pixelMask = B >= 4 ? 0xFFFFFFFFu : (1u << (8 * B)) - 1;
        const int32_t w = d->width;
        uint8_t* const pixels = line->pixels;

        ES_EdgeRun* q;
        int32_t qFlags;
        bool qPix;
        uint32_t left;
        int32_t zeroFlags;
        bool zeroGrows;
        // The left run's state, again after a run command changed the line.
        auto takeLeft = [&] {
            q = Last();
            qFlags = q != nullptr ? q->flags : d->bgClass;
            qPix = q != nullptr && (q->flags & ES_RUN_PIXELS);
            left = q == nullptr ? d->fill : qPix ? LoadPixel(At(x - 1), B) : static_cast<uint32_t>(q->value);
            // A tag difference of 0 grows the left run: the common case, one test.
            zeroFlags = LiteralFlags(qFlags, 0);
            zeroGrows = qPix && zeroFlags == qFlags && (zeroFlags & ES_RUN_PIXELS) != 0;
        };
        takeLeft();
        // The read position in bits from the loan's start; the window's bits
        // are the last ones before r->next (FastLiterals: all of the loan, and
        // 8 bytes past r->next).
        const uint8_t* const loan = r->loan;
        uint64_t pos = static_cast<uint64_t>(r->next - loan) * 8 - static_cast<uint64_t>(r->valid);
        const auto end = static_cast<uint64_t>(r->limit - loan) - 8;  // last byte a load may start at
        int32_t c = x;
        bool wrote = false;
        int32_t excl = 0;  // of the last command: literals clear it, runs set it
        for (;;) {
            if ((pos >> 3) > end) break;
            uint64_t win = ((ES_ALLA_Load64(loan + (pos >> 3)) << (pos & 7)) & ~uint64_t{0xFF}) | 0x80;
            const bool literal = Mode == 0 ? (win >> 62) == 2 : (win >> 63) == 0;
            if (!literal) {
                if (!RunIn(win, excl, &pos, &c, &wrote)) break;
                excl = d->exclusion;
                if (c >= w) break;
                // A run that grew the left run leaves its flags: only the left pixel moved.
                if (count > 0 && q == &line->runs[count - 1] && q->flags == qFlags) {
                    left = qPix ? LoadPixel(At(c - 1), B) : static_cast<uint32_t>(q->value);
                } else {
                    takeLeft();
                }
                continue;
            }
            excl = 0;
            win <<= kCodeBits;
            uint64_t all = 0;
            for (int32_t i = 0; i < N; ++i) {
                const auto e = static_cast<uint32_t>(diffs[win >> (64 - ES_ALLA_DIFF_PEEK)]);
                win <<= e & 0xFF;
                all |= i == 0 ? (e >> 8) & 0xFF : uint64_t{e & 0xFF00} << (8 * i - 8);
            }
            // The marker stays in the window (at most 56 bits go): bit 63 leaves the count as it is.
            pos += static_cast<uint64_t>(std::countr_zero(win | uint64_t{1} << 63) - 7);
            const uint32_t add = (static_cast<uint32_t>(all >> addAt) & addMask) << lowShift;
            const auto tagDiff = static_cast<uint32_t>(all >> tagAt) & 0xFF;
            // Bytewise left + add, each byte modulo 256.
            const uint32_t sum = ((left & 0x7F7F7F7Fu) + (add & 0x7F7F7F7Fu)) ^ ((left ^ add) & 0x80808080u);
            const uint32_t v = sum & vMask;
            uint8_t* const px = pixels + c * B;
            if (tagDiff == 0 && zeroGrows) {
                if constexpr (Four) {
                    StorePixel(px, v, 4);
                } else {
                    StoreBytes(px, v, B);
                }
                q->x1 = static_cast<int16_t>(c);
                left = v & pixelMask;
                wrote = true;
            } else {
                const int32_t flags = LiteralFlags(qFlags, tagDiff);
                const bool pix = (flags & ES_RUN_PIXELS) != 0;
                if (pix) {
                    StoreBytes(px, v, B);
                    wrote = true;
                }
                if (pix && qPix && qFlags == flags) {
                    q->x1 = static_cast<int16_t>(c);
                } else {
                    q = &line->runs[count++];
                    q->flags = flags;
                    q->x0 = q->x1 = static_cast<int16_t>(c);
                    if (pix) {
                        ES_EdgeRun_SetPixels(q, px);
                    } else {
                        q->value = v;
                    }
                    qPix = pix;
                }
                if (flags != qFlags) zeroFlags = LiteralFlags(flags, 0);
                qFlags = flags;
                zeroGrows = qPix && zeroFlags == qFlags && (zeroFlags & ES_RUN_PIXELS) != 0;
                left = pix ? v & pixelMask : v;
            }
            if (++c >= w) break;
        }
        x = c;
        if (wrote) pixelsWritten = true;
        d->exclusion = excl;
        // The reader goes on from the position: an empty window over the
        // bytes from its byte, less the bits of that byte already read (real
        // bits, so the skip needs no overrun check).
        r->window = 0;
        r->valid = 0;
        r->next = loan + (pos >> 3);
        ES_ALLABitReader_TopUp(r);
        ES_ALLABitReader_Skip(r, static_cast<int32_t>(pos & 7));
    }

    // A run command inside Literals(), read from `win` (56 real bits at the
    // top: the longest run command is kCommandBits), applied as Decode()
    // would with the exclusion `excl` of the command before it. Advances
    // *pos and *c; false (nothing read) for an escape or a position past 5
    // (the general path reads those and tells the broken code).
    bool RunIn(uint64_t win, int32_t excl, uint64_t* pos, int32_t* c, bool* wrote) {
        ES_ALLABitReader* r = &d->reader;
        int32_t used;
        int32_t sym;
        if ((win >> 63) == 0) {
            used = 1;
            sym = r->map[0];
        } else if ((win >> 62) == 2) {
            used = 2;
            sym = r->map[1];
        } else if ((win >> 61) == 6) {
            used = 3;
            sym = 2;
        } else {
            used = 5;
            sym = 3 + static_cast<int32_t>((win >> 59) & 3);
        }
        const int32_t position = sym + excl;
        if (sym == ES_ALLA_SYM_LITERAL || sym >= ES_ALLA_SYM_ESCAPE || position > 5) return false;
        win <<= used;
        auto take = [&win, &used](int32_t bits) {
            const auto v = static_cast<int32_t>(win >> (64 - bits));
            win <<= bits;
            used += bits;
            return v;
        };
        // As ES_ALLABitReader_RunLength.
        int32_t length = 1;
        const int32_t two = take(2);
        if (two != 0) {
            const int32_t prefix = (two << 1) | take(1);
            const int32_t k = prefix < 7 ? prefix : 7 + take(3);
            const int32_t extra = ES_ALLA_RunExtra[k];
            length = ES_ALLA_RunBase[k] + (extra > 0 ? take(extra) : 0);
        }
        *pos += static_cast<uint64_t>(used);
        x = *c;
        if (*wrote) pixelsWritten = true;
        const int32_t n = length < d->width - x ? length : d->width - x;
        Apply(position, n);
        d->pendingRun = length - n;
        d->exclusion = length < ES_ALLA_MAX_RUN ? 1 : 0;
        *c = x;
        *wrote = false;
        return true;
    }

    template <int32_t N>
    void LiteralsOf(int32_t mode, bool four) {
        if (mode == 0) {
            if constexpr (2 + ES_ALLA_DIFF_PEEK * N <= 56) {
                four ? Literals<N, 0, true>() : Literals<N, 0, false>();
            }
        } else {
            four ? Literals<N, 1, true>() : Literals<N, 1, false>();
        }
    }

    // Literals() of four-byte pixels with a tag difference ahead of three colour ones.
    void TagFirstLiterals(int32_t mode) { mode == 0 ? Literals<4, 0, true, true>() : Literals<4, 1, true, true>(); }

    // Literals() when the next command is a literal and the window is over
    // real bits; false (nothing read) otherwise.
    bool FastLiterals() {
        ES_ALLABitReader* r = &d->reader;
        // Two bits tell a literal; Literals() reads from the loan, not the window.
        if (r->valid < 2) ES_ALLABitReader_Refill(r);
        if (r->phantom != 0) return false;
        const int32_t mode = r->mode;
        if (mode == 0 ? (r->window >> 62) != 2 : (r->window >> 63) != 0) return false;
        const int32_t n = d->channels + (d->tagBits != 0 ? 1 : 0);
        if ((mode == 0 ? 2 : 1) + ES_ALLA_DIFF_PEEK * n > 56) return false;
        // Literals() reads from where the window's bits start: they must be the loan's.
        if (r->loan == nullptr || r->next - r->loan < (r->valid + 7) / 8 || r->limit - r->next < 8) return false;
        const bool four = std::endian::native == std::endian::little && d->B == 4;
        if (four && n == 4 && d->channels == 3 && d->tagBits != 0 && d->tagFirst != 0) {
            TagFirstLiterals(mode);
            return true;
        }
        switch (n) {
        case 1: LiteralsOf<1>(mode, four); break;
        case 2: LiteralsOf<2>(mode, four); break;
        case 3: LiteralsOf<3>(mode, four); break;
        case 4: LiteralsOf<4>(mode, four); break;
        case 5: LiteralsOf<5>(mode, four); break;
        default: return false;
        }
        return true;
    }

    // The next command symbol and, for a run, its length in *length. While
    // the window holds kCommandBits real bits, read straight from it (the
    // checked reads would find nothing to refill and no overrun).
    static constexpr int32_t kCommandBits = 25;  // a 5-bit symbol, a 20-bit run length
    int32_t CommandOf(int32_t* length) {
        ES_ALLABitReader* r = &d->reader;
        if (r->valid < kCommandBits) ES_ALLABitReader_Refill(r);
        if (r->phantom != 0 || r->valid < kCommandBits) {
            const int32_t sym = ES_ALLABitReader_Symbol(r);
            if (sym != ES_ALLA_SYM_LITERAL && sym < ES_ALLA_SYM_ESCAPE) *length = ES_ALLABitReader_RunLength(r);
            return sym;
        }
        auto take = [r](int32_t bits) {
            const auto v = static_cast<int32_t>(r->window >> (64 - bits));
            ES_ALLABitReader_Skip(r, bits);
            return v;
        };
        int32_t sym;
        const uint64_t top = r->window;
        if ((top >> 63) == 0) {
            ES_ALLABitReader_Skip(r, 1);
            sym = r->map[0];
        } else if ((top >> 62) == 2) {
            ES_ALLABitReader_Skip(r, 2);
            sym = r->map[1];
        } else if ((top >> 61) == 6) {
            ES_ALLABitReader_Skip(r, 3);
            sym = 2;
        } else {
            sym = 3 + (take(5) & 3);
        }
        if (sym == ES_ALLA_SYM_LITERAL || sym >= ES_ALLA_SYM_ESCAPE) return sym;
        // As ES_ALLABitReader_RunLength.
        const int32_t two = take(2);
        if (two == 0) {
            *length = 1;
            return sym;
        }
        const int32_t prefix = (two << 1) | take(1);
        const int32_t c = prefix < 7 ? prefix : 7 + take(3);
        const int32_t extra = ES_ALLA_RunExtra[c];
        *length = ES_ALLA_RunBase[c] + (extra > 0 ? take(extra) : 0);
        return sym;
    }

    // 0 line done; 1 end marker at column 0; -1 broken code.
    int32_t Decode() {
        const int32_t w = d->width;
        if (d->pendingRun > 0) {
            const int32_t n = d->pendingRun < w ? d->pendingRun : w;
            Apply(1, n);
            d->pendingRun -= n;
        }
        while (x < w) {
            if (FastLiterals()) continue;  // sets the exclusion of its last command
            int32_t length = 0;
            const int32_t sym = CommandOf(&length);
            if (sym == ES_ALLA_SYM_LITERAL) {
                Literal();
                d->exclusion = 0;
            } else if (sym < ES_ALLA_SYM_ESCAPE) {
                const int32_t position = sym + d->exclusion;
                if (position > 5 || d->reader.overrun) return -1;  // no list position 6
                const int32_t n = length < w - x ? length : w - x;
                Apply(position, n);
                d->pendingRun = length - n;
                d->exclusion = length < ES_ALLA_MAX_RUN ? 1 : 0;
            } else {
                const int32_t tail = ES_ALLABitReader_Escape(&d->reader);
                if (tail == ES_ALLA_ESCAPE_END) return x == 0 && !d->reader.overrun ? 1 : -1;
                if (tail != ES_ALLA_ESCAPE_TOGGLE) return -1;
            }
            if (d->reader.overrun) return -1;  // the data ended inside the image
        }
        line->runCount = count;
        line->kind = !pixelsWritten ? ES_LINE_SOLID : count == 1 ? ES_LINE_RASTER : ES_LINE_MIXED;
        return 0;
    }
};

void FillLine(ES_ALLADecoder* d, ES_EdgeLine* line) {
    line->runCount = 1;
    line->kind = ES_LINE_SOLID;
    line->runs[0].flags = d->bgClass;
    line->runs[0].x0 = 0;
    line->runs[0].x1 = static_cast<int16_t>(d->width - 1);
    line->runs[0].value = d->fill;
}

void GiveBack(ES_ALLADecoder* d, ES_EdgeLine* line) {
    if (line != nullptr) d->lines.put(d->lines.context, line);
}

}  // namespace

ES_ALLADecoder* ES_ALLADecoder_Create(uint32_t monoBits, uint32_t monoTagWord, const ES_ImageFormat* monoFormat,
                                      uint32_t colourBits, uint32_t colourTagWord,
                                      const ES_ImageFormat* colourFormat, const ES_ALLALinePort* lines,
                                      const ES_ALLAInputPort* input, void* unused, DCM_WorkMemory* memory) {
    if (monoFormat == nullptr || colourFormat == nullptr || lines == nullptr || input == nullptr) return nullptr;
    auto* d = static_cast<ES_ALLADecoder*>(DCM_WorkMemory_Alloc(memory, sizeof(ES_ALLADecoder)));
    if (d == nullptr) return nullptr;
    *d = ES_ALLADecoder{};
    d->mono = {monoBits, monoTagWord, *monoFormat};
    d->colour = {colourBits, colourTagWord, *colourFormat};
    d->lines = *lines;
    d->input = *input;
    d->memory = memory;
    d->selector = -999;
    d->plane = -1;
    d->state = ES_ALLA_DECODER_CREATED;
    ES_ALLABitReader_Init(&d->reader, d->input.fetch, d->input.context);
    if (d->input.lend != nullptr) ES_ALLABitReader_SetLend(&d->reader, d->input.lend);
    return d;
}

int32_t ES_ALLADecoder_SetPlane(ES_ALLADecoder* d, int32_t plane) {
    d->plane = plane >= 0 && plane < 4 ? plane : -1;
    return 0;
}

int32_t ES_ALLADecoder_StartPage(ES_ALLADecoder* d, int32_t monoFlag) {
    const ES_PageSet& set = monoFlag ? d->mono : d->colour;
    d->selector = monoFlag ? 1 : 0;
    d->tagBits = static_cast<int32_t>(set.tagWord & 0xFF);
    d->tagFirst = (set.tagWord >> 24) != 0 ? 1 : 0;
    d->setFormat = set.format;
    return 0;
}

int32_t ES_ALLADecoder_EndPage(ES_ALLADecoder* d) {
    d->selector = -999;
    return 0;
}

int32_t ES_ALLADecoder_BeginImage(ES_ALLADecoder* d, int32_t width, int32_t height, const ES_ImageFormat* format) {
    if (d->selector == -999 || format == nullptr || width < 1 || width > 32767 || height < 0) return -1;
    const uint32_t set = d->setFormat.colorSpace, img = format->colorSpace;
    if (set > 4) return -1;
    if ((set == 2 || set == 3) && img != 2 && img != 3) return -1;
    if (set == 4 && img != 4) return -1;
    if (format->bytesPerPixel < 1 || format->bytesPerPixel > 4) return -1;
    // The plane form's tag codes are not prefix-free: planes are read without tags only.
    if (d->plane >= 0 && (set != 4 || d->tagBits != 0 || format->bytesPerPixel != 4)) return -1;
    GiveBack(d, d->reference);
    d->reference = nullptr;
    d->format = *format;
    d->B = static_cast<int32_t>(format->bytesPerPixel);
    d->classToTag = ES_ALLA_GetClassToTag();
    d->tagToClass = ES_ALLA_GetTagToClass();
    ES_ALLABitReader_Reset(&d->reader);
    d->reader.fetched = 0;
    d->height = height;
    d->width = width;
    d->linesDecoded = 0;
    d->pendingRun = 0;
    d->exclusion = 0;
    d->reference = d->lines.get(d->lines.context);
    if (d->reference == nullptr) return -1;
    const bool classTags = d->tagBits >= 1 && d->tagBits <= 8;
    if (set <= 1) {
        d->family = kGray;
        d->channels = 1;
        d->codedLow = 0;
        d->ref4 = 8;
        d->fill = 0;
        d->bgClass = 0;
    } else {
        d->family = set == 4 ? kCmyk : kRgb;
        d->channels = set == 4 ? 4 : 3;
        // The encoder codes bytes 1-3 of a pad-first pixel, whatever the tags.
        d->codedLow = set != 4 && format->packing == 1 ? 1 : 0;
        d->ref4 = 1;
        d->fill = 0xFFFFFFFFu;
        d->bgClass = classTags ? ES_ALLA_TagClass(0xFF) : (0xFF & 3);
        if (d->plane >= 0) {
            // One colour difference a literal, for the plane's byte; virtual pixels are 0.
            d->channels = 1;
            d->codedLow = d->plane;
            d->fill = 0;
        }
    }
    d->lineBytes = d->B * width;
    for (int32_t i = 0; i < 5; ++i) d->list[i] = kRefOrder[i];
    FillLine(d, d->reference);
    d->referenceCursor = 0;
    d->state = ES_ALLA_DECODER_DECODING;
    ES_EdgeLine* first = ES_ALLADecoder_GetLine(d);
    if (first == nullptr) return 1;
    GiveBack(d, first);
    return 0;
}

ES_EdgeLine* ES_ALLADecoder_GetLine(ES_ALLADecoder* d) {
    if (d->state != ES_ALLA_DECODER_DECODING) return nullptr;
    if (d->linesDecoded >= d->height) {
        d->state = ES_ALLA_DECODER_FINISHED;
        ES_EdgeLine* last = d->reference;
        d->reference = nullptr;
        return last;
    }
    ES_EdgeLine* line = d->lines.get(d->lines.context);
    if (line == nullptr) return nullptr;
    line->runCount = 0;
    line->kind = ES_LINE_SOLID;
    LineDecoder ld{d, line, d->reference};
    const int32_t result = ld.Decode();
    if (result != 0) {
        GiveBack(d, line);
        d->state = result > 0 ? ES_ALLA_DECODER_FINISHED : ES_ALLA_DECODER_BROKEN;
        return nullptr;
    }
    ++d->linesDecoded;
    ES_EdgeLine* previous = d->reference;
    d->reference = line;
    d->referenceCursor = 0;
    return previous;
}

int32_t ES_ALLADecoder_PutLine(ES_ALLADecoder* d, ES_EdgeLine* line) {
    GiveBack(d, line);
    return 0;
}

int32_t ES_ALLADecoder_EndImage(ES_ALLADecoder* d) {
    if (d->linesDecoded != d->height || d->reference != nullptr || d->state < 0) return -1;
    ES_ALLABitReader* r = &d->reader;
    for (;;) {
        if (ES_ALLABitReader_Symbol(r) != ES_ALLA_SYM_ESCAPE) return -1;
        const int32_t tail = ES_ALLABitReader_Escape(r);
        if (r->overrun || tail == ES_ALLA_ESCAPE_BROKEN) return -1;
        if (tail == ES_ALLA_ESCAPE_END) break;
    }
    const int32_t unread = ES_ALLABitReader_WindowBytes(r);
    d->imageBytes = r->fetched - unread;
    ES_ALLABitReader_Reset(r);
    if (d->input.giveBack != nullptr) {
        const int32_t back = d->input.giveBack(d->input.context, unread);
        if (back < 0) return back;
    }
    return d->input.end != nullptr ? d->input.end(d->input.context) : 0;
}

int32_t ES_ALLADecoder_Abandon(ES_ALLADecoder* d) {
    GiveBack(d, d->reference);
    d->reference = nullptr;
    return d->input.end != nullptr ? d->input.end(d->input.context) : 0;
}

int32_t ES_ALLADecoder_Destroy(ES_ALLADecoder* d) {
    if (d == nullptr) return 0;
    GiveBack(d, d->reference);
    DCM_WorkMemory_Free(d->memory, d);
    return 0;
}

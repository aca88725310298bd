#include "render/renderer/RND_RopCodes.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// Four words at once: the loops below stay vectorised at any optimisation
// level the build picks.
using Words4 = uint32_t __attribute__((vector_size(16)));
constexpr int32_t kLanes = 4;

// Function of one variable by its 2-entry truth table (bit d). W is a word
// or a vector of words.
template <uint32_t T, typename W>
constexpr W Fn1(W d) {
    if constexpr (T == 0) {
        return W{} & 0u;
    } else if constexpr (T == 1) {
        return ~d;
    } else if constexpr (T == 2) {
        return d;
    } else {
        return W{} | ~0u;
    }
}

// Function of (a, d) by its 4-entry truth table, bit (2a + d): the halves are
// the functions of d for a = 0 and a = 1, joined by the cheapest form.
template <uint32_t T, typename W>
constexpr W Fn2(W a, W d) {
    constexpr uint32_t lo = T & 3;
    constexpr uint32_t hi = T >> 2;
    if constexpr (lo == hi) {
        return Fn1<lo, W>(d);
    } else if constexpr (hi == (~lo & 3)) {
        return a ^ Fn1<lo, W>(d);
    } else {
        const W l = Fn1<lo, W>(d);
        return l ^ ((Fn1<hi, W>(d) ^ l) & a);
    }
}

// Function of (p, s, d) by its 8-entry truth table, bit (4p + 2s + d).
template <uint32_t T, typename W>
constexpr W Fn3(W p, W s, W d) {
    constexpr uint32_t lo = T & 15;
    constexpr uint32_t hi = T >> 4;
    if constexpr (lo == hi) {
        return Fn2<lo, W>(s, d);
    } else if constexpr (hi == (~lo & 15)) {
        return p ^ Fn2<lo, W>(s, d);
    } else {
        const W l = Fn2<lo, W>(s, d);
        return l ^ ((Fn2<hi, W>(s, d) ^ l) & p);
    }
}

// Operands whose bit j holds input combination j mod 8 (resp. 4): every
// function then reproduces its own truth table, checked here for all codes.
template <size_t... I>
constexpr bool Rop3TablesHold(std::index_sequence<I...>) {
    return ((Fn3<I, uint32_t>(0xF0F0F0F0u, 0xCCCCCCCCu, 0xAAAAAAAAu) == I * 0x01010101u) && ...);
}
template <size_t... I>
constexpr bool Rop2TablesHold(std::index_sequence<I...>) {
    return ((Fn2<I, uint32_t>(0xCCCCCCCCu, 0xAAAAAAAAu) == I * 0x11111111u) && ...);
}
static_assert(Rop3TablesHold(std::make_index_sequence<256>{}));
static_assert(Rop2TablesHold(std::make_index_sequence<16>{}));

inline Words4 Load4(const uint32_t* p) {
    Words4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(uint32_t* p, Words4 v) { std::memcpy(p, &v, sizeof v); }

template <uint32_t K>
void Rop2WordsLoop(int32_t count, uint32_t* __restrict dst, const uint32_t* __restrict src) {
    if constexpr (K == RND_ROP2_NOP) {
        return;
    } else {
        int32_t i = 0;
        for (; i + kLanes <= count; i += kLanes) Store4(dst + i, Fn2<K, Words4>(Load4(src + i), Load4(dst + i)));
        for (; i < count; ++i) dst[i] = Fn2<K, uint32_t>(src[i], dst[i]);
    }
}

template <uint32_t K>
void Rop2ConstantLoop(int32_t count, uint32_t* __restrict dst, uint32_t value) {
    if constexpr (K == RND_ROP2_NOP) {
        return;
    } else {
        const Words4 pen = Words4{} | value;
        int32_t i = 0;
        for (; i + kLanes <= count; i += kLanes) Store4(dst + i, Fn2<K, Words4>(pen, Load4(dst + i)));
        for (; i < count; ++i) dst[i] = Fn2<K, uint32_t>(value, dst[i]);
    }
}

template <uint32_t C>
void Rop3WordsLoop(int32_t count, uint32_t* __restrict dst, const uint32_t* __restrict src,
                   const uint32_t* __restrict pat) {
    if constexpr (C == RND_ROP3_NOP) {
        return;
    } else {
        int32_t i = 0;
        for (; i + kLanes <= count; i += kLanes) {
            Store4(dst + i, Fn3<C, Words4>(Load4(pat + i), Load4(src + i), Load4(dst + i)));
        }
        for (; i < count; ++i) dst[i] = Fn3<C, uint32_t>(pat[i], src[i], dst[i]);
    }
}

using Rop2WordsFn = void (*)(int32_t, uint32_t*, const uint32_t*);
using Rop2ConstantFn = void (*)(int32_t, uint32_t*, uint32_t);
using Rop3WordsFn = void (*)(int32_t, uint32_t*, const uint32_t*, const uint32_t*);

template <size_t... I>
constexpr std::array<Rop2WordsFn, sizeof...(I)> MakeRop2Words(std::index_sequence<I...>) {
    return {&Rop2WordsLoop<I>...};
}
template <size_t... I>
constexpr std::array<Rop2ConstantFn, sizeof...(I)> MakeRop2Constant(std::index_sequence<I...>) {
    return {&Rop2ConstantLoop<I>...};
}
template <size_t... I>
constexpr std::array<Rop3WordsFn, sizeof...(I)> MakeRop3Words(std::index_sequence<I...>) {
    return {&Rop3WordsLoop<I>...};
}

constexpr auto kRop2Words = MakeRop2Words(std::make_index_sequence<16>{});
constexpr auto kRop2Constant = MakeRop2Constant(std::make_index_sequence<16>{});
constexpr auto kRop3Words = MakeRop3Words(std::make_index_sequence<256>{});

}  // namespace

void RND_Rop2Words(int32_t count, uint32_t* destination, const uint32_t* source, int32_t k) {
    if (count <= 0 || k < 0 || k > 15) return;
    kRop2Words[k](count, destination, source);
}

void RND_Rop2Constant(int32_t count, uint32_t* destination, uint32_t value, int32_t k) {
    if (count <= 0 || k < 0 || k > 15) return;
    kRop2Constant[k](count, destination, value);
}

void RND_Rop3Words(int32_t count, uint32_t* destination, const uint32_t* source, const uint32_t* pattern,
                   int32_t code) {
    if (count <= 0 || code < 0 || code > 255) return;
    kRop3Words[code](count, destination, source, pattern);
}

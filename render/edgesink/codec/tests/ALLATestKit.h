// Test scaffolding for the ALLA code: a real work memory, lines from plain
// storage, a growable output and a memory input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/codec/ES_ALLABitWriter.h"
#include "render/edgesink/codec/ES_ALLAPorts.h"
#include "render/imager/DCM_WorkMemory.h"

namespace alla_test {

struct WorkMemory {
    // 32 MiB, handed over as a single area. The destructor body destroys wm before this vector
    // goes, so the area outlives the work memory built on it.
    std::vector<uint8_t> area = std::vector<uint8_t>(32u << 20);
    DCM_WorkMemory* wm = nullptr;
    WorkMemory() {
        void* areas[1] = {area.data()};
        uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        wm = DCM_WorkMemory_Init(areas, sizes, 1, "/tmp/");
    }
    ~WorkMemory() { DCM_WorkMemory_Destroy(wm); }
};

// Edge lines with room for `width` pixels of 4 bytes; a free list like the pool's.
struct Lines {
    struct Store {
        ES_EdgeLine line{};
        std::vector<ES_EdgeRun> runs;
        std::vector<uint8_t> pixels;
    };
    int32_t width;
    // A deque, because adding a store at its end leaves the earlier ones in place; pointers to
    // lines already handed out stay valid.
    std::deque<Store> all;
    std::vector<ES_EdgeLine*> freeList;
    // Lines handed out and not yet put back; 0 once a test has returned them all.
    int32_t out = 0;
    explicit Lines(int32_t w) : width(w) {}
    ES_EdgeLine* Get() {
        if (!freeList.empty()) {
            ES_EdgeLine* l = freeList.back();
            freeList.pop_back();
            ++out;
            // Only the run count and the kind are reset; a reused line still carries its old runs
            // and pixels.
            l->runCount = 0;
            l->kind = 0;
            return l;
        }
        Store& s = all.emplace_back();
        // The 40 extra entries are split into 32 in front of the line and 8 behind. For width 100
        // there are 140 runs, and 108 of them lie from runs onward; the pixels are laid out the
        // same way.
        s.runs.resize(width + 40);
        s.pixels.resize((width + 40) * 4);
        s.line.runBase = s.runs.data();
        s.line.pixelBase = s.pixels.data();
        s.line.runs = s.runs.data() + 32;
        s.line.pixels = s.pixels.data() + 32 * 4;
        ++out;
        return &s.line;
    }
    void Put(ES_EdgeLine* l) {
        freeList.push_back(l);
        --out;
    }
    ES_ALLALinePort Port() {
        // The lambdas capture nothing and find the object through the context pointer, so this
        // object has to outlive the port and stay where it is.
        return {this, [](void* c) { return static_cast<Lines*>(c)->Get(); },
                [](void* c, ES_EdgeLine* l) { static_cast<Lines*>(c)->Put(l); }};
    }
};

// Output into a vector; `limit` caps its size (0: none) to exercise running out.
struct Output {
    std::vector<uint8_t> bytes;
    size_t used = 0;
    size_t limit = 0;
    int32_t ends = 0;
    static int32_t More(void* c, ES_ALLABitSink* s) {
        auto* o = static_cast<Output*>(c);
        // The write position is saved as an offset before the resize, which may move the storage
        // and leave cur dangling.
        o->used = s->cur - o->bytes.data();
        // Grows 0, 64, 192, 448 and so on. With a limit of 100, a full 64 grows to 100, and the
        // next call finds no gain and returns -1.
        size_t want = o->bytes.size() * 2 + 64;
        if (o->limit && want > o->limit) want = o->limit;
        if (want <= o->used) return -1;
        o->bytes.resize(want);
        s->cur = o->bytes.data() + o->used;
        s->end = o->bytes.data() + o->bytes.size();
        return 0;
    }
    ES_ALLAOutputPort Port() {
        ES_ALLAOutputPort p{};
        p.context = this;
        p.room = [](void* c, int32_t, int32_t n, ES_ALLABitSink* s) {
            auto* o = static_cast<Output*>(c);
            size_t want = o->used + n;
            // A request past the limit is cut short and still succeeds: with 80 used, a limit of
            // 100 and 50 asked for, the sink gets 20 bytes. The shortage shows once the sink calls
            // More.
            if (o->limit && want > o->limit) want = o->limit;
            if (want > o->bytes.size()) o->bytes.resize(want);
            s->cur = o->bytes.data() + o->used;
            s->end = o->bytes.data() + o->bytes.size();
            s->more = More;
            s->context = c;
            return 0;
        };
        p.commit = [](void* c, int32_t, ES_ALLABitSink* s) {
            auto* o = static_cast<Output*>(c);
            // Bytes written through the sink count in position and Data after this, or after a
            // call of More.
            o->used = s->cur - o->bytes.data();
        };
        p.position = [](void* c, int32_t) { return static_cast<int32_t>(static_cast<Output*>(c)->used); };
        p.end = [](void* c) {
            ++static_cast<Output*>(c)->ends;
            return 0;
        };
        return p;
    }
    // Copies the used part, without the spare room behind it.
    std::vector<uint8_t> Data() const { return {bytes.begin(), bytes.begin() + used}; }
};

struct Input {
    std::vector<uint8_t> data;
    size_t pos = 0;
    // Stays at -1 until giveBack is called, so a test can tell that from a call with 0.
    int32_t givenBack = -1;
    // Non-zero: the port also lends the data, up to this many bytes at a
    // time, each loan a copy of its own size so that reading past it shows.
    size_t lendChunk = 0;
    std::unique_ptr<uint8_t[]> loan{};
    ES_ALLAInputPort Port() {
        ES_ALLAInputPort p{};
        p.context = this;
        p.fetch = [](void* c, uint8_t* b) {
            auto* in = static_cast<Input*>(c);
            if (in->pos >= in->data.size()) return 0;
            *b = in->data[in->pos++];
            return 1;
        };
        p.giveBack = [](void* c, int32_t unread) {
            auto* in = static_cast<Input*>(c);
            in->givenBack = unread;
            // Also right for lent data, since lend moves pos past the whole loan: after a loan of
            // 4 with 1 byte read, giving back 3 leaves pos at 1.
            in->pos -= unread;
            return 0;
        };
        p.end = [](void*) { return 0; };
        // Read when the port is made, so lendChunk has to be set before Port is called.
        if (lendChunk != 0) {
            p.lend = [](void* c, const uint8_t** next, const uint8_t** limit) {
                auto* in = static_cast<Input*>(c);
                if (in->pos >= in->data.size()) return 0;
                // Ten bytes with a chunk of 4 are lent as 4, 4 and 2.
                const size_t n = std::min(in->lendChunk, in->data.size() - in->pos);
                // Replacing the loan frees the one before, so its pointers end with the next call.
                in->loan = std::make_unique<uint8_t[]>(n);
                std::copy_n(in->data.begin() + static_cast<std::ptrdiff_t>(in->pos), n, in->loan.get());
                in->pos += n;
                *next = in->loan.get();
                *limit = in->loan.get() + n;
                return static_cast<int32_t>(n);
            };
        }
        return p;
    }
};

// Highest bit first, as in Bin, so the two strings can be compared: 0xA5 gives 10100101.
inline std::string Bits(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) s += ((b >> i) & 1) ? '1' : '0';
    }
    return s;
}

// The low n bits with leading zeros kept: Bin(5, 4) gives 0101. n may be at most 32, the width of
// v.
inline std::string Bin(uint32_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
    return s;
}

}  // namespace alla_test

// The heap against a plain model of its allocator (one walk of the whole free
// list per request, one step at a time), through long random runs of mixed
// requests and frees on both ends, with exhaustion, the low-memory handler,
// locking and lending: every block handed out, the free lists and the counters
// must be the same at every step.
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "render/imager/IMG_Heap.h"
#include "render/imager/tests/memory_scratch.h"

namespace {

using memtest::Area;
using memtest::MakeArea;

// The model: best or first fit, walking from the rover's successor round to
// the rover, and an address-ordered insertion stepping from the rover.
IMG_HeapBlock* ModelTake(IMG_HeapBlock** rover, int32_t units, bool bestFit) {
    IMG_HeapBlock* start = *rover;
    IMG_HeapBlock* prev = start;
    IMG_HeapBlock* best = nullptr;
    IMG_HeapBlock* bestPrev = nullptr;
    int32_t bestSurplus = 0;
    for (IMG_HeapBlock* b = start->next;; prev = b, b = b->next) {
        if (b->units >= units) {
            if (b->units == units) {
                prev->next = b->next;
                *rover = prev;
                return b;
            }
            int32_t surplus = b->units - units;
            if (!bestFit) {
                best = b;
                bestPrev = prev;
                break;
            }
            if (best == nullptr || surplus < bestSurplus) {
                best = b;
                bestPrev = prev;
                bestSurplus = surplus;
            }
        }
        if (b == start) break;
    }
    if (best == nullptr) return nullptr;
    best->units -= units;
    IMG_HeapBlock* taken = best + best->units;
    taken->units = units;
    taken->next = nullptr;
    *rover = bestPrev;
    return taken;
}

void ModelInsert(IMG_HeapBlock** rover, IMG_HeapBlock* block) {
    IMG_HeapBlock* p = *rover;
    while (!(block > p && block < p->next)) {
        if (p >= p->next && (block > p || block < p->next)) break;
        p = p->next;
    }
    if (block + block->units == p->next) {
        block->units += p->next->units;
        block->next = p->next->next;
    } else {
        block->next = p->next;
    }
    if (p + p->units == block) {
        p->units += block->units;
        p->next = block->next;
    } else {
        p->next = block;
    }
    *rover = p;
}

void ModelStart(IMG_HeapBlock* sentinel, IMG_HeapBlock** rover) {
    if (*rover == nullptr) {
        sentinel->next = sentinel;
        *rover = sentinel;
    }
}

bool ModelGrowLow(IMG_Heap* h, int32_t n) {
    int32_t g = n > IMG_HEAP_MIN_GROWTH ? n : IMG_HEAP_MIN_GROWTH;
    if ((int64_t)h->lowUnits + h->highUnits + g > h->totalUnits) return false;
    IMG_HeapBlock* b = h->base + h->lowUnits;
    *b = IMG_HeapBlock{nullptr, g, 0};
    h->lowUnits += g;
    ModelInsert(&h->lowRover, b);
    return true;
}

void* ModelAlloc(IMG_Heap* h, uint32_t bytes) {
    if (h->lent) return nullptr;
    int32_t n;
    if (!IMG_Heap_Units(bytes, h->totalUnits, &n)) return nullptr;
    ModelStart(&h->lowSentinel, &h->lowRover);
    for (bool called = false;;) {
        if (IMG_HeapBlock* b = ModelTake(&h->lowRover, n, true)) return b + 1;
        if (ModelGrowLow(h, n)) continue;
        if (called || h->locked || h->lowMemoryHandler == nullptr || h->handlerData == nullptr) return nullptr;
        int32_t need = -1;
        if (h->highMark != -1) {
            int64_t want = (int64_t)h->highMark + h->lowUnits + n;
            if (want >= h->totalUnits) return nullptr;
            need = (int32_t)want;
        }
        h->lowMemoryHandler(h->handlerData, need);
        called = true;
    }
}

void ModelFree(IMG_Heap* h, void* p) {
    if (p == nullptr) return;
    ModelStart(&h->lowSentinel, &h->lowRover);
    ModelInsert(&h->lowRover, static_cast<IMG_HeapBlock*>(p) - 1);
}

void* ModelAllocTop(IMG_Heap* h, uint32_t bytes) {
    if (h->lent || h->locked) return nullptr;
    int32_t n;
    if (!IMG_Heap_Units(bytes, h->totalUnits, &n)) return nullptr;
    ModelStart(&h->highSentinel, &h->highRover);
    for (;;) {
        if (IMG_HeapBlock* b = ModelTake(&h->highRover, n, false)) return b + 1;
        int32_t g = n > IMG_HEAP_MIN_GROWTH ? n : IMG_HEAP_MIN_GROWTH;
        if ((int64_t)h->lowUnits + h->highUnits + g > h->totalUnits) return nullptr;
        if (h->highLimit != -1 && (int64_t)h->highUnits + g > h->highLimit) return nullptr;
        h->highUnits += g;
        IMG_HeapBlock* b = h->base + (h->totalUnits - h->highUnits);
        *b = IMG_HeapBlock{nullptr, g, 0};
        ModelInsert(&h->highRover, b);
    }
}

void ModelFreeTop(IMG_Heap* h, void* p) {
    if (p == nullptr || h->lent || h->locked) return;
    ModelStart(&h->highSentinel, &h->highRover);
    ModelInsert(&h->highRover, static_cast<IMG_HeapBlock*>(p) - 1);
    IMG_HeapBlock* s = &h->highSentinel;
    IMG_HeapBlock* lowest = s->next;
    if (lowest != s && lowest == h->base + (h->totalUnits - h->highUnits)) {
        h->highUnits -= lowest->units;
        s->next = lowest->next;
        h->highRover = s->next;
    }
}

// One heap under test with its live blocks (unit offsets) and a handler that
// records its calls and frees part of the high end, as the display-list
// generator's fallback does.
struct Side {
    bool model;
    Area area;
    IMG_Heap* heap;
    std::vector<int64_t> low, high;
    std::vector<std::pair<int32_t, int32_t>> calls;  // (units asked, lowUnits then)

    Side(bool isModel, int32_t bytes) : model(isModel), area(MakeArea(bytes)), heap(IMG_Heap_Init(area.get(), bytes)) {}
    int64_t Offset(void* p) const { return p ? static_cast<IMG_HeapBlock*>(p) - 1 - heap->base : -1; }
    void* At(int64_t off) const { return heap->base + off + 1; }
    int64_t Alloc(uint32_t bytes) { return Offset(model ? ModelAlloc(heap, bytes) : IMG_Heap_Alloc(heap, bytes)); }
    int64_t AllocTop(uint32_t bytes) {
        return Offset(model ? ModelAllocTop(heap, bytes) : IMG_Heap_AllocTop(heap, bytes));
    }
    void Free(int64_t off) { model ? ModelFree(heap, At(off)) : IMG_Heap_Free(heap, At(off)); }
    void FreeTop(int64_t off) { model ? ModelFreeTop(heap, At(off)) : IMG_Heap_FreeTop(heap, At(off)); }
    static void Handler(void* data, int32_t units) {
        auto* s = static_cast<Side*>(data);
        s->calls.emplace_back(units, s->heap->lowUnits);
        // Lowest first, so that each free hands its units back to the middle.
        while (s->high.size() > 2) {
            s->FreeTop(s->high.back());
            s->high.pop_back();
        }
    }
};

// Free list as (offset, units) from the sentinel, plus the rover's place.
std::vector<std::pair<int64_t, int32_t>> List(const IMG_Heap* h, const IMG_HeapBlock* sentinel,
                                              const IMG_HeapBlock* rover) {
    std::vector<std::pair<int64_t, int32_t>> out;
    if (rover == nullptr) return out;
    for (const IMG_HeapBlock* b = sentinel->next; b != sentinel; b = b->next) {
        out.emplace_back(b - h->base, b->units);
        if (out.size() > 100000) break;  // a broken list must not hang the test
    }
    out.emplace_back(rover == sentinel ? -1 : rover - h->base, 0);
    return out;
}

void ExpectSame(const Side& a, const Side& b, int step) {
    ASSERT_EQ(a.heap->lowUnits, b.heap->lowUnits) << step;
    ASSERT_EQ(a.heap->highUnits, b.heap->highUnits) << step;
    ASSERT_EQ(List(a.heap, &a.heap->lowSentinel, a.heap->lowRover),
              List(b.heap, &b.heap->lowSentinel, b.heap->lowRover))
        << step;
    ASSERT_EQ(List(a.heap, &a.heap->highSentinel, a.heap->highRover),
              List(b.heap, &b.heap->highSentinel, b.heap->highRover))
        << step;
    ASSERT_EQ(a.calls, b.calls) << step;
}

// Request sizes as the imager makes them: mostly small objects, some edge
// buffers and now and then a band-sized block.
uint32_t RandomBytes(std::mt19937& rng) {
    uint32_t k = rng() % 100;
    if (k < 60) return rng() % 128;
    if (k < 85) return rng() % 2048;
    if (k < 97) return rng() % 20000;
    return 16353 + rng() % 60000;
}

struct RunCase {
    const char* name;
    int32_t bytes;  // small areas run out again and again
    int steps;
    bool handler;
};

TEST(MemoryHeapModel, EveryRequestGetsTheBlockOfThePlainWalk) {
    const RunCase cases[] = {
        {"roomy", 4 << 20, 5000, false},
        {"tight, handler frees the high end", 160 * 1024, 8000, true},
        {"smallest area", IMG_HEAP_MIN_BYTES, 8000, true},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        Side model(true, c.bytes), real(false, c.bytes);
        if (c.handler) {
            ASSERT_EQ(IMG_Heap_SetLowMemoryHandler(model.heap, -1, Side::Handler, &model), 0);
            ASSERT_EQ(IMG_Heap_SetLowMemoryHandler(real.heap, -1, Side::Handler, &real), 0);
        }
        std::mt19937 rng(20261219u + (uint32_t)c.bytes);
        int failures = 0;
        for (int step = 0; step < c.steps; ++step) {
            uint32_t k = rng() % 100;
            Side* sides[2] = {&model, &real};
            if (k < 45) {
                // Now and then a burst without frees between, as a path's edges
                // come: the same few sizes split off one block after another.
                int count = rng() % 4 ? 1 : 2 + (int)(rng() % 12);
                uint32_t burst[2] = {RandomBytes(rng) % 256, RandomBytes(rng) % 256};
                for (int j = 0; j < count; ++j) {
                    uint32_t bytes = count == 1 ? RandomBytes(rng) : burst[rng() % 2];
                    int64_t a = model.Alloc(bytes), b = real.Alloc(bytes);
                    ASSERT_EQ(a, b) << "step " << step << " bytes " << bytes;
                    if (a < 0) {
                        ++failures;
                    } else {
                        model.low.push_back(a);
                        real.low.push_back(b);
                    }
                    ExpectSame(model, real, step);
                    if (HasFatalFailure()) return;
                }
            } else if (k < 85) {
                if (model.low.empty()) continue;
                // Mostly recent blocks, as objects die young, sometimes old ones.
                size_t n = model.low.size();
                size_t i = rng() % 4 ? n - 1 - rng() % (n < 8 ? n : 8) : rng() % n;
                for (Side* s : sides) {
                    s->Free(s->low[i]);
                    s->low.erase(s->low.begin() + (long)i);
                }
            } else if (k < 92) {
                uint32_t bytes = rng() % 3 ? rng() % 4096 : 16353 + rng() % 30000;
                int64_t a = model.AllocTop(bytes), b = real.AllocTop(bytes);
                ASSERT_EQ(a, b) << "step " << step << " top bytes " << bytes;
                if (a >= 0) {
                    model.high.push_back(a);
                    real.high.push_back(b);
                }
            } else if (k < 97) {
                if (model.high.empty()) continue;
                size_t i = rng() % model.high.size();
                for (Side* s : sides) {
                    s->FreeTop(s->high[i]);
                    s->high.erase(s->high.begin() + (long)i);
                }
            } else if (k < 99) {
                auto lockOrUnlock = rng() % 2 ? IMG_Heap_Lock : IMG_Heap_Unlock;
                for (Side* s : sides) lockOrUnlock(s->heap);
            } else {
                // A page rendered: the middle lent out and a few frees meanwhile.
                void* blockA = nullptr;
                void* blockB = nullptr;
                int32_t bytesA = -1, bytesB = -1;
                IMG_Heap_LendFree(model.heap, &blockA, &bytesA);
                IMG_Heap_LendFree(real.heap, &blockB, &bytesB);
                ASSERT_EQ(bytesA, bytesB) << step;
                ASSERT_EQ((IMG_HeapBlock*)blockA - model.heap->base, (IMG_HeapBlock*)blockB - real.heap->base);
                ASSERT_EQ(model.Alloc(16), -1);
                ASSERT_EQ(real.Alloc(16), -1);
                for (Side* s : sides) {
                    for (int j = 0; j < 3 && !s->low.empty(); ++j) {
                        s->Free(s->low.front());
                        s->low.erase(s->low.begin());
                    }
                    IMG_Heap_ReturnLent(s->heap);
                }
            }
            ExpectSame(model, real, step);
            if (HasFatalFailure()) return;
        }
        // The small areas must really have run dry (and, with a handler, been rescued).
        if (c.bytes < (1 << 20)) {
            EXPECT_GT(failures, 0);
        }
        if (c.handler) {
            EXPECT_FALSE(model.calls.empty());
        }
    }
}

// Equal surplus in several holes and the rover in every place: the block
// met first after the rover wins in both, exact fits included.
TEST(MemoryHeapModel, TiesFollowTheRoverInEveryPosition) {
    constexpr int32_t kBytes = 1 << 20;
    std::mt19937 rng(7);
    for (int order = 0; order < 24; ++order) {
        Side model(true, kBytes), real(false, kBytes);
        Side* sides[2] = {&model, &real};
        std::vector<int> perm = {0, 1, 2, 3, 4, 5};
        std::shuffle(perm.begin(), perm.end(), rng);
        for (Side* s : sides) {
            // Six 6-unit holes kept apart by live 2-unit separators.
            std::vector<int64_t> holes;
            for (int i = 0; i < 6; ++i) {
                holes.push_back(s->Alloc(80));
                s->Alloc(16);
            }
            for (int i : perm) s->Free(holes[(size_t)i]);
        }
        ExpectSame(model, real, order);
        // 4 units (surplus 2 in each hole), then 2 units (exact in the rests).
        for (uint32_t bytes : {48u, 48u, 16u, 48u, 16u, 16u, 48u, 48u, 16u, 0u, 48u, 16u}) {
            ASSERT_EQ(model.Alloc(bytes), real.Alloc(bytes)) << order << " " << bytes;
            ExpectSame(model, real, order);
        }
    }
}

}  // namespace

// The font register: for every character drawn while register mode is on,
// its code and the four device corners of its cell, kept in chunks of ten
// records that never move until the register is cleared. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_MemoryContext;

// The layout handed to the caller (GetFontRegister).
struct RND_FontRegisterRecord {
    RND_FontRegisterRecord* next;  // set by Fetch; null in the last record
    int32_t kind;                  // the string's encoding, 4 for a symbol font
    int32_t code;
    int32_t corners[8];            // x0, y0 .. x3, y3: top-left, top-right, bottom-right, bottom-left
};
static_assert(sizeof(RND_FontRegisterRecord) == 48 && offsetof(RND_FontRegisterRecord, corners) == 16);

constexpr int32_t RND_FONT_REGISTER_CHUNK = 10;

struct RND_FontRegisterChunk;

struct RND_FontRegister {
    IMG_MemoryContext* memory;
    int32_t registerMode;  // 0 or 1
    RND_FontRegisterChunk* first;
    RND_FontRegisterChunk* last;
};

RND_FontRegister* RND_FontRegister_Create(IMG_MemoryContext* memory);
void RND_FontRegister_Destroy(RND_FontRegister* reg);
// 1 outside register mode or when memory runs out (the list stays as it was).
int32_t RND_FontRegister_Add(RND_FontRegister* reg, int32_t kind, int32_t code, const double corners[8]);
// Links every record in order; 1 outside register mode. No records: null, 0.
int32_t RND_FontRegister_Fetch(RND_FontRegister* reg, RND_FontRegisterRecord** first, int32_t* count);
// Frees every chunk and turns register mode off.
void RND_FontRegister_Clear(RND_FontRegister* reg);
// Chunks in use, for tests.
int32_t RND_FontRegister_ChunkCount(const RND_FontRegister* reg);

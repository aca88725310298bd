// The library's allocator: the process heap of the platform, so that tests
// can make any allocation fail. All functions accept and answer NULL.
#pragma once

#include <cstddef>

void* disc_Alloc(std::size_t bytes);
// Keeps the bytes; a failed re-allocation leaves the block as it was.
void* disc_Realloc(void* block, std::size_t bytes);
void disc_Free(void* block);

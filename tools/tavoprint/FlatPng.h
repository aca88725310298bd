// A PNG writer for pictures of flat areas, the sample's and most pages':
// rows are coded as runs of one pixel and repeats of the row above straight
// into deflate copies, so a row costs its runs and a row like the one above
// next to nothing. zlib's search over the same picture costs several times
// the job it shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PagePicture;

// The whole PNG file of an 8-bit gray or RGB picture (rows unfiltered or
// "up", one deflate block with codes of its own) with its resolution in dots
// per inch, or nothing once the rows take more than `limit` codes: the
// picture is not flat enough and wants the general coder.
std::vector<uint8_t> FlatPng_Encode(const PagePicture& picture, uint32_t dpi, size_t limit);

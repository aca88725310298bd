// The paper code of a page image, from its size in pixels at a resolution.
#pragma once

#include <cstdint>

// Code of the first paper size (A3..B5, then Legal and Letter, each also long
// side across) whose width and height lie within 5% of the image's, scaled
// from 600 dpi; 6 (A4 across) when none does. Codes 39-42 are empty entries
// that match a 0 x 0 image.
uint32_t ES_PaperCode(int32_t resolutionX, int32_t resolutionY, int32_t width, int32_t height);

// The flat PNG coder against libpng's reading of what it writes: the same
// pixels for pictures of flat areas, repeated rows, single pixels and noise,
// and nothing when the picture wants more codes than it is allowed.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tools/tavoprint/FlatPng.h"
#include "tools/tavoprint/PagePictures.h"

namespace {

struct Read {
    bool ok = false;
    PagePicture picture;
    png_uint_32 xPerMetre = 0;
};

Read readPng(const std::vector<uint8_t>& file) {
    Read r;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return r;
    const bool gray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    image.format = gray ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    r.picture.width = static_cast<int32_t>(image.width);
    r.picture.height = static_cast<int32_t>(image.height);
    r.picture.channels = gray ? 1 : 3;
    r.picture.pixels.assign(PNG_IMAGE_SIZE(image), 0);
    r.ok = png_image_finish_read(&image, nullptr, r.picture.pixels.data(), 0, nullptr) != 0;
    // The resolution chunk, read the long way (the simplified reader skips it).
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } source{&file, 0};
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, [](png_structp p, png_bytep out, size_t n) {
            auto* s = static_cast<Source*>(png_get_io_ptr(p));
            if (s->at + n > s->bytes->size()) png_error(p, "short");
            std::copy_n(s->bytes->data() + s->at, n, out);
            s->at += n;
        });
        png_read_info(png, info);
        r.xPerMetre = png_get_x_pixels_per_meter(png, info);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return r;
}

PagePicture picture(int32_t width, int32_t height, int32_t channels) {
    PagePicture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.pixels.assign(static_cast<size_t>(width) * height * channels, 255);
    return p;
}

TEST(FlatPngPicture, LibpngReadsBackTheSamePixels) {
    std::mt19937 random(7);
    struct Case {
        const char* name;
        PagePicture picture;
    };
    std::vector<Case> cases;
    // Bands of colour, a row that repeats many times, a lone pixel, runs
    // longer than one copy holds, and a last row unlike the rest.
    for (int32_t channels : {1, 3}) {
        PagePicture p = picture(621, 877, channels);
        for (int32_t y = 100; y < 300; ++y) {
            for (int32_t x = 50; x < 400; ++x) p.pixels[(static_cast<size_t>(y) * 621 + x) * channels] = 0;
        }
        p.pixels[(static_cast<size_t>(500) * 621 + 7) * channels + channels - 1] = 3;
        p.pixels.back() = 17;
        cases.push_back({channels == 1 ? "gray bands" : "colour bands", p});
    }
    cases.push_back({"one gray pixel", picture(1, 1, 1)});
    cases.push_back({"one colour pixel", picture(1, 1, 3)});
    cases.push_back({"one column", picture(1, 40, 1)});
    PagePicture two = picture(2, 3, 1);
    two.pixels = {0, 0, 0, 0, 9, 9};
    cases.push_back({"two columns", two});
    // Noise: every byte a literal, every count small (the code lengths go
    // past the limit and are flattened).
    PagePicture noise = picture(300, 200, 3);
    for (uint8_t& b : noise.pixels) b = static_cast<uint8_t>(random() % 7 == 0 ? random() : 255);
    cases.push_back({"noise", noise});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = FlatPng_Encode(c.picture, 75, SIZE_MAX);
        ASSERT_FALSE(file.empty());
        const Read r = readPng(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.picture.width, c.picture.width);
        EXPECT_EQ(r.picture.height, c.picture.height);
        EXPECT_EQ(r.picture.channels, c.picture.channels);
        EXPECT_TRUE(r.picture.pixels == c.picture.pixels);
        EXPECT_EQ(r.xPerMetre, 2953u);  // 75 dpi
    }
    // Flat pages come out small; noise over the allowance comes out not at all.
    EXPECT_LT(FlatPng_Encode(cases[0].picture, 75, SIZE_MAX).size(), 8000u);
    EXPECT_TRUE(FlatPng_Encode(noise, 75, noise.pixels.size() / 8).empty());
    PagePicture broken = picture(4, 4, 3);
    broken.pixels.pop_back();
    EXPECT_TRUE(FlatPng_Encode(broken, 75, SIZE_MAX).empty());
}

}  // namespace

#include "tools/tavoprint/PagePictures.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "KoraReader.h"
#include "tools/tavoprint/PlaneReader.h"

namespace {

// The block header's plane code: 8 for a gray page, 0 for colour.
constexpr uint32_t kGrayPlaneCode = 8;

// Far beyond the driver's largest page (12 inches by 900 mm at 600 dpi).
constexpr int64_t kMaxSide = 65535;

// The KORA bytes of a job file: after "@PJL ENTER LANGUAGE=KORA" LF and
// before the trailer's universal exit language, where they are.
std::vector<uint8_t> koraStream(const std::vector<uint8_t>& job) {
    const std::string text(job.begin(), job.end());
    const std::string enter = "@PJL ENTER LANGUAGE=KORA\n";
    size_t start = text.find(enter);
    start = start == std::string::npos ? 0 : start + enter.size();
    size_t end = text.rfind("\x1b%-12345X");
    if (end == std::string::npos || end < start) end = text.size();
    return {job.begin() + static_cast<std::ptrdiff_t>(start), job.begin() + static_cast<std::ptrdiff_t>(end)};
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    FILE* file = nullptr;
    ~PngWriter() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        if (file != nullptr) std::fclose(file);
    }
};

// libpng reports errors by longjmp; nothing with a destructor lives in here.
bool writePngFile(const PagePicture& picture, uint32_t dpi, FILE* file, PngWriter* w) {
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (w->png == nullptr) return false;
    w->info = png_create_info_struct(w->png);
    if (w->info == nullptr) return false;
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_init_io(w->png, file);
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height), 8,
                 picture.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto perMetre = static_cast<png_uint_32>((dpi * 10000 + 127) / 254);
    png_set_pHYs(w->png, w->info, perMetre, perMetre, PNG_RESOLUTION_METER);
    // One filter rather than libpng's trial of all five a row: the pictures
    // are mostly flat areas, where "up" does as well at a fraction of the work.
    png_set_filter(w->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(w->png, w->info);
    const size_t stride = static_cast<size_t>(picture.width) * picture.channels;
    for (int32_t y = 0; y < picture.height; ++y) {
        png_write_row(w->png, const_cast<png_bytep>(&picture.pixels[stride * y]));
    }
    png_write_end(w->png, w->info);
    return true;
}

}  // namespace

PictureScaler::PictureScaler(int32_t width, int32_t height, bool gray, int32_t factor)
    : width_(width), height_(height), factor_(factor), gray_(gray) {
    picture_.channels = gray ? 1 : 3;
    picture_.width = (width + factor - 1) / factor;
    picture_.height = (height + factor - 1) / factor;
    picture_.pixels.resize(static_cast<size_t>(picture_.width) * picture_.height * picture_.channels);
    columns_.assign(static_cast<size_t>(width) * (gray ? 1 : 4), 0);
}

void PictureScaler::AddRow(int32_t y, const uint8_t* row) {
    // Rows are summed byte by byte first (a loop the compiler widens), the
    // cells across once per picture row.
    uint16_t* columns = columns_.data();
    const size_t bytes = columns_.size();
    for (size_t i = 0; i < bytes; ++i) columns[i] = static_cast<uint16_t>(columns[i] + row[i]);
    if (y != height_ - 1 && (y + 1) % factor_ != 0) return;

    const int32_t channels = picture_.channels;
    const auto rows = static_cast<uint32_t>(y % factor_ + 1);
    uint8_t* out = &picture_.pixels[static_cast<size_t>(y / factor_) * picture_.width * channels];
    for (int32_t px = 0, x0 = 0; px < picture_.width; ++px, x0 += factor_) {
        const int32_t x1 = std::min(width_, x0 + factor_);
        const auto cells = rows * static_cast<uint32_t>(x1 - x0);
        uint32_t sum[3] = {0, 0, 0};
        if (gray_) {
            for (int32_t x = x0; x < x1; ++x) sum[0] += columns[x];
            sum[0] = 255u * cells - sum[0];  // ink to light
        } else {
            for (int32_t x = x0; x < x1; ++x) {
                const uint16_t* w = columns + static_cast<size_t>(x) * 4;
                sum[0] += w[1];
                sum[1] += w[2];
                sum[2] += w[3];
            }
        }
        for (int32_t c = 0; c < channels; ++c) {
            out[static_cast<size_t>(px) * channels + c] = static_cast<uint8_t>((sum[c] + cells / 2) / cells);
        }
    }
    std::fill(columns_.begin(), columns_.end(), 0);
}

bool PagePictures_WritePng(const PagePicture& picture, uint32_t dpi, const std::string& path, std::string* error) {
    // Written beside the target and renamed, so a half picture never stands
    // under the picture's name.
    const std::string partial = path + ".partial";
    bool ok = false;
    {
        PngWriter w;
        w.file = std::fopen(partial.c_str(), "wb");
        ok = w.file != nullptr && writePngFile(picture, dpi, w.file, &w);
        if (w.file != nullptr) {
            ok = std::fclose(w.file) == 0 && ok;
            w.file = nullptr;
        }
    }
    std::error_code ec;
    if (ok) std::filesystem::rename(partial, path, ec);
    if (!ok || ec) {
        std::filesystem::remove(partial, ec);
        *error = "cannot write the picture " + path;
        return false;
    }
    return true;
}

bool PagePictures_FromJob(const std::vector<uint8_t>& job, uint32_t resolution, int32_t factor,
                          const std::string& prefix, std::vector<std::string>* files, std::string* error) {
    const kora_test::Job kora = kora_test::Read(koraStream(job));
    if (!kora.ok) {
        *error = "the job's page stream cannot be read: " + kora.error;
        return false;
    }
    // Numbers of one width, so the pictures list in sheet order.
    const size_t digits = std::max<size_t>(3, std::to_string(kora.pages.size()).size());
    for (size_t k = 0; k < kora.pages.size(); ++k) {
        const kora_test::Page& page = kora.pages[k];
        std::string number = std::to_string(k + 1);
        number.insert(0, digits - number.size(), '0');
        const int64_t width = page.Value(0x9A, 0), height = page.Value(0x9A, 1);
        if (page.rasters.empty() || !page.rasters[0].hasBlockHeader || width <= 0 || height <= 0 ||
            width > kMaxSide || height > kMaxSide) {
            *error = "page " + number + " has no plane to show";
            return false;
        }
        const kora_test::Raster& raster = page.rasters[0];
        const bool gray = (raster.blockHeader[1] & 0x3F) == kGrayPlaneCode;
        PictureScaler scaler(static_cast<int32_t>(width), static_cast<int32_t>(height), gray, factor);
        std::string why;
        if (!PlaneReader_Read(
                raster.data, static_cast<int32_t>(width), static_cast<int32_t>(height), gray,
                [&scaler](int32_t y, const uint8_t* row) { scaler.AddRow(y, row); }, &why)) {
            *error = "page " + number + "'s plane cannot be read: " + why;
            return false;
        }
        const PagePicture& picture = scaler.Picture();
        const std::string path = prefix + number + ".png";
        if (!PagePictures_WritePng(picture, resolution / static_cast<uint32_t>(factor), path, error)) return false;
        files->push_back(path);
    }
    return true;
}

#include "tools/tavoprint/PagePictures.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "KoraReader.h"
#include "tools/tavoprint/FlatPng.h"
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
    // Grown a row at a time: zeroing the whole page at once costs more than
    // a flat page's reading.
    picture_.pixels.reserve(static_cast<size_t>(picture_.width) * picture_.height * picture_.channels);
    whole_.assign(static_cast<size_t>(picture_.width) * picture_.channels, 0);
    part_.assign(static_cast<size_t>(picture_.width) * picture_.channels, 0);
    marked_.assign(static_cast<size_t>(picture_.width), 0);
}

void PictureScaler::touch(int32_t px) {
    if (marked_[static_cast<size_t>(px)] != 0) return;
    marked_[static_cast<size_t>(px)] = 1;
    touched_.push_back(px);
}

void PictureScaler::AddRow(int32_t y, const uint8_t* row) {
    const int B = gray_ ? 1 : 4;
    scratch_.clear();
    for (int32_t x = 0; x < width_; ++x) {
        const uint8_t* p = row + static_cast<size_t>(x) * B;
        uint32_t pixel = 0;
        for (int b = 0; b < B; ++b) pixel |= uint32_t{p[b]} << 8 * b;
        if (!scratch_.empty() && scratch_.back().pixel == pixel) {
            scratch_.back().end = x + 1;
        } else {
            scratch_.push_back({x + 1, pixel});
        }
    }
    AddRuns(y, scratch_.data(), scratch_.size());
}

void PictureScaler::AddRuns(int32_t y, const PlaneRun* runs, size_t count) {
    const bool same = pendingRows_ > 0 && count == pending_.size() &&
                      std::equal(runs, runs + count, pending_.begin(),
                                 [](const PlaneRun& a, const PlaneRun& b) { return a.end == b.end && a.pixel == b.pixel; });
    if (same) {
        ++pendingRows_;
    } else {
        addPending();
        pending_.assign(runs, runs + count);
        pendingRows_ = 1;
        ++distinct_;
    }
    if (y == height_ - 1 || (y + 1) % factor_ == 0) putPictureRow(y);
}

// The pending row, pendingRows_ times, into the cell row's sums: a run adds
// its value times its pixels to the cells it covers in part, and once to
// the differences for the cells it covers whole.
void PictureScaler::addPending() {
    if (pendingRows_ == 0) return;
    const int32_t f = factor_;
    const size_t channels = static_cast<size_t>(picture_.channels);
    const uint32_t m = pendingRows_;
    int32_t start = 0;
    for (const PlaneRun& r : pending_) {
        const int32_t end = r.end;
        uint32_t v[3];
        if (gray_) {
            v[0] = (r.pixel & 0xFF) * m;
        } else {
            for (size_t c = 0; c < 3; ++c) v[c] = (r.pixel >> 8 * (c + 1) & 0xFF) * m;
        }
        const int32_t a = start / f, b = (end - 1) / f;
        touch(a);
        touch(b);
        uint32_t* pa = &part_[static_cast<size_t>(a) * channels];
        if (a == b) {
            const auto n = static_cast<uint32_t>(end - start);
            for (size_t c = 0; c < channels; ++c) pa[c] += v[c] * n;
        } else {
            const auto left = static_cast<uint32_t>((a + 1) * f - start), right = static_cast<uint32_t>(end - b * f);
            uint32_t* pb = &part_[static_cast<size_t>(b) * channels];
            for (size_t c = 0; c < channels; ++c) {
                pa[c] += v[c] * left;
                pb[c] += v[c] * right;
            }
            if (a + 1 < b) {
                touch(a + 1);
                uint32_t* from = &whole_[static_cast<size_t>(a + 1) * channels];
                uint32_t* to = &whole_[static_cast<size_t>(b) * channels];
                for (size_t c = 0; c < channels; ++c) {
                    const uint32_t cell = v[c] * static_cast<uint32_t>(f);
                    from[c] += cell;
                    to[c] -= cell;  // modulo 2^32: the running sums come out whole
                }
            }
        }
        start = end;
    }
}

void PictureScaler::putPictureRow(int32_t y) {
    const int32_t f = factor_;
    const size_t channels = static_cast<size_t>(picture_.channels);
    const size_t stride = static_cast<size_t>(picture_.width) * channels;
    picture_.pixels.resize(static_cast<size_t>(y / f + 1) * stride);
    uint8_t* out = &picture_.pixels[static_cast<size_t>(y / f) * stride];
    const auto rows = static_cast<uint32_t>(y % f + 1);
    // A whole cell row of one row, the same as the last one: the same pixels.
    const bool alone = distinct_ == 1 && rows == static_cast<uint32_t>(f);
    if (alone && lastSame_ && pending_.size() == last_.size() &&
        std::equal(pending_.begin(), pending_.end(), last_.begin(),
                   [](const PlaneRun& a, const PlaneRun& b) { return a.end == b.end && a.pixel == b.pixel; })) {
        std::memcpy(out, out - stride, stride);
    } else {
        addPending();
        // Between the cells a run touched the sums stand still: one
        // pixel's value is worked out and repeated up to the next.
        std::sort(touched_.begin(), touched_.end());
        const int32_t width = picture_.width;
        uint32_t running[3] = {0, 0, 0};
        const uint32_t none[3] = {0, 0, 0};
        auto put = [&](int32_t px, const uint32_t* part) {
            const int32_t x0 = px * f;
            const uint32_t cells = rows * static_cast<uint32_t>(std::min(width_, x0 + f) - x0);
            for (size_t c = 0; c < channels; ++c) {
                uint32_t sum = running[c] + part[c];
                if (gray_) sum = 255u * cells - sum;  // ink to light
                out[static_cast<size_t>(px) * channels + c] = static_cast<uint8_t>((sum + cells / 2) / cells);
            }
        };
        auto still = [&](int32_t from, int32_t to) {  // [from, to): no run touched them
            if (from >= to) return;
            // The last cell may be cut short by the page's edge.
            const int32_t whole = to == width && width_ % f != 0 ? to - 1 : to;
            if (from < whole) {
                put(from, none);
                const uint8_t* first = out + static_cast<size_t>(from) * channels;
                if (channels == 1) {
                    std::memset(out + from + 1, first[0], static_cast<size_t>(whole - from - 1));
                } else {
                    for (size_t i = static_cast<size_t>(from + 1) * 3; i < static_cast<size_t>(whole) * 3; i += 3) {
                        out[i] = first[0], out[i + 1] = first[1], out[i + 2] = first[2];
                    }
                }
            }
            if (whole < to) put(whole, none);
        };
        int32_t px = 0;
        for (const int32_t e : touched_) {
            still(px, e);
            uint32_t* w = &whole_[static_cast<size_t>(e) * channels];
            uint32_t* part = &part_[static_cast<size_t>(e) * channels];
            for (size_t c = 0; c < channels; ++c) running[c] += w[c];
            put(e, part);
            for (size_t c = 0; c < channels; ++c) w[c] = part[c] = 0;
            marked_[static_cast<size_t>(e)] = 0;
            px = e + 1;
        }
        still(px, width);
        touched_.clear();
    }
    lastSame_ = alone;
    if (alone) last_.swap(pending_);
    pending_.clear();
    pendingRows_ = 0;
    distinct_ = 0;
}

bool PagePictures_WritePng(const PagePicture& picture, uint32_t dpi, const std::string& path, std::string* error) {
    // Written beside the target and renamed, so a half picture never stands
    // under the picture's name.
    const std::string partial = path + ".partial";
    bool ok = false;
    {
        // The flat coder while it takes fewer codes than an eighth of the
        // pixels' bytes, zlib's for the rest (photos, where the page itself
        // costs far more than its picture).
        const size_t raw = picture.pixels.size() + static_cast<size_t>(picture.height);
        const std::vector<uint8_t> flat = FlatPng_Encode(picture, dpi, raw / 8);
        PngWriter w;
        w.file = std::fopen(partial.c_str(), "wb");
        if (w.file != nullptr && !flat.empty()) {
            ok = std::fwrite(flat.data(), 1, flat.size(), w.file) == flat.size();
        } else {
            ok = w.file != nullptr && writePngFile(picture, dpi, w.file, &w);
        }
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
        if (!PlaneReader_ReadRuns(
                raster.data, static_cast<int32_t>(width), static_cast<int32_t>(height), gray,
                [&scaler](int32_t y, const PlaneRun* runs, size_t count) { scaler.AddRuns(y, runs, count); }, &why)) {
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

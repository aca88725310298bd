// Scaffolding for the manager, distributor, pool and ALLA formatter tests:
// a real work memory with its own temporary folder, the production
// specifications, and lines built from solid runs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "render/edgesink/ES_EdgeLine.h"
#include "render/edgesink/ES_Interface.h"
#include "render/imager/DCM_WorkMemory.h"

namespace esmgr_test {

// A fresh folder below TAVO_TEST_TMP (or /tmp), ending in '/'.
inline std::string ScratchDir(const std::string& name) {
    const char* base = std::getenv("TAVO_TEST_TMP");
    // The process id keeps test programs running at the same time apart. Within one process the
    // name has to differ, since a second call with the same name wipes the first folder.
    std::string dir = std::string(base != nullptr ? base : "/tmp") + "/esmgr_" + name + "_" +
                      std::to_string(::getpid()) + "/";
    ::mkdir(base != nullptr ? base : "/tmp", 0700);
    // Clears leftovers of an earlier run that had the same process id, which would otherwise spoil
    // the count of temporary files.
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

struct WorkMemory {
    std::string dir;
    // One area of 50,331,648 bytes. It is a member, so it exists before the constructor body hands
    // out its address and is freed only after the destructor body has destroyed the manager.
    std::vector<uint8_t> area = std::vector<uint8_t>(48u << 20);
    DCM_WorkMemory* wm = nullptr;
    explicit WorkMemory(const std::string& name) : dir(ScratchDir(name)) {
        void* areas[1] = {area.data()};
        uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        wm = DCM_WorkMemory_Init(areas, sizes, 1, dir.c_str());
    }
    ~WorkMemory() { DCM_WorkMemory_Destroy(wm); }
    // Files named tmpsif_* in the folder right now.
    int32_t TempFiles() const {
        // The count file's own name does not match the pattern, so it is never counted. With no
        // match grep prints 0 but exits with a failure status, which is why the command's result
        // is ignored.
        std::string cmd = "ls '" + dir + "' 2>/dev/null | grep -c '^tmpsif_' > '" + dir + "count.txt'";
        (void)std::system(cmd.c_str());
        FILE* f = std::fopen((dir + "count.txt").c_str(), "r");
        // Stays -1 when the count cannot be read, so that a failure is not mistaken for an empty
        // folder.
        int n = -1;
        if (f != nullptr) {
            if (std::fscanf(f, "%d", &n) != 1) n = -1;
            std::fclose(f);
        }
        return n;
    }
};

inline ES_SinkSpec Production1(bool trapping) {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_KORA;
    if (trapping) {
        s.filterType[0] = ES_FILTER_TRAPPING;
        s.filterParam[0] = 5;
    }
    s.encoderType = ES_ENCODER_SQ21;
    s.monoSet = {8, 0, {1, 1, 0, 0}};
    s.colourSet = {8, 0x1000008, {3, 3, 0, 1}};
    return s;
}

inline ES_SinkSpec Production2() {
    ES_SinkSpec s{};
    s.edgeSinkType = ES_EDGESINK_ALLA;
    s.encoderType = ES_ENCODER_ALLA;
    s.monoSet = {8, 255, {2, 4, 2, 1}};
    s.colourSet = {8, 255, {2, 4, 2, 1}};
    return s;
}

// One solid run of `value` over [x0, x1].
struct Span {
    // Both ends are inclusive: 10 to 19 covers ten pixels.
    int16_t x0, x1;
    uint32_t value;
    int32_t flags;
};

// Replaces the line's runs, in the order given, with no sorting or overlap check. The caller keeps
// the number of spans within the line's run array; the pixel buffer is left untouched.
inline void Fill(ES_EdgeLine* line, const std::vector<Span>& spans) {
    line->runCount = 0;
    line->kind = ES_LINE_SOLID;
    for (const Span& s : spans) {
        ES_EdgeRun& r = line->runs[line->runCount++];
        r.flags = s.flags;
        r.x0 = s.x0;
        r.x1 = s.x1;
        r.value = s.value;
    }
}

// The line's pixel at x as 4 bytes (byte 0 lowest), and its run's flags.
inline bool PixelAt(const ES_EdgeLine* line, int32_t x, uint32_t* value, int32_t* flags) {
    // Where runs overlap, the first one containing x decides.
    for (int32_t i = 0; i < line->runCount; ++i) {
        const ES_EdgeRun& r = line->runs[i];
        if (x < r.x0 || x > r.x1) continue;
        if (r.flags & ES_RUN_PIXELS) {
            // Pixels are indexed from the line's origin, not from the run's start: x = 3 reads
            // bytes 12 to 15.
            const uint8_t* p = line->pixels + x * 4;
            *value = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        } else {
            *value = static_cast<uint32_t>(r.value);
        }
        *flags = r.flags;
        return true;
    }
    // No run covers x; both outputs keep their old contents, so check the result before using
    // them.
    return false;
}

// Rewinds first, so the descriptor must be seekable and ends up at the end of the file. A read
// error ends the loop like the end of file does, returning what was read so far.
inline std::vector<uint8_t> ReadAll(int fd) {
    std::vector<uint8_t> out;
    ::lseek(fd, 0, SEEK_SET);
    uint8_t buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

// Empties an existing file; the caller closes the descriptor.
inline int OpenFile(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600); }

}  // namespace esmgr_test

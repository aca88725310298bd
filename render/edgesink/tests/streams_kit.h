// Scaffolding of the stream tests: a real work memory whose temporary files
// go to a private folder, a writer that records every call, and byte
// patterns.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/winerror.h"
#include "render/edgesink/ES_Stream.h"
#include "render/imager/DCM_WorkMemory.h"

namespace streams_test {

// A fresh folder below TAVO_TEST_TMP; its path ends with a separator so that
// it serves as the temporary-file prefix.
inline std::string ScratchDir(const char* tag) {
    const char* root = std::getenv("TAVO_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(base);
    std::string pattern = (base / (std::string(tag) + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp in " << base;
    return pattern + "/";
}

inline size_t FileCount(const std::string& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

struct WorkMemory {
    std::string dir = ScratchDir("streams");
    std::vector<uint8_t> area = std::vector<uint8_t>(4u << 20);
    DCM_WorkMemory* wm = nullptr;
    WorkMemory() {
        void* areas[1] = {area.data()};
        uint32_t sizes[1] = {static_cast<uint32_t>(area.size())};
        wm = DCM_WorkMemory_Init(areas, sizes, 1, dir.c_str());
    }
    ~WorkMemory() { DCM_WorkMemory_Destroy(wm); }
};

// Every call of the recording writer, in order; failError non-zero makes it
// fail with that error, taking nothing.
struct Recorder {
    std::vector<std::string> calls;
    DWORD failError = 0;
    std::string Joined() const {
        std::string all;
        for (const auto& c : calls) all += c;
        return all;
    }
    std::vector<size_t> Sizes() const {
        std::vector<size_t> sizes;
        for (const auto& c : calls) sizes.push_back(c.size());
        return sizes;
    }
};
inline Recorder g_recorder;

inline BOOL RecordingWriter(HANDLE, LPVOID data, DWORD length, LPDWORD written) {
    if (g_recorder.failError != 0) {
        *written = 0;
        SetLastError(g_recorder.failError);
        return FALSE;
    }
    g_recorder.calls.emplace_back(static_cast<const char*>(data), length);
    *written = length;
    return TRUE;
}

// n bytes that differ from their neighbours and between seeds.
inline std::string Pattern(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed * 31 + i / 251) & 0xFF);
    return s;
}

inline const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace streams_test

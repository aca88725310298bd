// Helpers of the memory and temporary-file tests: aligned areas like the ones
// the library takes from the process heap, and a private scratch folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace memtest {

struct FreeArea {
    void operator()(void* p) const { std::free(p); }
};
using Area = std::unique_ptr<unsigned char, FreeArea>;

inline Area MakeArea(size_t bytes) {
    return Area(static_cast<unsigned char*>(std::aligned_alloc(16, (bytes + 15) & ~size_t(15))));
}

// A fresh folder below TAVO_TEST_TMP (or the system temporary folder); its
// path ends with a separator so that it serves as a file-name prefix.
inline std::string ScratchDir() {
    const char* root = std::getenv("TAVO_TEST_TMP");
    std::filesystem::path base = root != nullptr ? root : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(base);
    std::string pattern = (base / "memXXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) ADD_FAILURE() << "mkdtemp in " << base;
    return std::string(buffer.data()) + "/";
}

inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace memtest

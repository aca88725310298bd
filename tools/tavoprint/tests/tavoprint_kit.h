// Small helpers of the host's tests: whole files and per-process scratch folders.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace tavoprint_test {

// Whole files in one read: pages of pictures run to hundreds of megabytes.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// An empty folder of this process's own below the test scratch folder, also
// usable as the simulated system root.
inline std::string Scratch(const std::string& name) {
    const char* base = std::getenv("TAVO_TEST_TMP");
    std::filesystem::path dir = std::filesystem::path(base != nullptr ? base : "/tmp") /
                                ("tavoprint-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// Removes a scratch folder once its test has passed (pages of pictures are
// large); a failed test's files stay to be looked at.
inline void RemoveIfPassed(const std::string& dir) {
    if (::testing::Test::HasFailure()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace tavoprint_test

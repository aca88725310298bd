// Scaffolding of the JBIG tests: the bi-level image entity assembled from a
// type-10 stream's 'R' blocks, and the standard tools of jbigkit-bin
// (decoder and encoder, run as programs at test time only) over files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "render/edgesink/formatter/tests/TagReader.h"

namespace jbig_test {

struct Pbm {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<std::vector<uint8_t>> rows;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A raw PBM (P4): header, then rows of (width + 7) / 8 bytes.
inline std::optional<Pbm> ParsePbm(const std::vector<uint8_t>& b) {
    size_t p = 0;
    auto token = [&]() -> std::string {
        while (p < b.size()) {
            if (b[p] == '#') {
                while (p < b.size() && b[p] != '\n') ++p;
            } else if (std::isspace(b[p]) != 0) {
                ++p;
            } else {
                break;
            }
        }
        std::string t;
        while (p < b.size() && std::isspace(b[p]) == 0) t += static_cast<char>(b[p++]);
        return t;
    };
    if (token() != "P4") return std::nullopt;
    Pbm pbm;
    pbm.width = std::atoi(token().c_str());
    pbm.height = std::atoi(token().c_str());
    ++p;  // the one whitespace byte before the data
    const size_t row = static_cast<size_t>(pbm.width + 7) / 8;
    if (pbm.width <= 0 || pbm.height <= 0 || p + row * pbm.height > b.size()) return std::nullopt;
    for (int32_t y = 0; y < pbm.height; ++y) {
        pbm.rows.emplace_back(b.begin() + static_cast<long>(p), b.begin() + static_cast<long>(p + row));
        p += row;
    }
    return pbm;
}

inline std::vector<uint8_t> MakePbm(int32_t width, const std::vector<std::vector<uint8_t>>& rows) {
    const std::string head = "P4\n" + std::to_string(width) + " " + std::to_string(rows.size()) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
}

inline bool HaveTool(const char* name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// jbgtopbm over a BIE file: the image, or nothing (with the tool's words).
inline std::optional<Pbm> Decode(const std::string& dir, const std::vector<uint8_t>& bie, std::string* why) {
    WriteFile(dir + "image.jbg", bie);
    const std::string cmd = "jbgtopbm '" + dir + "image.jbg' '" + dir + "image.pbm' > '" + dir + "jbg.log' 2>&1";
    if (std::system(cmd.c_str()) != 0) {
        const std::vector<uint8_t> log = ReadFile(dir + "jbg.log");
        *why = std::string(log.begin(), log.end());
        return std::nullopt;
    }
    return ParsePbm(ReadFile(dir + "image.pbm"));
}

// pbmtojbg with our header's choices: sequential, one stripe, options 0,
// order 0, no adaptive pixel moves.
inline std::vector<uint8_t> Encode(const std::string& dir, const std::vector<uint8_t>& pbm, int32_t height) {
    WriteFile(dir + "in.pbm", pbm);
    const std::string cmd = "pbmtojbg -q -s " + std::to_string(height) + " -p 0 -o 0 -m 0 '" + dir + "in.pbm' '" +
                            dir + "ref.jbg' > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return {};
    return ReadFile(dir + "ref.jbg");
}

// The concatenated payloads of the 'R' records of a type-10 stream.
inline std::vector<std::vector<uint8_t>> ImagesOf(const std::vector<uint8_t>& stream, std::string* error) {
    tag_test::Reader reader(stream, true);
    std::vector<std::vector<uint8_t>> images;
    std::vector<uint8_t> current;
    for (const tag_test::Record& r : reader.All()) {
        if (r.op == 'R' && !r.attrs.empty()) current.insert(current.end(), r.attrs[0].value.begin(), r.attrs[0].value.end());
        if (r.op == 'S') {
            images.push_back(current);
            current.clear();
        }
    }
    *error = reader.error;
    return images;
}

}  // namespace jbig_test

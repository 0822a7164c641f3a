/*
 * Finds an LWO2 file's layer numbers without reading its geometry. It jumps from one top-level
 * chunk header to the next and, for each LAYR chunk, reads only the first two bytes, big-endian,
 * as the layer number. A header that isn't FORM…LWO2 gives nullopt.
 */
#include "lwo_layers.hpp"

#include "error.hpp"

#include <array>
#include <cstdint>
#include <fstream>

namespace viewport_uv {

std::optional<std::vector<int>> LwoLayerNumbers(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error(file.string() + ": the object file can't be read");
    auto u4 = [](const unsigned char* b) {
        return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
               static_cast<uint32_t>(b[2]) << 8 | b[3];
    };
    std::array<unsigned char, 12> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), 12) || std::string(head.begin(), head.begin() + 4) != "FORM" ||
        std::string(head.begin() + 8, head.end()) != "LWO2")
        return std::nullopt;
    // The FORM size counts everything after its own 8-byte header, so the form ends at 8 plus it;
    // a truncated file ends the walk when a read fails, keeping the layers found so far.
    const uint64_t end = 8 + static_cast<uint64_t>(u4(head.data() + 4));
    std::vector<int> layers;
    uint64_t at = 12;
    while (at + 8 <= end) {
        std::array<unsigned char, 10> chunk{};
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(chunk.data()), 8)) break;
        const uint32_t size = u4(chunk.data() + 4);
        if (std::string(chunk.begin(), chunk.begin() + 4) == "LAYR" && size >= 2) {
            if (!in.read(reinterpret_cast<char*>(chunk.data() + 8), 2)) break;
            layers.push_back(chunk[8] << 8 | chunk[9]);
        }
        // Chunk bodies are padded to an even length, so a chunk of size 5 advances 8 + 5 + 1 = 14
        // bytes to the next header.
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return layers;
}

}  // namespace viewport_uv

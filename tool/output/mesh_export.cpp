#include "output/mesh_export.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>

namespace viewport_uv {

namespace {

// The numbers glTF 2.0 gives its component types, buffer targets and
// primitive modes, sampler filters and wraps, and the binary container's magic and chunk types.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kPoints = 0;
constexpr int kTriangles = 4;
constexpr int kLinear = 9729;
constexpr int kClampToEdge = 33071;
constexpr uint32_t kGlbMagic = 0x46546C67u;      // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kGlbJsonChunk = 0x4E4F534Au;  // "JSON"
constexpr uint32_t kGlbBinChunk = 0x004E4942u;   // "BIN\0"
constexpr size_t kGlbHeaderBytes = 12;
constexpr size_t kGlbChunkHeaderBytes = 8;

}  // namespace

void WriteGlb(ByteSink& out, const Mesh& mesh, const UVs& uvs, const ExportExtras& extras)
{
    // The binary chunk streams straight from the mesh; only its layout is
    // worked out first, for the JSON that comes before it.
    size_t triangles = 0;
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const size_t corners = mesh.polygonStart[i + 1] - mesh.polygonStart[i];
        if (corners >= 3) triangles += corners - 2;
    }
    const size_t indexCount = 3 * triangles;
    std::array<float, 3> low{}, high{};
    if (mesh.pointCount()) low = high = {mesh.positions[0], mesh.positions[1], -mesh.positions[2] + 0.0f};
    for (size_t n = 0; n < mesh.pointCount(); ++n) {
        const auto p = mesh.point(n);
        const std::array<float, 3> q{p[0], p[1], -p[2] + 0.0f};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], q[i]);
            high[i] = std::max(high[i], q[i]);
        }
    }
    const size_t uvOffset = 12 * mesh.pointCount();
    const size_t indexOffset = uvOffset + 8 * uvs.size();
    const size_t indexEnd = indexOffset + 4 * indexCount;
    const bool weights = !extras.seen.empty();
    const size_t weightsOffset = indexEnd;
    const size_t textureOffset = weightsOffset + (weights ? 4 * (extras.seen.size() + extras.facing.size() + 3 * extras.seen.size()) : 0);
    const size_t binLength = textureOffset + extras.texture.size();
    const bool noIndices = indexCount == 0;

    using nlohmann::json;
    const auto count = mesh.pointCount();
    json primitive = {{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
                      {"mode", noIndices ? kPoints : kTriangles}};
    json accessors = json::array({
        {{"bufferView", 0}, {"componentType", kFloat}, {"count", count}, {"type", "VEC3"},
         {"min", low}, {"max", high}},
        {{"bufferView", 1}, {"componentType", kFloat}, {"count", count}, {"type", "VEC2"}},
    });
    json views = json::array({
        {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", uvOffset}, {"target", kArrayBuffer}},
        {{"buffer", 0}, {"byteOffset", uvOffset}, {"byteLength", indexOffset - uvOffset}, {"target", kArrayBuffer}},
    });
    if (!noIndices) {
        primitive["indices"] = 2;
        accessors.push_back({{"bufferView", 2}, {"componentType", kUnsignedInt}, {"count", indexCount},
                             {"type", "SCALAR"}});
        views.push_back({{"buffer", 0}, {"byteOffset", indexOffset},
                         {"byteLength", indexEnd - indexOffset}, {"target", kElementArrayBuffer}});
    }
    if (weights) {
        const size_t view = views.size();
        // The two weights share a view, one after the other.
        views.push_back({{"buffer", 0}, {"byteOffset", weightsOffset}, {"byteLength", 8 * count},
                         {"byteStride", 4}, {"target", kArrayBuffer}});
        views.push_back({{"buffer", 0}, {"byteOffset", weightsOffset + 8 * count},
                         {"byteLength", 12 * count}, {"target", kArrayBuffer}});
        const size_t first = accessors.size();
        accessors.push_back({{"bufferView", view}, {"componentType", kFloat}, {"count", count}, {"type", "SCALAR"}});
        accessors.push_back({{"bufferView", view}, {"byteOffset", 4 * count}, {"componentType", kFloat},
                             {"count", count}, {"type", "SCALAR"}});
        accessors.push_back({{"bufferView", view + 1}, {"componentType", kFloat}, {"count", count}, {"type", "VEC3"}});
        primitive["attributes"]["_VIEWPORT_SEEN"] = first;
        primitive["attributes"]["_VIEWPORT_FACING"] = first + 1;
        primitive["attributes"]["COLOR_0"] = first + 2;
    }
    const std::string name = mesh.name.empty() ? "object" : mesh.name;
    json doc = {
        {"asset", {{"version", "2.0"}, {"generator", "viewport-uv"}}},
        {"scene", 0},
        {"scenes", json::array({{{"nodes", json::array({0})}}})},
        {"nodes", json::array({{{"name", name}, {"mesh", 0}}})},
        {"meshes", json::array({{{"name", name}, {"primitives", json::array({primitive})}}})},
        {"accessors", accessors},
        {"bufferViews", views},
        {"buffers", json::array({{{"byteLength", binLength}}})},
    };
    if (!extras.texture.empty()) {
        doc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", textureOffset}, {"byteLength", binLength - textureOffset}});
        doc["images"] = json::array({{{"bufferView", doc["bufferViews"].size() - 1}, {"mimeType", extras.textureMimeType}}});
        // Linear filtering, clamped at the edges: outside the frame the map
        // runs past the picture.
        doc["samplers"] = json::array({{{"magFilter", kLinear}, {"minFilter", kLinear}, {"wrapS", kClampToEdge}, {"wrapT", kClampToEdge}}});
        doc["textures"] = json::array({{{"sampler", 0}, {"source", 0}}});
        doc["materials"] = json::array({{{"name", "viewport painting"},
                                         {"pbrMetallicRoughness",
                                          {{"baseColorTexture", {{"index", 0}}}, {"metallicFactor", 0.0},
                                           {"roughnessFactor", 1.0}}}}});
        doc["meshes"][0]["primitives"][0]["material"] = 0;
    }

    std::string text = doc.dump();
    while (text.size() % 4) text += ' ';
    const size_t binPadded = (binLength + 3) / 4 * 4;

    auto u32 = [&](uint32_t value) {
        char* at = out.room(4);
        for (int i = 0; i < 4; ++i) *at++ = static_cast<char>(value >> (8 * i));
        out.advance(at);
    };
    auto f32 = [&](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    };
    u32(kGlbMagic);
    u32(kGlbVersion);
    u32(static_cast<uint32_t>(kGlbHeaderBytes + kGlbChunkHeaderBytes + text.size() + kGlbChunkHeaderBytes +
                              binPadded));
    u32(static_cast<uint32_t>(text.size()));
    u32(kGlbJsonChunk);
    out.put(text);
    u32(static_cast<uint32_t>(binPadded));
    u32(kGlbBinChunk);
    for (size_t n = 0; n < mesh.pointCount(); ++n) {
        const auto p = mesh.point(n);
        f32(p[0]);
        f32(p[1]);
        f32(-p[2] + 0.0f);
    }
    for (const auto& uv : uvs) {
        f32(uv[0]);
        f32(1.0f - uv[1]);
    }
    // Corners in the right-handed order: reversed, fanned from the last.
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const auto polygon = mesh.polygon(i);
        if (polygon.size() < 3) continue;
        const size_t last = polygon.size() - 1;
        for (size_t k = 1; k + 1 < polygon.size(); ++k) {
            u32(polygon[last]);
            u32(polygon[last - k]);
            u32(polygon[last - k - 1]);
        }
    }
    if (weights) {
        for (float v : extras.seen) f32(v);
        for (float v : extras.facing) f32(v);
        for (float v : extras.seen) {
            f32(1.0f);
            f32(v == 0.0f ? 0.3f : 1.0f);
            f32(v == 0.0f ? 0.3f : 1.0f);
        }
    }
    out.put(std::string_view(reinterpret_cast<const char*>(extras.texture.data()), extras.texture.size()));
    for (size_t i = binLength; i < binPadded; ++i) out.put('\0');
}

std::vector<uint8_t> GlbBytes(const Mesh& mesh, const UVs& uvs, const ExportExtras& extras)
{
    std::vector<uint8_t> bytes;
    ByteSink sink([&](std::string_view part) { bytes.insert(bytes.end(), part.begin(), part.end()); },
                  ByteSink::kBlock * 16);
    WriteGlb(sink, mesh, uvs, extras);
    sink.flush();
    return bytes;
}

void WriteCsv(ByteSink& out, const UVs& uvs, const ExportExtras& extras)
{
    const bool weights = !extras.seen.empty();
    out.put(weights ? "index,u,v,viewport_seen,viewport_facing\n" : "index,u,v\n");
    for (size_t i = 0; i < uvs.size(); ++i) {
        char* at = out.room(160);
        at = std::to_chars(at, at + 24, i).ptr;
        *at++ = ',';
        at = std::to_chars(at, at + 32, uvs[i][0]).ptr;
        *at++ = ',';
        at = std::to_chars(at, at + 32, uvs[i][1]).ptr;
        if (weights) {
            *at++ = ',';
            at = std::to_chars(at, at + 32, extras.seen[i]).ptr;
            *at++ = ',';
            at = std::to_chars(at, at + 32, extras.facing[i]).ptr;
        }
        *at++ = '\n';
        out.advance(at);
    }
}

}  // namespace viewport_uv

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

// Corners in the right-handed order: reversed, 1-based for OBJ.
std::vector<uint32_t> Reversed(std::span<const uint32_t> polygon)
{
    return {polygon.rbegin(), polygon.rend()};
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendF32(std::vector<uint8_t>& bytes, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    AppendU32(bytes, bits);
}

}  // namespace

std::vector<uint8_t> GlbBytes(const Mesh& mesh, const UVs& uvs, const ExportExtras& extras)
{
    std::vector<uint32_t> indices;
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const auto polygon = mesh.polygon(i);
        if (polygon.size() < 3) continue;
        const std::vector<uint32_t> corners = Reversed(polygon);
        for (size_t k = 1; k + 1 < corners.size(); ++k)
            indices.insert(indices.end(), {corners[0], corners[k], corners[k + 1]});
    }

    std::vector<uint8_t> bin;
    std::array<float, 3> low{}, high{};
    if (mesh.pointCount()) low = high = {mesh.positions[0], mesh.positions[1], -mesh.positions[2] + 0.0f};
    for (size_t n = 0; n < mesh.pointCount(); ++n) {
        const auto p = mesh.point(n);
        const std::array<float, 3> q{p[0], p[1], -p[2] + 0.0f};
        for (int i = 0; i < 3; ++i) {
            AppendF32(bin, q[i]);
            low[i] = std::min(low[i], q[i]);
            high[i] = std::max(high[i], q[i]);
        }
    }
    const size_t uvOffset = bin.size();
    for (const auto& uv : uvs) {
        AppendF32(bin, uv[0]);
        AppendF32(bin, 1.0f - uv[1]);
    }
    const size_t indexOffset = bin.size();
    for (uint32_t index : indices) AppendU32(bin, index);
    const size_t indexEnd = bin.size();
    const bool weights = !extras.seen.empty();
    const size_t weightsOffset = bin.size();
    if (weights) {
        for (float v : extras.seen) AppendF32(bin, v);
        for (float v : extras.facing) AppendF32(bin, v);
        for (float v : extras.seen) {
            AppendF32(bin, 1.0f);
            AppendF32(bin, v == 0.0f ? 0.3f : 1.0f);
            AppendF32(bin, v == 0.0f ? 0.3f : 1.0f);
        }
    }
    const size_t textureOffset = bin.size();
    bin.insert(bin.end(), extras.texture.begin(), extras.texture.end());
    const size_t binLength = bin.size();

    using nlohmann::json;
    const auto count = mesh.pointCount();
    json primitive = {{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}},
                      {"mode", indices.empty() ? kPoints : kTriangles}};
    json accessors = json::array({
        {{"bufferView", 0}, {"componentType", kFloat}, {"count", count}, {"type", "VEC3"},
         {"min", low}, {"max", high}},
        {{"bufferView", 1}, {"componentType", kFloat}, {"count", count}, {"type", "VEC2"}},
    });
    json views = json::array({
        {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", uvOffset}, {"target", kArrayBuffer}},
        {{"buffer", 0}, {"byteOffset", uvOffset}, {"byteLength", indexOffset - uvOffset}, {"target", kArrayBuffer}},
    });
    if (!indices.empty()) {
        primitive["indices"] = 2;
        accessors.push_back({{"bufferView", 2}, {"componentType", kUnsignedInt}, {"count", indices.size()},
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
    while (bin.size() % 4) bin.push_back(0);

    std::vector<uint8_t> out;
    AppendU32(out, kGlbMagic);
    AppendU32(out, kGlbVersion);
    AppendU32(out, static_cast<uint32_t>(kGlbHeaderBytes + kGlbChunkHeaderBytes + text.size() +
                                         kGlbChunkHeaderBytes + bin.size()));
    AppendU32(out, static_cast<uint32_t>(text.size()));
    AppendU32(out, kGlbJsonChunk);
    out.insert(out.end(), text.begin(), text.end());
    AppendU32(out, static_cast<uint32_t>(bin.size()));
    AppendU32(out, kGlbBinChunk);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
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

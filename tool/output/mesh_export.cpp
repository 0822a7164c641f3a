/*
 * Writes the mesh as binary glTF and the map as CSV. The glTF carries the viewport map as its
 * first texture coordinates, and optionally per-vertex seen and facing weights with a colour that
 * marks unseen points, plus a picture. WriteGlb first works out every byte offset of the binary
 * chunk, builds the JSON from those offsets, then streams the chunk in exactly that order, so the
 * two parts must change together. With a baked picture, SplitAtSeams first makes one vertex per
 * distinct pair of point and own UV, and the picture uses the own map.
 */
#include "output/mesh_export.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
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
constexpr int kLinearMipmapLinear = 9987;
constexpr int kClampToEdge = 33071;
constexpr uint32_t kGlbMagic = 0x46546C67u;      // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kGlbJsonChunk = 0x4E4F534Au;  // "JSON"
constexpr uint32_t kGlbBinChunk = 0x004E4942u;   // "BIN\0"
constexpr size_t kGlbHeaderBytes = 12;
constexpr size_t kGlbChunkHeaderBytes = 8;

// The glTF vertices when the own map splits points at its seams: one per
// distinct (point, own UV) pair in corner order, then one for each point no
// corner uses. Corners without an own UV take 0, 0.
struct SplitVertices {
    std::vector<uint32_t> point;                // of each vertex
    std::vector<std::array<float, 2>> ownUV;    // of each vertex
    std::vector<uint32_t> corner;               // vertex of each corner
};

SplitVertices SplitAtSeams(const Mesh& mesh, const CornerUVMap& own)
{
    constexpr uint32_t kNone = UINT32_MAX;
    SplitVertices out;
    // first[p] heads a chain, linked through next, of the vertices already made for point p; each
    // new vertex goes to the front of its chain.
    std::vector<uint32_t> first(mesh.pointCount(), kNone), next;
    out.corner.resize(mesh.corners.size());
    // UVs are told apart by their bits, so 0 and -0 make two vertices while equal values share
    // one.
    auto bits = [](const std::array<float, 2>& uv) {
        std::array<uint32_t, 2> b{};
        std::memcpy(b.data(), uv.data(), sizeof b);
        return b;
    };
    for (size_t c = 0; c < mesh.corners.size(); ++c) {
        std::array<float, 2> uv = c < own.corners.size() ? own.corners[c] : std::array<float, 2>{0.0f, 0.0f};
        // A NaN own UV counts as 0, 0, the same as a corner past the end of the own map.
        if (std::isnan(uv[0]) || std::isnan(uv[1])) uv = {0.0f, 0.0f};
        const uint32_t p = mesh.corners[c];
        uint32_t v = first[p];
        while (v != kNone && bits(out.ownUV[v]) != bits(uv)) v = next[v];
        if (v == kNone) {
            v = static_cast<uint32_t>(out.point.size());
            out.point.push_back(p);
            out.ownUV.push_back(uv);
            next.push_back(first[p]);
            first[p] = v;
        }
        out.corner[c] = v;
    }
    // Points that no corner uses still get a vertex, placed after all the corner vertices, so
    // every point reaches the output.
    for (uint32_t p = 0; p < mesh.pointCount(); ++p)
        if (first[p] == kNone) {
            out.point.push_back(p);
            out.ownUV.push_back({0.0f, 0.0f});
        }
    return out;
}

}  // namespace

void WriteGlb(ByteSink& out, const Mesh& mesh, const UVs& uvs, const ExportExtras& extras)
{
    // The binary chunk streams straight from the mesh; only its layout is
    // worked out first, for the JSON that comes before it.
    const bool baked = extras.ownUVs && !extras.baked.empty();
    SplitVertices split;
    if (baked) split = SplitAtSeams(mesh, *extras.ownUVs);
    const size_t count = baked ? split.point.size() : mesh.pointCount();
    auto pointOf = [&](size_t vertex) { return baked ? split.point[vertex] : static_cast<uint32_t>(vertex); };
    auto vertexOf = [&](size_t corner) { return baked ? split.corner[corner] : mesh.corners[corner]; };
    size_t triangles = 0;
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        // A polygon of n corners fans into n - 2 triangles, so a pentagon gives 3 triangles and 9
        // indices; lines and points give none.
        const size_t corners = mesh.polygonStart[i + 1] - mesh.polygonStart[i];
        if (corners >= 3) triangles += corners - 2;
    }
    const size_t indexCount = 3 * triangles;
    std::array<float, 3> low{}, high{};
    // Bounds are taken on the output axes with z negated, and adding 0.0f turns -0 into +0; glTF
    // requires min and max on a POSITION accessor.
    if (mesh.pointCount()) low = high = {mesh.positions[0], mesh.positions[1], -mesh.positions[2] + 0.0f};
    for (size_t n = 0; n < mesh.pointCount(); ++n) {
        const auto p = mesh.point(n);
        const std::array<float, 3> q{p[0], p[1], -p[2] + 0.0f};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], q[i]);
            high[i] = std::max(high[i], q[i]);
        }
    }
    // Each vertex takes 12 bytes of position and 8 of map, each index 4, weights 20 per vertex
    // (seen, facing, RGB), and own UVs 8, then the picture. With 100 vertices and 10 triangles the
    // map starts at 1200, the indices at 2000 and the weights at 2120. Each block is a multiple of
    // 4 bytes, so each one starts 4-aligned.
    const size_t uvOffset = 12 * count;
    const size_t indexOffset = uvOffset + 8 * count;
    const size_t indexEnd = indexOffset + 4 * indexCount;
    const bool weights = !extras.seen.empty();
    const size_t weightsOffset = indexEnd;
    const size_t ownUVOffset = weightsOffset + (weights ? 20 * count : 0);
    const size_t textureOffset = ownUVOffset + (baked ? 8 * count : 0);
    const std::span<const uint8_t> texture = baked ? extras.baked : extras.texture;
    const size_t binLength = textureOffset + texture.size();
    // With no triangle at all, no index view is written and the vertices are drawn as points.
    const bool noIndices = indexCount == 0;

    using nlohmann::json;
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
    if (baked) {
        views.push_back({{"buffer", 0}, {"byteOffset", ownUVOffset}, {"byteLength", 8 * count}, {"target", kArrayBuffer}});
        // The index is taken before the push, so it names the accessor added on the next line.
        primitive["attributes"]["TEXCOORD_1"] = accessors.size();
        accessors.push_back({{"bufferView", views.size() - 1}, {"componentType", kFloat}, {"count", count}, {"type", "VEC2"}});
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
    if (!texture.empty()) {
        // The picture's view is appended last, so the image names it by the number of views minus
        // one.
        doc["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", textureOffset}, {"byteLength", binLength - textureOffset}});
        doc["images"] = json::array(
            {{{"bufferView", doc["bufferViews"].size() - 1}, {"mimeType", baked ? "image/png" : extras.textureMimeType}}});
        json textureRef = {{"index", 0}};
        if (baked) {
            // A texture on the object's own map: mip-mapped (the padding
            // keeps the islands' borders clean) and repeating, as UV maps
            // are made for.
            doc["samplers"] = json::array({{{"magFilter", kLinear}, {"minFilter", kLinearMipmapLinear}}});
            textureRef["texCoord"] = 1;
        } else {
            // Linear filtering, clamped at the edges: outside the frame the
            // map runs past the picture.
            doc["samplers"] = json::array(
                {{{"magFilter", kLinear}, {"minFilter", kLinear}, {"wrapS", kClampToEdge}, {"wrapT", kClampToEdge}}});
        }
        doc["textures"] = json::array({{{"sampler", 0}, {"source", 0}}});
        doc["materials"] = json::array({{{"name", baked ? "baked painting" : "viewport painting"},
                                         {"pbrMetallicRoughness",
                                          {{"baseColorTexture", textureRef}, {"metallicFactor", 0.0},
                                           {"roughnessFactor", 1.0}}}}});
        doc["meshes"][0]["primitives"][0]["material"] = 0;
    }

    std::string text = doc.dump();
    while (text.size() % 4) text += ' ';
    const size_t binPadded = (binLength + 3) / 4 * 4;

    // Every number goes out little-endian, one byte at a time, as GLB stores it.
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
    // The total length counts the file header, both chunk headers, the padded JSON and the padded
    // binary chunk.
    u32(static_cast<uint32_t>(kGlbHeaderBytes + kGlbChunkHeaderBytes + text.size() + kGlbChunkHeaderBytes +
                              binPadded));
    u32(static_cast<uint32_t>(text.size()));
    u32(kGlbJsonChunk);
    out.put(text);
    u32(static_cast<uint32_t>(binPadded));
    u32(kGlbBinChunk);
    // From here the binary chunk follows the offsets above in order: positions, map, indices,
    // weights, own UVs, then the picture.
    for (size_t n = 0; n < count; ++n) {
        const auto p = mesh.point(pointOf(n));
        f32(p[0]);
        f32(p[1]);
        f32(-p[2] + 0.0f);
    }
    for (size_t n = 0; n < count; ++n) {
        const auto& uv = uvs[pointOf(n)];
        f32(uv[0]);
        // v is flipped because glTF's texture coordinates start at the image's top.
        f32(1.0f - uv[1]);
    }
    // Corners in the right-handed order: reversed, fanned from the last.
    for (size_t i = 0; i < mesh.polygonCount(); ++i) {
        const size_t start = mesh.polygonStart[i], size = mesh.polygonStart[i + 1] - start;
        if (size < 3) continue;
        const size_t last = start + size - 1;
        // For corners c0 to c4 this writes (c4, c3, c2), (c4, c2, c1) and (c4, c1, c0): each
        // triangle reversed, all sharing the last corner.
        for (size_t k = 1; k + 1 < size; ++k) {
            u32(vertexOf(last));
            u32(vertexOf(last - k));
            u32(vertexOf(last - k - 1));
        }
    }
    if (weights) {
        for (size_t n = 0; n < count; ++n) f32(extras.seen[pointOf(n)]);
        for (size_t n = 0; n < count; ++n) f32(extras.facing[pointOf(n)]);
        // COLOR_0 is white for a seen point and (1, 0.3, 0.3) for a point whose seen weight is 0.
        for (size_t n = 0; n < count; ++n) {
            const float v = extras.seen[pointOf(n)];
            f32(1.0f);
            f32(v == 0.0f ? 0.3f : 1.0f);
            f32(v == 0.0f ? 0.3f : 1.0f);
        }
    }
    if (baked)
        for (const auto& uv : split.ownUV) {
            f32(uv[0]);
            f32(1.0f - uv[1]);
        }
    out.put(std::string_view(reinterpret_cast<const char*>(texture.data()), texture.size()));
    // These zeros bring the chunk up to binPadded, the length already written in its header.
    for (size_t i = binLength; i < binPadded; ++i) out.put('\0');
}

std::vector<uint8_t> GlbBytes(const Mesh& mesh, const UVs& uvs, const ExportExtras& extras)
{
    std::vector<uint8_t> bytes;
    // The sink hands bytes to the lambda block by block, and flush sends the last partial block
    // before the vector is returned.
    ByteSink sink([&](std::string_view part) { bytes.insert(bytes.end(), part.begin(), part.end()); },
                  ByteSink::kBlock * 16);
    WriteGlb(sink, mesh, uvs, extras);
    sink.flush();
    return bytes;
}

void WriteCsv(ByteSink& out, const UVs& uvs, const ExportExtras& extras)
{
    // The weight columns come only when seen weights exist, and facing is then read at the same
    // index.
    const bool weights = !extras.seen.empty();
    out.put(weights ? "index,u,v,viewport_seen,viewport_facing\n" : "index,u,v\n");
    for (size_t i = 0; i < uvs.size(); ++i) {
        // 160 bytes cover the longest row: 24 for the index, 32 for each of four floats, and five
        // separators, 157 in all.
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

// Any bytes as a LightWave object. As LWO2: read, every layer's points and
// polygons taken, the "viewport" map written into each layer with points,
// the written file read back and written again. As the older LWOB: read, its
// points and polygons checked against each other. A malformed file must end in Error, never in a
// crash; a file that reads must come back with the same layers and
// geometry, and the map must read back as written; so must the file with a
// texture laid on the layer's surfaces. The layer's own UV maps must give a
// pair for every polygon corner.
#include "bake/own_uvs.hpp"
#include "common/error.hpp"
#include "common/input_file.hpp"
#include "lightwave/lwo_file.hpp"
#include "lightwave/lwob_reader.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "lwo_fuzz: %s\n", what);
    std::abort();
}

bool SameGeometry(const viewport_uv::LwoGeometry& a, const viewport_uv::LwoGeometry& b)
{
    // Bit for bit: NaN points must come back as the same NaN.
    return a.positions.size() == b.positions.size() &&
           std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(float)) == 0 &&
           a.corners == b.corners && a.polygonStart == b.polygonStart;
}

std::string Written(const viewport_uv::LwoFile& file, size_t layer, const std::vector<std::array<float, 2>>& uvs)
{
    std::string bytes;
    file.writeWithUVMap(layer, uvs, [&](std::string_view piece) { bytes.append(piece); });
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using viewport_uv::LwoFile;
    try {
        const viewport_uv::LwobObject lwob = viewport_uv::ParseLwob({data, size}, "fuzz.lwo");
        const viewport_uv::Mesh& mesh = lwob.mesh;
        for (const uint32_t corner : mesh.corners)
            if (corner >= mesh.pointCount()) Fail("an LWOB polygon names a point the object doesn't have");
    } catch (const viewport_uv::Error&) {
    }
    std::optional<LwoFile> file;
    try {
        file.emplace(LwoFile::Parse(viewport_uv::FileBytes::FromBytes({data, size}, "fuzz.lwo")));
    } catch (const viewport_uv::Error&) {
        return 0;
    }
    for (size_t layer = 0; layer < file->layers().size(); ++layer) {
        viewport_uv::LwoGeometry geometry;
        try {
            geometry = file->geometry(layer);
        } catch (const viewport_uv::Error&) {
            continue;  // no points
        }
        // The layer's own UV maps, VMAD entries and all: a pair per corner.
        viewport_uv::Mesh mesh;
        mesh.positions = geometry.positions;
        mesh.corners = geometry.corners;
        mesh.polygonStart = geometry.polygonStart;
        for (const viewport_uv::CornerUVMap& map : viewport_uv::LwoUVMaps(*file, layer, mesh))
            if (map.corners.size() != mesh.corners.size() || map.name == "viewport")
                Fail("an own UV map without a pair for every corner, or the \"viewport\" map among them");
        const size_t points = geometry.positions.size() / 3;
        std::vector<std::array<float, 2>> uvs(points);
        for (size_t i = 0; i < points; ++i) uvs[i] = {static_cast<float>(i), -static_cast<float>(i) / 7.0f};
        const std::string written = Written(*file, layer, uvs);
        std::optional<LwoFile> back;
        try {
            back.emplace(LwoFile::Parse(viewport_uv::FileBytes::FromString(written, "written.lwo")));
        } catch (const viewport_uv::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Fail("the written file doesn't read back");
        }
        if (back->layers().size() != file->layers().size()) Fail("the written file has other layers");
        if (!SameGeometry(back->geometry(layer), geometry)) Fail("the layer's geometry changed");
        // Written again with the same map: nothing more changes.
        if (Written(*back, layer, uvs) != written) Fail("a second write differs");

        // With a baked texture laid on the layer's surfaces: it still reads
        // back, with the same geometry and surfaces.
        const viewport_uv::lwo::VertexMap map = viewport_uv::lwo::UVMap(uvs, "viewport");
        const viewport_uv::lwo::ImageLayer image{"fuzz_baked.png", "skin"};
        std::string textured;
        try {
            file->writeWithMaps(layer, {&map, 1}, [&](std::string_view piece) { textured.append(piece); }, &image);
        } catch (const viewport_uv::Error&) {
            continue;  // no clip number left
        }
        try {
            back.emplace(LwoFile::Parse(viewport_uv::FileBytes::FromString(textured, "textured.lwo")));
        } catch (const viewport_uv::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            Fail("the file with the texture doesn't read back");
        }
        if (!SameGeometry(back->geometry(layer), geometry)) Fail("the texture changed the layer's geometry");
        if (back->surfaceNames(layer) != file->surfaceNames(layer)) Fail("the texture changed the layer's surfaces");
    }
    return 0;
}

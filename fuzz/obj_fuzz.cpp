// Any bytes as an OBJ file: scanned, the map written into the file's own
// text and as a fresh OBJ, each read back. A malformed file must end in
// Error, never in a crash; a file that reads must come back with the same
// points and polygons from both writes, and its vt a pair for every corner.
// Scanned in pieces of whole lines, as files are read, and in two halves
// side by side, it must give the same mesh, the same error and the same
// written text.
#include "bake/own_uvs.hpp"
#include "common/byte_sink.hpp"
#include "common/error.hpp"
#include "common/input_file.hpp"
#include "obj/obj_reader.hpp"
#include "obj/obj_text.hpp"
#include "obj/obj_writer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& text = {})
{
    std::fprintf(stderr, "obj_fuzz: %s\n%s\n", what, text.c_str());
    std::abort();
}

viewport_uv::Mesh ReadBack(const std::string& text, const char* what)
{
    try {
        return viewport_uv::ParseObj(viewport_uv::FileBytes::FromString(text, "written.obj"));
    } catch (const viewport_uv::Error& e) {
        Fail(what, std::string(e.what()) + "\n" + text.substr(0, 2000));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto held = std::make_shared<const viewport_uv::FileBytes>(
        viewport_uv::FileBytes::FromBytes({data, size}, "fuzz.obj"));
    const viewport_uv::FileBytes& source = *held;
    const auto pieces = viewport_uv::ObjText::InMemory(held, 1 + size % 13);
    viewport_uv::Mesh mesh;
    try {
        mesh = viewport_uv::ParseObj(source);
    } catch (const viewport_uv::Error& e) {
        for (uint64_t twoHalvesFrom : {UINT64_MAX, uint64_t{0}}) {
            try {
                viewport_uv::ParseObj(pieces, {}, twoHalvesFrom);
                Fail("no error in pieces", e.what());
            } catch (const viewport_uv::Error& inPieces) {
                if (std::string(inPieces.what()) != e.what()) Fail("another error in pieces", inPieces.what());
            }
        }
        return 0;
    }
    // In pieces, and in two halves side by side.
    for (uint64_t twoHalvesFrom : {UINT64_MAX, uint64_t{0}}) {
        const viewport_uv::Mesh inPieces = viewport_uv::ParseObj(pieces, {}, twoHalvesFrom);
        if (inPieces.positions != mesh.positions || inPieces.corners != mesh.corners ||
            inPieces.polygonStart != mesh.polygonStart)
            Fail("another mesh in pieces");
    }
    // The file's vt per corner, as a bake takes them.
    const auto maps = viewport_uv::ObjUVMaps(source, mesh);
    for (const viewport_uv::CornerUVMap& map : maps)
        if (map.corners.size() != mesh.corners.size()) Fail("the vt map hasn't a pair for every corner");
    // Bit for bit: a vt that isn't a number is NaN in both.
    const auto sameMaps = [&](const std::vector<viewport_uv::CornerUVMap>& other) {
        if (other.size() != maps.size()) return false;
        if (maps.empty()) return true;
        const auto& a = maps[0].corners;
        const auto& b = other[0].corners;
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
    };
    if (!sameMaps(viewport_uv::ObjUVMaps(pieces, mesh))) Fail("other vt in pieces");
    // Kept by the reading itself, whole and in halves: the same pairs.
    for (uint64_t twoHalvesFrom : {UINT64_MAX, uint64_t{0}}) {
        const viewport_uv::Mesh withVt = viewport_uv::ParseObj(pieces, {}, twoHalvesFrom, true);
        if (withVt.corners != mesh.corners) Fail("another mesh when keeping vt");
        if (!sameMaps(withVt.uvMaps)) Fail("other vt kept by the reading");
    }
    viewport_uv::UVs uvs(mesh.pointCount());
    for (size_t i = 0; i < uvs.size(); ++i) uvs[i] = {static_cast<float>(i) / 3.0f, 1.0f - static_cast<float>(i)};

    const std::string kept =
        viewport_uv::SinkToString([&](viewport_uv::ByteSink& out) { viewport_uv::WriteObjWithMap(out, source.text(), uvs); });
    const std::string keptInPieces =
        viewport_uv::SinkToString([&](viewport_uv::ByteSink& out) { viewport_uv::WriteObjWithMap(out, pieces, uvs); });
    if (keptInPieces != kept) Fail("another text with the map in pieces", keptInPieces.substr(0, 2000));
    const viewport_uv::Mesh keptBack = ReadBack(kept, "the file with the map doesn't read back");
    if (keptBack.positions != mesh.positions || keptBack.corners != mesh.corners ||
        keptBack.polygonStart != mesh.polygonStart)
        Fail("the file with the map has other geometry", kept.substr(0, 2000));

    const std::string fresh =
        viewport_uv::SinkToString([&](viewport_uv::ByteSink& out) { viewport_uv::WriteObj(out, mesh, uvs); });
    const viewport_uv::Mesh freshBack = ReadBack(fresh, "the fresh OBJ doesn't read back");
    if (freshBack.pointCount() != mesh.pointCount() || freshBack.corners != mesh.corners ||
        freshBack.polygonStart != mesh.polygonStart)
        Fail("the fresh OBJ has other geometry", fresh.substr(0, 2000));
    return 0;
}

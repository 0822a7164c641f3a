// LightWave objects (LWO2) read and written back whole. The file is read
// once and every chunk is kept as it stands, so an object can get a UV map
// added to one of its layers and lose nothing else: surfaces, other vertex
// maps, polygon tags, layers, envelopes, clips and chunks this code has never
// heard of all come back byte for byte.
//
// Points are given exactly as the layer stores them: every point, in file
// order, none joined. LWO2 is already on Layout's axes (left-handed, +Y up,
// +Z forward) with polygons clockwise seen from the front.
//
// Old LWOB files are not read here; IsLwo2 tells them apart.
#pragma once

#include "common/input_file.hpp"
#include "lightwave/lwo_codec.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace viewport_uv {

// Whether the bytes start an LWO2 file: "FORM", a size, "LWO2".
bool IsLwo2(std::span<const uint8_t> head);

// One layer's points and polygons.
struct LwoGeometry {
    std::vector<float> positions;         // x, y, z per point, as stored
    std::vector<uint32_t> corners;        // point index of every polygon corner, polygon after polygon
    std::vector<uint32_t> polygonStart;   // polygon i: corners [polygonStart[i], polygonStart[i+1])
};

class LwoFile {
public:
    struct Chunk {
        char id[4];
        size_t offset;  // of the chunk's header in the file
        uint32_t size;  // of its data, without the pad byte
    };

    struct Layer {
        int number = 0;          // the LAYR chunk's number; 0 for points before any LAYR
        std::string name;
        size_t firstChunk = 0;   // chunks [firstChunk, endChunk) belong to the layer
        size_t endChunk = 0;
        size_t pointsChunk = 0;  // its PNTS chunk; == endChunk when it has none
        size_t pointCount = 0;
    };

    // Takes the file's bytes apart (input_file.hpp reads them). Throws Error
    // naming the file and the fault for anything but a well-formed LWO2
    // file: no FORM, another FORM type, a chunk cut short or running past the
    // end, a polygon naming a point its layer doesn't have, a layer with two
    // lists of points (not supported).
    static LwoFile Parse(FileBytes bytes);

    const std::string& shown() const { return bytes_.shown(); }
    const std::vector<Chunk>& chunks() const { return chunks_; }
    const std::vector<Layer>& layers() const { return layers_; }
    // A chunk's data, without its header or pad byte.
    std::span<const uint8_t> chunkData(size_t chunk) const
    {
        return {data() + chunks_[chunk].offset + lwo::kChunkHeaderBytes, chunks_[chunk].size};
    }

    // The index into layers() of the first layer whose LAYR number is
    // `number`. Throws Error listing the numbers the file has. (A scene's
    // `LoadObjectLayer n` has named LAYR n - 1 in every file seen so far.)
    size_t layerIndex(int number) const;

    // The layer's points and polygons (FACE, PTCH and SUBD polygons; curves,
    // bones and metaballs are left out). Throws Error for a layer without
    // points.
    LwoGeometry geometry(size_t layer) const;

    // The whole file again with `maps` (each with an entry for every point
    // of the layer) in the layer. A map takes the place of the layer's map of
    // the same type and name if it has one (a second one of the type and name
    // is dropped), else it goes after the layer's PNTS (and the BBOX right
    // behind it), the new ones in the order given. Every other chunk is
    // copied byte for byte, with pad bytes and the FORM size made right.
    //
    // The file is handed to `sink` piece by piece, in order, so it needn't
    // sit in memory whole: the kept chunks straight from the file read, the
    // maps in blocks. Throws Error if a map hasn't an entry for every point;
    // nothing reaches the sink then.
    //
    // With `image`: also a CLIP for it (before the first SURF) and, on each
    // surface the layer's polygons use, a colour layer with it on its map,
    // after the surface's other layers; a surface named but without a SURF
    // chunk gets one of its own at the end.
    using Sink = std::function<void(std::string_view bytes)>;
    void writeWithMaps(size_t layer, std::span<const lwo::VertexMap> maps, const Sink& sink,
                       const lwo::ImageLayer* image = nullptr) const;
    // The names of the surfaces the layer's polygons have (PTAG SURF into
    // TAGS), in the order of the tags.
    std::vector<std::string> surfaceNames(size_t layer) const;
    // With the one TXUV map `mapName` of `uvs`, a pair per point.
    void writeWithUVMap(size_t layer, std::span<const std::array<float, 2>> uvs, const Sink& sink,
                        std::string_view mapName = "viewport") const
    {
        const lwo::VertexMap map = lwo::UVMap(uvs, mapName);
        writeWithMaps(layer, {&map, 1}, sink);
    }

private:
    explicit LwoFile(FileBytes bytes) : bytes_(std::move(bytes)) {}
    void parse();
    void readChunks();
    void readLayers();
    Layer layerAt(size_t chunk) const;
    void addPoints(Layer& layer, size_t chunk) const;
    void checkPolygons(const Layer& layer) const;
    std::vector<size_t> mapsNamed(const Layer& layer, std::string_view type, std::string_view name) const;
    // "file: what", and "file: ID at offset N: what" for a chunk's fault.
    [[noreturn]] void fail(const std::string& what) const;
    [[noreturn]] void failAt(const uint8_t* id, size_t offset, const std::string& what) const;
    [[noreturn]] void failInChunk(size_t chunk, const std::string& what) const;
    const uint8_t* data() const { return bytes_.bytes().data(); }

    FileBytes bytes_;
    size_t formEnd_ = 0;  // bytes past this follow the FORM and are kept as they are
    std::vector<Chunk> chunks_;
    std::vector<Layer> layers_;
};

// LWO2 files already read, by the path they were read from, so an object
// isn't read twice (nor a file twice for two of its layers).
using LwoFilesRead = std::map<std::string, std::shared_ptr<const LwoFile>>;

// The file as read (from `read`, else read now and added there) if its
// first bytes say LWO2; null if they don't, when only they were read.
// Throws Error naming the file for one that can't be read or taken apart.
std::shared_ptr<const LwoFile> ReadIfLwo2(const std::filesystem::path& file, LwoFilesRead& read);

}  // namespace viewport_uv

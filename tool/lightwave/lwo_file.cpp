/*
 * Reads an LWO2 object already held in memory and writes altered copies of it. Parse checks the
 * FORM header, records each chunk's id, offset and size in chunks_, groups the chunks into
 * layers_, and checks every polygon's point indices against its layer, throwing an Error on the
 * first fault. The other members work only from chunks_ and layers_ and read straight from the
 * bytes: geometry flattens a layer's points and surface polygons, and surfaceNames finds the
 * surface tags a layer uses. writeWithMaps works out the whole FORM size first and then streams
 * the header, the kept chunks, the new VMAPs and an optional image CLIP and blocks, in file order,
 * to a sink.
 */
#include "lightwave/lwo_file.hpp"

#include "common/error.hpp"
#include "lightwave/lwo_codec.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace viewport_uv {

namespace {

using namespace lwo;

// Marks a layer that has no PNTS yet, but only while readLayers runs; afterwards a layer without
// points has pointsChunk == endChunk, which is the test geometry and writeWithMaps use.
constexpr size_t kNoChunk = static_cast<size_t>(-1);

// "1 point", "2 points".
std::string Count(uint64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Compares an id's four bytes, which have no terminator, with the first four bytes of `tag`.
bool Is(const char (&id)[4], const char* tag) { return std::memcmp(id, tag, 4) == 0; }

// A chunk or FORM id as text, with anything unprintable in hex.
std::string IdText(const uint8_t* id)
{
    // All four bytes must lie in 0x20..0x7E to be shown as text; otherwise the result is "0x" and
    // eight hex digits, so the bytes 00 01 02 03 become "0x00010203".
    bool printable = true;
    for (int i = 0; i < 4; ++i) printable = printable && id[i] >= 0x20 && id[i] < 0x7F;
    if (printable) return std::string(reinterpret_cast<const char*>(id), 4);
    static const char* kHex = "0123456789ABCDEF";
    std::string text = "0x";
    for (int i = 0; i < 4; ++i) {
        text += kHex[id[i] >> 4];
        text += kHex[id[i] & 15];
    }
    return text;
}

// Polygon types that are surfaces: faces, subdivision patches (old and new name).
bool IsSurfacePolygonType(const uint8_t* type)
{
    // geometry and surfaceNames skip POLS chunks of any other type.
    return std::memcmp(type, "FACE", 4) == 0 || std::memcmp(type, "PTCH", 4) == 0 ||
           std::memcmp(type, "SUBD", 4) == 0;
}

// Set by WalkPolygons on failure; `point` is meaningful only when cutShort is false.
struct PolygonFault {
    size_t polygon;
    uint32_t point;  // the index that's out of range, or
    bool cutShort;   // the polygon runs past the chunk
};

// Walks a POLS chunk's polygons (after its type), calling corner(index) for
// each corner and polygon() after each polygon. Stops at the first fault.
template <typename Corner, typename Polygon>
bool WalkPolygons(const uint8_t* p, const uint8_t* end, uint32_t pointCount, PolygonFault& fault, Corner&& corner,
                  Polygon&& polygon)
{
    // Polygons are numbered from 0 within this chunk, and that number goes into the fault.
    size_t count = 0;
    while (p < end) {
        // The comma expression stores the fault and then returns false; a single byte left over
        // counts as cut short.
        if (end - p < 2) return fault = {count, 0, true}, false;
        // Only the flag bits are dropped, so a count of 0 gives a polygon with no corners that
        // still reaches polygon().
        const unsigned corners = U2(p) & kCornerCountMask;
        p += 2;
        for (unsigned k = 0; k < corners; ++k) {
            uint32_t index = 0;
            const size_t taken = ReadVx(p, end, index);
            if (!taken) return fault = {count, 0, true}, false;
            p += taken;
            // The index is checked before corner() is called, so the callbacks only ever see
            // indices below pointCount.
            if (index >= pointCount) return fault = {count, index, false}, false;
            corner(index);
        }
        polygon();
        ++count;
    }
    return true;
}

// The S0 at the start of `data`, or nullopt when it runs past the end.
std::optional<std::string_view> S0At(std::span<const uint8_t> data)
{
    // The view leaves out the terminator, and pad bytes are not looked at here; an empty span
    // gives nullopt.
    const auto* end = static_cast<const uint8_t*>(std::memchr(data.data(), 0, data.size()));
    if (!end) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data.data()), static_cast<size_t>(end - data.data()));
}

// `data` past the S0 at its start and its pad byte (none when it ends there).
std::span<const uint8_t> PastS0(std::span<const uint8_t> data)
{
    // S0Length returns 0 for an unterminated name, which leaves `data` whole. The min handles a
    // pad that would lie past the end: "ab\0" as the last three bytes gives a length of 4, clamped
    // to 3, so the result is empty.
    return data.subspan(std::min(S0Length(data.data(), data.size()), data.size()));
}

// Calls visit(id, data) for each surface subchunk (a two-byte size) in
// `data`; stops where one runs past the end.
template <typename Visit>
void ForSubchunks(std::span<const uint8_t> data, Visit&& visit)
{
    size_t at = 0;
    // Each pass needs a whole six-byte header (an id and a U2 size).
    while (data.size() - at >= kSubchunkHeaderBytes) {
        const uint8_t* head = data.data() + at;
        const size_t size = U2(head + kIdBytes);
        // A subchunk whose size runs past the data ends the walk; neither it nor any subchunk
        // after it is visited.
        if (data.size() - at - kSubchunkHeaderBytes < size) return;
        visit(head, data.subspan(at + kSubchunkHeaderBytes, size));
        // The next header follows the data and, after odd data, its pad byte.
        at += kSubchunkHeaderBytes + size + size % 2;
    }
}

// The SURF chunk's data past its name and its source's name: its
// subchunks. Empty when the names run past the end.
std::span<const uint8_t> SurfaceSubchunks(std::span<const uint8_t> data)
{
    // A SURF chunk holds its surface's name, then the source surface's name (possibly empty), then
    // its subchunks.
    if (!S0At(data)) return {};
    data = PastS0(data);
    if (!S0At(data)) return {};
    return PastS0(data);
}

// An ordinal that sorts after those of the surface's blocks: a new layer
// goes on top of the ones it has.
std::string OrdinalAfterBlocks(std::span<const uint8_t> surfaceData)
{
    std::string last;
    ForSubchunks(SurfaceSubchunks(surfaceData), [&](const uint8_t* id, std::span<const uint8_t> block) {
        if (!IdIs(id, "BLOK")) return;
        // The block's header subchunk (IMAP, PROC, GRAD, SHDR) starts with it.
        if (block.size() < kSubchunkHeaderBytes) return;
        // The header's size is clamped to what the block holds, so an ordinal can still be read
        // when that size claims too much.
        const size_t size = std::min<size_t>(U2(block.data() + kIdBytes), block.size() - kSubchunkHeaderBytes);
        if (const auto ordinal = S0At(block.subspan(kSubchunkHeaderBytes, size)))
            last = std::max(last, std::string(*ordinal));
    });
    // std::string compares chars as unsigned, and any string sorts before itself with a byte
    // added. Appending 0x80 to the greatest ordinal therefore sorts after every block: a greatest
    // ordinal of "\x80" gives "\x80\x80", and a surface with no blocks gives "\x80".
    return last + "\x80";
}

}  // namespace

// Only the header is checked: "FORM" at byte 0 and the form type "LWO2" at byte 8. The size field
// is not read.
bool IsLwo2(std::span<const uint8_t> head)
{
    return head.size() >= kFormHeaderBytes && IdIs(head.data(), "FORM") && IdIs(head.data() + 8, "LWO2");
}

LwoFile LwoFile::Parse(FileBytes bytes)
{
    LwoFile file(std::move(bytes));
    file.parse();
    return file;
}

// Results are cached by path string, so the same path yields the same shared object. A file that
// isn't LWO2 returns nullptr and is not cached, and a parse that throws caches nothing.
std::shared_ptr<const LwoFile> ReadIfLwo2(const std::filesystem::path& path, LwoFilesRead& read)
{
    if (const auto known = read.find(path.string()); known != read.end()) return known->second;
    InputFile file(path, "object file");
    if (!IsLwo2(file.head())) return nullptr;
    auto lwo = std::make_shared<const LwoFile>(LwoFile::Parse(file.read()));
    read.emplace(path.string(), lwo);
    return lwo;
}

// Always throws, and callers depend on that: layerIndex has no return after its fail call.
void LwoFile::fail(const std::string& what) const { throw Error(shown() + ": " + what); }

void LwoFile::failAt(const uint8_t* id, size_t offset, const std::string& what) const
{
    fail(IdText(id) + " at offset " + std::to_string(offset) + ": " + what);
}

void LwoFile::failInChunk(size_t chunk, const std::string& what) const
{
    // Gives the chunk's id and offset, for example "PNTS at offset 12: …".
    failAt(data() + chunks_[chunk].offset, chunks_[chunk].offset, what);
}

void LwoFile::parse()
{
    // The order is required: layers are built from chunks_, and the polygon checks need each
    // layer's pointCount.
    readChunks();
    readLayers();
    for (const Layer& layer : layers_) checkPolygons(layer);
}

void LwoFile::readChunks()
{
    const uint8_t* data = this->data();
    if (bytes_.size() < kFormHeaderBytes || !IdIs(data, "FORM"))
        fail("not a LightWave object (the file doesn't start with an IFF FORM)");
    if (!IdIs(data + 8, "LWO2")) failAt(data, 0, "not an LWO2 object (its FORM type is " + IdText(data + 8) + ")");
    // The FORM's size counts from byte 8, so the FORM ends at 8 plus that size. uint64_t keeps the
    // sum from wrapping, and bytes after the FORM are kept but not parsed.
    const uint64_t formEnd = 8 + uint64_t{U4(data + 4)};
    if (formEnd > bytes_.size())
        failAt(data, 0, "its size (" + Count(formEnd - 8, "byte") + ") runs past the end of the file (" +
                            Count(bytes_.size(), "byte") + "): the file is cut short");
    formEnd_ = static_cast<size_t>(formEnd);

    // Chunks start after the 12-byte header, which includes the form type.
    for (size_t at = kFormHeaderBytes; at < formEnd_;) {
        if (formEnd_ - at < kChunkHeaderBytes)
            fail("chunk header at offset " + std::to_string(at) + ": cut short (" + Count(formEnd_ - at, "byte") +
                 " left in the FORM)");
        Chunk chunk{};
        std::memcpy(chunk.id, data + at, kIdBytes);
        chunk.offset = at;
        chunk.size = U4(data + at + 4);
        // A chunk at offset 12 with size 20 ends at 40. With size 21 it ends at 41 and the next
        // chunk starts at 42. Because the loop tests `at < formEnd_`, a final pad byte that runs
        // past the FORM is simply left out.
        const uint64_t end = uint64_t{at} + kChunkHeaderBytes + chunk.size;
        if (end > formEnd_)
            failAt(data + at, at,
                   "its size of " + Count(chunk.size, "byte") + " runs " + Count(end - formEnd_, "byte") +
                       " past the end of the " + (formEnd_ == bytes_.size() ? "file" : "FORM"));
        chunks_.push_back(chunk);
        // An odd size is followed by a pad byte; a writer may leave out the last one.
        at = static_cast<size_t>(end) + (chunk.size % 2);
    }
}

// Layers: each LAYR and the chunks up to the next. Points before any LAYR
// make a layer of their own.
void LwoFile::readLayers()
{
    // A layer begins at each LAYR, or at a PNTS when no layer exists yet; that implicit layer
    // keeps Layer's default fields.
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const bool layr = Is(chunks_[i].id, "LAYR");
        const bool pnts = Is(chunks_[i].id, "PNTS");
        if (layr || (pnts && layers_.empty())) {
            // Starting a layer ends the previous one at this chunk.
            if (!layers_.empty()) layers_.back().endChunk = i;
            layers_.push_back(layr ? layerAt(i) : Layer{});
            layers_.back().pointsChunk = kNoChunk;
        }
        if (pnts) addPoints(layers_.back(), i);
    }
    if (!layers_.empty()) layers_.back().endChunk = chunks_.size();
    // Layers with no PNTS get pointsChunk = endChunk. With neither LAYR nor PNTS, layers_ stays
    // empty.
    for (Layer& layer : layers_)
        if (layer.pointsChunk == kNoChunk) layer.pointsChunk = layer.endChunk;
}

LwoFile::Layer LwoFile::layerAt(size_t i) const
{
    const Chunk& chunk = chunks_[i];
    const uint8_t* p = data() + chunk.offset + kChunkHeaderBytes;
    // kLayerMinBytes is 18: 16 fixed bytes plus the two that the shortest padded name takes.
    if (chunk.size < kLayerMinBytes) failInChunk(i, "too short for a layer");
    Layer layer;
    layer.firstChunk = i;
    layer.number = U2(p);
    const uint8_t* name = p + kLayerFixedBytes;
    const size_t nameRoom = chunk.size - kLayerFixedBytes;
    const auto* nameEnd = static_cast<const uint8_t*>(std::memchr(name, 0, nameRoom));
    // An unterminated name takes every byte left in the chunk.
    layer.name.assign(reinterpret_cast<const char*>(name), nameEnd ? static_cast<size_t>(nameEnd - name) : nameRoom);
    return layer;
}

void LwoFile::addPoints(Layer& layer, size_t i) const
{
    const Chunk& chunk = chunks_[i];
    // 36 bytes hold three points, while 40 bytes are rejected.
    if (chunk.size % kPointBytes)
        failInChunk(i, "holds " + Count(chunk.size, "byte") + ", not a whole number of points (" +
                           std::to_string(kPointBytes) + " bytes each)");
    if (layer.pointsChunk != kNoChunk)
        failInChunk(i, "a second list of points for layer " + std::to_string(layer.number) +
                           "; only one per layer is supported");
    layer.pointsChunk = i;
    layer.pointCount = chunk.size / kPointBytes;
}

void LwoFile::checkPolygons(const Layer& layer) const
{
    // Every POLS in the layer is checked, whatever its type.
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const Chunk& chunk = chunks_[i];
        if (!Is(chunk.id, "POLS")) continue;
        if (chunk.size < kIdBytes) failInChunk(i, "too short to name its polygon type");
        const uint8_t* p = data() + chunk.offset + kChunkHeaderBytes;
        PolygonFault fault{};
        // The callbacks do nothing: this pass only validates, which is why geometry can ignore
        // faults later.
        if (!WalkPolygons(p + kIdBytes, p + chunk.size, static_cast<uint32_t>(layer.pointCount), fault,
                          [](uint32_t) {}, [] {})) {
            // failInChunk throws, so the second message is reached only for an index out of range.
            if (fault.cutShort) failInChunk(i, "cut short in polygon " + std::to_string(fault.polygon));
            failInChunk(i, "polygon " + std::to_string(fault.polygon) + " names point " +
                               std::to_string(fault.point) + ", but layer " + std::to_string(layer.number) +
                               " has " + Count(layer.pointCount, "point"));
        }
    }
}

// Returns the position in layers_ of the layer with this LAYR number. On a miss the message lists
// the numbers that do exist, for example "no layer 3 (the object has layers 1, 2)".
size_t LwoFile::layerIndex(int number) const
{
    for (size_t i = 0; i < layers_.size(); ++i)
        if (layers_[i].number == number) return i;
    std::string there;
    for (const Layer& layer : layers_) there += (there.empty() ? "" : ", ") + std::to_string(layer.number);
    fail("no layer " + std::to_string(number) + " (the object has " +
         (there.empty() ? std::string("no layers") : "layers " + there) + ")");
}

LwoGeometry LwoFile::geometry(size_t layerIndex) const
{
    const Layer& layer = layers_.at(layerIndex);
    // checkPolygons has already run through every POLS, so WalkPolygons cannot fail here and
    // `fault` goes unread.
    if (layer.pointsChunk == layer.endChunk) fail("layer " + std::to_string(layer.number) + " has no points");

    LwoGeometry g;
    const uint8_t* p = data() + chunks_[layer.pointsChunk].offset + kChunkHeaderBytes;
    // Three big-endian floats per point, read in file order.
    g.positions.resize(layer.pointCount * 3);
    for (float& v : g.positions) {
        v = F4(p);
        p += 4;
    }

    // polygonStart holds a leading 0 and then each polygon's end, so polygon k uses
    // corners[polygonStart[k] .. polygonStart[k+1]). A triangle followed by a quad gives {0, 3,
    // 7}.
    g.polygonStart.push_back(0);
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const Chunk& chunk = chunks_[i];
        if (!Is(chunk.id, "POLS")) continue;
        const uint8_t* pols = data() + chunk.offset + kChunkHeaderBytes;
        if (!IsSurfacePolygonType(pols)) continue;
        // At least two bytes per corner and per count: room enough up front.
        g.corners.reserve(g.corners.size() + chunk.size / 2);
        PolygonFault fault{};
        WalkPolygons(
            pols + kIdBytes, pols + chunk.size, static_cast<uint32_t>(layer.pointCount), fault,
            [&](uint32_t index) { g.corners.push_back(index); },
            [&] { g.polygonStart.push_back(static_cast<uint32_t>(g.corners.size())); });
    }
    g.corners.shrink_to_fit();
    return g;
}

// The layer's maps of `type` named `name`: the first is replaced, any other dropped.
std::vector<size_t> LwoFile::mapsNamed(const Layer& layer, std::string_view type, std::string_view name) const
{
    std::vector<size_t> found;
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const Chunk& chunk = chunks_[i];
        // Chunks too short to hold a type and dimension are skipped.
        if (!Is(chunk.id, "VMAP") || chunk.size < kVmapFixedBytes) continue;
        const uint8_t* p = data() + chunk.offset + kChunkHeaderBytes;
        if (!IdIs(p, type)) continue;
        const uint8_t* mapName = p + kVmapFixedBytes;
        const size_t nameLength = S0Length(mapName, chunk.size - kVmapFixedBytes);
        // The name must be terminated within the chunk before it is compared as a C string;
        // matches are returned in file order.
        if (nameLength && std::string_view(reinterpret_cast<const char*>(mapName)) == name) found.push_back(i);
    }
    return found;
}

std::vector<std::string> LwoFile::surfaceNames(size_t layerIndex) const
{
    std::vector<std::string> tags;
    // The tags of every TAGS chunk in the file form one list, and PTAG tag numbers index into it.
    for (size_t i = 0; i < chunks_.size(); ++i) {
        if (!Is(chunks_[i].id, "TAGS")) continue;
        std::span<const uint8_t> rest = chunkData(i);
        while (const auto tag = S0At(rest)) {
            tags.emplace_back(*tag);
            rest = PastS0(rest);
        }
    }
    const Layer& layer = layers_.at(layerIndex);
    std::vector<bool> used(tags.size(), false);
    // A PTAG applies to the last POLS before it in the layer, so a PTAG after a POLS of another
    // type is ignored.
    bool surfacePolygons = false;  // the POLS the PTAG follows holds them
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const std::span<const uint8_t> data = chunkData(i);
        if (Is(chunks_[i].id, "POLS")) surfacePolygons = data.size() >= kIdBytes && IsSurfacePolygonType(data.data());
        if (!Is(chunks_[i].id, "PTAG") || !surfacePolygons || data.size() < kIdBytes || !IdIs(data.data(), "SURF"))
            continue;
        const uint8_t* p = data.data() + kIdBytes;
        const uint8_t* end = data.data() + data.size();
        uint32_t polygon = 0;
        // Each SURF entry is a VX polygon index followed by a U2 tag number. Tag numbers past the
        // list are ignored, and the walk ends at the first entry that doesn't fit.
        while (size_t taken = ReadVx(p, end, polygon)) {
            p += taken;
            if (end - p < 2) break;
            if (const uint16_t tag = U2(p); tag < used.size()) used[tag] = true;
            p += 2;
        }
    }
    std::vector<std::string> names;
    // Names come out in TAGS order with duplicates removed.
    for (size_t t = 0; t < tags.size(); ++t)
        if (used[t] && std::find(names.begin(), names.end(), tags[t]) == names.end()) names.push_back(tags[t]);
    return names;
}

// Each map must give exactly one entry per point of the layer, with `dimension` values each.
void LwoFile::writeWithMaps(size_t layerIndex, std::span<const VertexMap> maps, const Sink& sink,
                            const ImageLayer* image) const
{
    const Layer& layer = layers_.at(layerIndex);
    if (layer.pointsChunk == layer.endChunk) fail("layer " + std::to_string(layer.number) + " has no points");
    for (const VertexMap& map : maps)
        if (map.count() != layer.pointCount || map.values.size() != map.count() * map.dimension)
            fail(Count(map.count(), map.type == "TXUV" ? "UV" : "value") +
                 " given for the " + Count(layer.pointCount, "point") + " of layer " + std::to_string(layer.number));

    // Where each map goes: before the chunk it replaces, or after the points.
    size_t afterPoints = layer.pointsChunk + 1;
    if (afterPoints < layer.endChunk && Is(chunks_[afterPoints].id, "BBOX")) ++afterPoints;
    std::vector<size_t> mapAt(maps.size(), afterPoints);
    std::vector<bool> dropped(chunks_.size(), false);
    // The FORM size counts the four-byte form type but not the eight-byte FORM header itself.
    uint64_t formSize = kIdBytes;
    for (size_t m = 0; m < maps.size(); ++m) {
        const std::vector<size_t> same = mapsNamed(layer, maps[m].type, maps[m].name);
        if (!same.empty()) mapAt[m] = same.front();
        // Every existing map with the same type and name is dropped, and the new map is written
        // where the first of them stood.
        for (size_t i : same) dropped[i] = true;
        const uint64_t mapSize = VmapBytes(maps[m]);
        if (mapSize > std::numeric_limits<uint32_t>::max())
            fail("the map \"" + std::string(maps[m].name) + "\" of " + Count(layer.pointCount, "point") +
                 " is too large for a chunk");
        // A VMAP chunk is always even, so no pad byte is added.
        formSize += kChunkHeaderBytes + mapSize;
    }
    for (size_t i = 0; i < chunks_.size(); ++i)
        if (!dropped[i]) formSize += kChunkHeaderBytes + uint64_t{chunks_[i].size} + chunks_[i].size % 2;

    // The image layer: a CLIP numbered after the file's own, before the
    // first SURF; a block at the end of each surface's SURF.
    std::vector<uint8_t> clip;
    size_t clipAt = chunks_.size();
    std::map<size_t, std::vector<uint8_t>> blocks;  // by SURF chunk
    std::vector<std::vector<uint8_t>> newSurfaces;
    if (image) {
        // The new clip is numbered one above the highest CLIP number, so a highest number of 3
        // gives 4.
        uint32_t lastClip = 0;
        for (size_t i = 0; i < chunks_.size(); ++i) {
            if (Is(chunks_[i].id, "CLIP") && chunks_[i].size >= 4) lastClip = std::max(lastClip, U4(chunkData(i).data()));
            // The CLIP goes before the first SURF; with no SURF, clipAt stays at chunks_.size()
            // and the CLIP is written after every chunk.
            if (Is(chunks_[i].id, "SURF") && clipAt == chunks_.size()) clipAt = i;
        }
        // IMAG names the clip as a VX index, which holds at most 24 bits.
        if (lastClip >= kLongIndexMask) fail("no room for another CLIP: the file's clip numbers run to the end");
        const uint32_t clipIndex = lastClip + 1;
        clip = ClipChunk(clipIndex, image->image);
        formSize += clip.size();
        for (const std::string& surface : surfaceNames(layerIndex)) {
            bool found = false;
            for (size_t i = 0; i < chunks_.size(); ++i) {
                if (!Is(chunks_[i].id, "SURF") || S0At(chunkData(i)) != std::string_view(surface)) continue;
                found = true;
                std::vector<uint8_t> block;
                // The original pad byte now sits inside the chunk, so the BLOK subchunk starts at
                // an even offset.
                if (chunks_[i].size % 2) block.push_back(0);  // the data's own pad, inside the chunk now
                const auto made = ImageBlock(clipIndex, image->uvMap, OrdinalAfterBlocks(chunkData(i)));
                block.insert(block.end(), made.begin(), made.end());
                if (uint64_t{chunks_[i].size} + block.size() > std::numeric_limits<uint32_t>::max())
                    fail("the surface \"" + surface + "\" is too large for another layer");
                // The original pad was already counted, so only the rest of the block is added. A
                // 31-byte SURF already counted 8 + 31 + 1, and a block of 1 + N bytes adds N.
                formSize += block.size() - chunks_[i].size % 2;
                blocks[i] = std::move(block);
                break;
            }
            // A surface that is used but has no SURF chunk gets a new SURF holding its name, an
            // empty source name and the image block alone.
            if (found) continue;
            Writer w;
            const size_t c = w.open("SURF");
            w.s0(surface);
            w.s0("");
            const auto made = ImageBlock(clipIndex, image->uvMap, "\x80");
            w.bytes.insert(w.bytes.end(), made.begin(), made.end());
            w.close(c);
            formSize += w.bytes.size();
            newSurfaces.push_back(std::move(w.bytes));
        }
    }
    // The FORM's size field has only 32 bits.
    if (formSize > std::numeric_limits<uint32_t>::max())
        fail("the object with its maps is too large for an LWO file (over 4 GiB)");

    const auto bytes = [](const void* at, size_t size) { return std::string_view(static_cast<const char*>(at), size); };
    uint8_t head[kFormHeaderBytes] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'L', 'W', 'O', '2'};
    PutU4(head + 4, static_cast<uint32_t>(formSize));
    sink(bytes(head, sizeof head));
    // The loop runs one step past the last chunk, so maps and a CLIP placed at the end are still
    // written. At each position the maps come first, then the CLIP, then the chunk itself.
    for (size_t i = 0; i <= chunks_.size(); ++i) {
        for (size_t m = 0; m < maps.size(); ++m)
            if (mapAt[m] == i) StreamVmap(maps[m], [&](const uint8_t* at, size_t size) { sink(bytes(at, size)); });
        if (i == clipAt && !clip.empty()) sink(bytes(clip.data(), clip.size()));
        if (i == chunks_.size()) break;
        if (dropped[i]) continue;
        const Chunk& chunk = chunks_[i];
        if (const auto block = blocks.find(i); block != blocks.end()) {
            uint8_t chunkHead[kChunkHeaderBytes];
            std::memcpy(chunkHead, data() + chunk.offset, kIdBytes);
            // The pad byte and the BLOK subchunk make the new size even, so nothing follows the
            // data.
            PutU4(chunkHead + kIdBytes, static_cast<uint32_t>(chunk.size + block->second.size()));
            sink(bytes(chunkHead, sizeof chunkHead));
            sink(bytes(data() + chunk.offset + kChunkHeaderBytes, chunk.size));
            sink(bytes(block->second.data(), block->second.size()));
            continue;
        }
        sink(bytes(data() + chunk.offset, kChunkHeaderBytes + size_t{chunk.size}));
        // The pad is written even when the source left out its final one, matching what formSize
        // counted.
        if (chunk.size % 2) sink(std::string_view("\0", 1));
    }
    for (const auto& surface : newSurfaces) sink(bytes(surface.data(), surface.size()));
    // Whatever follows the FORM stays where it was.
    if (formEnd_ < bytes_.size()) sink(bytes(data() + formEnd_, bytes_.size() - formEnd_));
}

}  // namespace viewport_uv

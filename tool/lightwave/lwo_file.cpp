#include "lightwave/lwo_file.hpp"

#include "common/error.hpp"
#include "common/input_file.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <limits>

namespace viewport_uv {

namespace {

constexpr size_t kNoChunk = static_cast<size_t>(-1);

// IFF numbers are big-endian.
uint16_t U2(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t U4(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// "1 point", "2 points".
std::string Count(uint64_t n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

bool Is(const char (&id)[4], const char* tag) { return std::memcmp(id, tag, 4) == 0; }

// A chunk or FORM id as text, with anything unprintable in hex.
std::string IdText(const uint8_t* id)
{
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
    return std::memcmp(type, "FACE", 4) == 0 || std::memcmp(type, "PTCH", 4) == 0 ||
           std::memcmp(type, "SUBD", 4) == 0;
}

// A null-terminated string padded to an even length, at most `room` bytes;
// its length in the file, or 0 if it isn't terminated within them.
size_t S0Length(const uint8_t* p, size_t room)
{
    const auto* end = static_cast<const uint8_t*>(std::memchr(p, 0, room));
    if (!end) return 0;
    const size_t length = static_cast<size_t>(end - p) + 1;
    return length + (length % 2);
}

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
    size_t count = 0;
    while (p < end) {
        if (end - p < 2) return fault = {count, 0, true}, false;
        // The low ten bits count the corners, the high six are flags.
        const unsigned corners = U2(p) & 0x03FFu;
        p += 2;
        for (unsigned k = 0; k < corners; ++k) {
            uint32_t index;
            // A point index takes two bytes, or four with 0xFF first when it
            // is 0xFF00 or more.
            if (p < end && *p == 0xFF) {
                if (end - p < 4) return fault = {count, 0, true}, false;
                index = U4(p) & 0x00FFFFFFu;
                p += 4;
            } else {
                if (end - p < 2) return fault = {count, 0, true}, false;
                index = U2(p);
                p += 2;
            }
            if (index >= pointCount) return fault = {count, index, false}, false;
            corner(index);
        }
        polygon();
        ++count;
    }
    return true;
}

}  // namespace

bool IsLwo2(std::span<const uint8_t> head)
{
    return head.size() >= 12 && std::memcmp(head.data(), "FORM", 4) == 0 &&
           std::memcmp(head.data() + 8, "LWO2", 4) == 0;
}

bool IsLwo2File(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    uint8_t head[12];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    return IsLwo2(head);
}

LwoFile LwoFile::Read(const std::filesystem::path& file)
{
    const std::string shown = file.string();
    std::ifstream in = OpenInput(file, "object file");
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) throw Error(shown + ": the object file can't be read");
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        throw Error(shown + ": the object file can't be read");
    return Parse(std::move(bytes), shown);
}

LwoFile LwoFile::Parse(std::vector<uint8_t> bytes, std::string shown)
{
    LwoFile file;
    file.shown_ = std::move(shown);
    file.bytes_ = std::move(bytes);
    file.parse();
    return file;
}

void LwoFile::fail(const std::string& what) const { throw Error(shown_ + ": " + what); }

std::string LwoFile::chunkName(size_t chunk) const
{
    return IdText(bytes_.data() + chunks_[chunk].offset) + " chunk at byte " + std::to_string(chunks_[chunk].offset);
}

void LwoFile::parse()
{
    const uint8_t* data = bytes_.data();
    if (bytes_.size() < 12 || std::memcmp(data, "FORM", 4) != 0)
        fail("not a LightWave object (the file doesn't start with an IFF FORM)");
    if (std::memcmp(data + 8, "LWO2", 4) != 0)
        fail("not an LWO2 object (its FORM type is " + IdText(data + 8) + ")");
    const uint64_t formEnd = 8 + uint64_t{U4(data + 4)};
    if (formEnd > bytes_.size())
        fail("the FORM's size (" + Count(formEnd - 8, "byte") + ") runs past the end of the file (" +
             Count(bytes_.size(), "byte") + "): the file is cut short");
    formEnd_ = static_cast<size_t>(formEnd);

    for (size_t at = 12; at < formEnd_;) {
        if (formEnd_ - at < 8)
            fail("a chunk header at byte " + std::to_string(at) + " is cut short (" + Count(formEnd_ - at, "byte") +
                 " left in the FORM)");
        Chunk chunk{};
        std::memcpy(chunk.id, data + at, 4);
        chunk.offset = at;
        chunk.size = U4(data + at + 4);
        const uint64_t end = uint64_t{at} + 8 + chunk.size;
        if (end > formEnd_)
            fail("the " + IdText(data + at) + " chunk at byte " + std::to_string(at) + " has a size of " +
                 Count(chunk.size, "byte") + ", which runs " + Count(end - formEnd_, "byte") +
                 " past the end of the " + (formEnd_ == bytes_.size() ? "file" : "FORM"));
        chunks_.push_back(chunk);
        // An odd size is followed by a pad byte; a writer may leave out the last one.
        at = static_cast<size_t>(end) + (chunk.size % 2);
    }

    // Layers: each LAYR and the chunks up to the next. Points before any
    // LAYR make a layer of their own.
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const Chunk& chunk = chunks_[i];
        const bool layr = Is(chunk.id, "LAYR");
        const bool pnts = Is(chunk.id, "PNTS");
        if (layr || (pnts && layers_.empty())) {
            if (!layers_.empty()) layers_.back().endChunk = i;
            Layer layer;
            layer.firstChunk = layr ? i : 0;
            layer.pointsChunk = kNoChunk;
            if (layr) {
                const uint8_t* p = data + chunk.offset + 8;
                if (chunk.size < 18) fail("the " + chunkName(i) + " is too short for a layer");
                layer.number = U2(p);
                const size_t nameRoom = chunk.size - 16;
                const auto* nameEnd = static_cast<const uint8_t*>(std::memchr(p + 16, 0, nameRoom));
                layer.name.assign(reinterpret_cast<const char*>(p + 16),
                                  nameEnd ? static_cast<size_t>(nameEnd - (p + 16)) : nameRoom);
            }
            layers_.push_back(std::move(layer));
        }
        if (pnts) {
            Layer& layer = layers_.back();
            if (chunk.size % 12)
                fail("the " + chunkName(i) + " holds " + Count(chunk.size, "byte") +
                     ", not a whole number of points (12 bytes each)");
            if (layer.pointsChunk != kNoChunk)
                fail("layer " + std::to_string(layer.number) + " has a second PNTS chunk (at byte " +
                     std::to_string(chunk.offset) + "); only one list of points per layer is supported");
            layer.pointsChunk = i;
            layer.pointCount = chunk.size / 12;
        }
    }
    if (!layers_.empty()) layers_.back().endChunk = chunks_.size();
    for (Layer& layer : layers_)
        if (layer.pointsChunk == kNoChunk) layer.pointsChunk = layer.endChunk;
    for (const Layer& layer : layers_) checkPolygons(layer);
}

void LwoFile::checkPolygons(const Layer& layer) const
{
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const Chunk& chunk = chunks_[i];
        if (!Is(chunk.id, "POLS")) continue;
        if (chunk.size < 4) fail("the " + chunkName(i) + " is too short to name its polygon type");
        const uint8_t* p = bytes_.data() + chunk.offset + 8;
        PolygonFault fault{};
        if (!WalkPolygons(p + 4, p + chunk.size, static_cast<uint32_t>(layer.pointCount), fault, [](uint32_t) {},
                          [] {})) {
            if (fault.cutShort)
                fail("the " + chunkName(i) + " is cut short in polygon " + std::to_string(fault.polygon));
            fail("the " + chunkName(i) + ": polygon " + std::to_string(fault.polygon) + " names point " +
                 std::to_string(fault.point) + ", but layer " + std::to_string(layer.number) + " has " +
                 Count(layer.pointCount, "point"));
        }
    }
}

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
    if (layer.pointsChunk == layer.endChunk) fail("layer " + std::to_string(layer.number) + " has no points");

    LwoGeometry g;
    const uint8_t* p = bytes_.data() + chunks_[layer.pointsChunk].offset + 8;
    g.positions.resize(layer.pointCount * 3);
    for (float& v : g.positions) {
        v = std::bit_cast<float>(U4(p));
        p += 4;
    }

    g.polygonStart.push_back(0);
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const Chunk& chunk = chunks_[i];
        if (!Is(chunk.id, "POLS")) continue;
        const uint8_t* data = bytes_.data() + chunk.offset + 8;
        if (!IsSurfacePolygonType(data)) continue;
        // At least two bytes per corner and per count: room enough up front.
        g.corners.reserve(g.corners.size() + chunk.size / 2);
        PolygonFault fault{};
        WalkPolygons(
            data + 4, data + chunk.size, static_cast<uint32_t>(layer.pointCount), fault,
            [&](uint32_t index) { g.corners.push_back(index); },
            [&] { g.polygonStart.push_back(static_cast<uint32_t>(g.corners.size())); });
    }
    g.corners.shrink_to_fit();
    return g;
}

namespace {

std::vector<uint8_t> Collect(const std::function<void(const LwoFile::Sink&)>& write)
{
    std::vector<uint8_t> out;
    write([&](std::string_view bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); });
    return out;
}

}  // namespace

std::vector<uint8_t> LwoFile::withUVMap(size_t layer, std::span<const float> uvs, std::string_view mapName) const
{
    if (uvs.size() % 2) throw Error(shown_ + ": UVs come in pairs; " + Count(uvs.size(), "value") + " given");
    const auto uv = [&](size_t i) { return std::array<float, 2>{uvs[2 * i], uvs[2 * i + 1]}; };
    return Collect([&](const Sink& sink) { writeMap(layer, uvs.size() / 2, uv, mapName, sink); });
}

std::vector<uint8_t> LwoFile::withUVMap(size_t layer, std::span<const std::array<float, 2>> uvs,
                                        std::string_view mapName) const
{
    return Collect([&](const Sink& sink) { writeWithUVMap(layer, uvs, sink, mapName); });
}

void LwoFile::writeWithUVMap(size_t layer, std::span<const std::array<float, 2>> uvs, const Sink& sink,
                             std::string_view mapName) const
{
    writeMap(layer, uvs.size(), [&](size_t i) { return uvs[i]; }, mapName, sink);
}

template <typename UV>
void LwoFile::writeMap(size_t layerIndex, size_t pairs, const UV& uv, std::string_view mapName, const Sink& sink) const
{
    const Layer& layer = layers_.at(layerIndex);
    if (layer.pointsChunk == layer.endChunk) fail("layer " + std::to_string(layer.number) + " has no points");
    if (pairs != layer.pointCount)
        throw Error(shown_ + ": " + Count(pairs, "UV") + " given for the " + Count(layer.pointCount, "point") +
                    " of layer " + std::to_string(layer.number));

    // The layer's TXUV maps of this name: the first is replaced, any other dropped.
    std::vector<size_t> sameName;
    for (size_t i = layer.firstChunk; i < layer.endChunk; ++i) {
        const Chunk& chunk = chunks_[i];
        if (!Is(chunk.id, "VMAP") || chunk.size < 6) continue;
        const uint8_t* p = bytes_.data() + chunk.offset + 8;
        if (std::memcmp(p, "TXUV", 4) != 0) continue;
        const size_t nameLength = S0Length(p + 6, chunk.size - 6);
        if (nameLength && std::string_view(reinterpret_cast<const char*>(p + 6)) == mapName) sameName.push_back(i);
    }
    const auto dropped = [&](size_t i) { return std::find(sameName.begin(), sameName.end(), i) != sameName.end(); };
    size_t mapAt;  // the chunk the new map goes before (or replaces)
    if (!sameName.empty()) {
        mapAt = sameName.front();
    } else {
        mapAt = layer.pointsChunk + 1;
        if (mapAt < layer.endChunk && Is(chunks_[mapAt].id, "BBOX")) ++mapAt;
    }

    // The new chunk: type, dimension, name, then each point's index and pair.
    const size_t count = layer.pointCount;
    const size_t nameBytes = mapName.size() + 1 + (mapName.size() + 1) % 2;
    const size_t longIndices = count > 0xFF00 ? count - 0xFF00 : 0;
    // Always even: no pad byte.
    const uint64_t mapSize = 6 + nameBytes + 10 * uint64_t{count} + 2 * uint64_t{longIndices};
    if (mapSize > std::numeric_limits<uint32_t>::max())
        throw Error(shown_ + ": the UV map of " + Count(count, "point") + " is too large for a chunk");

    uint64_t formSize = 4 + 8 + mapSize;
    for (size_t i = 0; i < chunks_.size(); ++i)
        if (!dropped(i)) formSize += 8 + uint64_t{chunks_[i].size} + chunks_[i].size % 2;
    if (formSize > std::numeric_limits<uint32_t>::max())
        throw Error(shown_ + ": the object with its UV map is too large for an LWO file (over 4 GiB)");

    const auto bytes = [](const void* data, size_t size) {
        return std::string_view(static_cast<const char*>(data), size);
    };
    const auto be4 = [](uint8_t* to, uint32_t v) {
        to[0] = static_cast<uint8_t>(v >> 24);
        to[1] = static_cast<uint8_t>(v >> 16);
        to[2] = static_cast<uint8_t>(v >> 8);
        to[3] = static_cast<uint8_t>(v);
        return to + 4;
    };

    uint8_t head[12] = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'L', 'W', 'O', '2'};
    be4(head + 4, static_cast<uint32_t>(formSize));
    sink(bytes(head, sizeof head));
    for (size_t i = 0; i <= chunks_.size(); ++i) {
        if (i == mapAt) {
            std::vector<uint8_t> block;
            block.insert(block.end(), {'V', 'M', 'A', 'P', 0, 0, 0, 0, 'T', 'X', 'U', 'V', 0, 2});
            be4(block.data() + 4, static_cast<uint32_t>(mapSize));
            block.insert(block.end(), mapName.begin(), mapName.end());
            block.resize(block.size() + nameBytes - mapName.size(), 0);  // terminator and pad
            sink(bytes(block.data(), block.size()));
            // The values in blocks of 64k points, at most 12 bytes each.
            constexpr size_t kBlock = size_t{1} << 16;
            block.resize(12 * kBlock);
            for (size_t first = 0; first < count; first += kBlock) {
                uint8_t* at = block.data();
                for (size_t p = first; p < std::min(count, first + kBlock); ++p) {
                    if (p < 0xFF00) {
                        *at++ = static_cast<uint8_t>(p >> 8);
                        *at++ = static_cast<uint8_t>(p);
                    } else {
                        at = be4(at, static_cast<uint32_t>(p) | 0xFF000000u);
                    }
                    const std::array<float, 2> value = uv(p);
                    at = be4(at, std::bit_cast<uint32_t>(value[0]));
                    at = be4(at, std::bit_cast<uint32_t>(value[1]));
                }
                sink(bytes(block.data(), static_cast<size_t>(at - block.data())));
            }
        }
        if (i == chunks_.size()) break;
        if (dropped(i)) continue;
        const Chunk& chunk = chunks_[i];
        sink(bytes(bytes_.data() + chunk.offset, 8 + size_t{chunk.size}));
        if (chunk.size % 2) sink(std::string_view("\0", 1));
    }
    // Whatever follows the FORM stays where it was.
    if (formEnd_ < bytes_.size()) sink(bytes(bytes_.data() + formEnd_, bytes_.size() - formEnd_));
}

}  // namespace viewport_uv

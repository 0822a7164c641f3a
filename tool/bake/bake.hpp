// Paintings baked into the object's own UV texture.
//
// Each texel's centre (x + 1/2, y + 1/2 of the picture, top row first, so
// uv = ((x + 1/2) / W, 1 - (y + 1/2) / H)) is found on the triangles of the
// object's polygons (fans, as every output draws them) laid out by the UV
// map, and taken to the surface point it lies on. Each painting's camera
// counts that point only where it sees it: in front of the eye, inside the
// render frame, on the polygon's front side, and not hidden, by the same
// exact ray test as the "viewport_seen" map (visibility.hpp). The painting
// is sampled where the point lands in the camera's render frame, bilinearly
// between pixel centres (pixel i covers [i, i + 1)), as the "viewport" map
// would sample it.
//
// A painting's weight at the texel is the facing cosine (polygon normal
// against the way to the eye) to a power, times the painting's alpha there.
// The texel takes the weighted mean of every painting that sees it, summed
// in integers so that the order the paintings come in cannot change a bit;
// its alpha is the largest weight. Texels that several polygons cover take
// the polygon whose best weight is largest (the first in file order on a
// tie). Padding then carries colour and alpha a few texels past each
// island's border, never over a texel inside one.
#pragma once

#include "common/mesh.hpp"
#include "common/uninitialized.hpp"
#include "pictures/painting.hpp"
#include "pictures/raster.hpp"
#include "scene/scene_views.hpp"
#include "visibility/visibility.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace viewport_uv {

// One painting and the view it was painted over; `occlusion` decides
// hiding for that view and has the baked mesh as its first occluder.
// `world` is where the mesh's points were when it was painted (a frame of
// an animation where the object moves); empty: the bake's own `world`.
struct BakeView {
    const ViewProjection* projection = nullptr;
    PaintingPixels painting;
    const OcclusionIndex* occlusion = nullptr;
    std::span<const std::array<float, 3>> world;
};

struct BakeSettings {
    int width = 1024, height = 1024;
    double facingPower = 1.0;  // weight = cosine ^ facingPower x painting alpha
    bool bestOnly = false;     // the best-weighted painting alone instead of the mean
    int padding = 4;           // texels carried past each island's border
    unsigned threads = 0;      // 0: as many as the machine has
    // Bits a channel the texture is kept in: 16, or 8 when it will be written
    // in 8 bits and laid over nothing (each channel then the 8-bit sample
    // BakedPng would make of its 16-bit value, half the memory).
    int bits = 16;
};

struct BakeResult {
    // What each texel came from, for the check picture.
    static constexpr uint8_t kOutside = 0;  // no polygon covers it
    static constexpr uint8_t kUnseen = 1;   // covered, seen by no painting
    static constexpr uint8_t kPadding = 2;  // outside, given colour by the padding
    static constexpr uint8_t kFirstPainting = 3;  // 3 + i: painting i weighs most there
    int width = 0, height = 0;
    int bits = 16;                        // 16: in rgba; 8: in rgba8
    UninitializedVector<uint16_t> rgba;   // 16 bits a channel, not premultiplied, top row first
    UninitializedVector<uint8_t> rgba8;   // the same in 8 bits
    UninitializedVector<uint8_t> source;  // per texel, as above
    size_t covered = 0;     // texels inside the islands
    size_t seen = 0;        // ... that some painting sees
    size_t overlapped = 0;  // ... covered by more than one polygon
};

// `uvs` has a pair per corner of `mesh`; polygons with a corner outside the
// map (NaN) are left out. `world` is the mesh's points in world coordinates;
// a view's own `world` must have as many points.
BakeResult Bake(const Mesh& mesh, std::span<const std::array<float, 3>> world, const CornerUVMap& uvs,
                std::span<const BakeView> views, const BakeSettings& settings);

// Channel k (r, g, b, a) of texel i, from 0 to 1.
inline float BakedChannel(const BakeResult& result, size_t i, int k)
{
    return result.bits == 8 ? result.rgba8[4 * i + static_cast<size_t>(k)] / 255.0f
                            : result.rgba[4 * i + static_cast<size_t>(k)] / 65535.0f;
}

// The texture as an image (each channel rounded to the image's float).
Image BakedImage(const BakeResult& result);

// The bake laid over the object's texture of the same size: the painting
// where seen, the texture where not, blended by the bake's alpha.
Image LayOver(const Image& baked, const Image& texture);

// The texture as a PNG file, 8 or 16 bits a channel, laid over `under`
// (the same size) when given: the same samples as PngBytes (or PngBytes16)
// of BakedImage, or of LayOver, without the float picture in between, and
// deflated as runs in halves side by side (EncodePngRowsInHalves). A texture kept in
// 8 bits gives its bytes as they are to an 8-bit PNG laid over nothing.
std::vector<uint8_t> BakedPng(const BakeResult& result, const Image* under, bool sixteenBit);
// The UV layout tinted by the painting each texel came from; texels no
// painting sees are hatched, and padding shows faintly. At most 1024 pixels
// a side: a larger bake is shown by every second (fourth, ...) texel.
Image BakeCheckImage(const BakeResult& result);
// Its PNG, made a row at a time as it is encoded: the same pixels as
// PngBytes of BakeCheckImage, without the float picture, deflated in halves
// side by side (EncodePngRowsInHalves) rather than by libpng's slower
// filter search.
std::vector<uint8_t> BakeCheckPng(const BakeResult& result);

}  // namespace viewport_uv

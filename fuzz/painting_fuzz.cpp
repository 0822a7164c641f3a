// Any bytes as a painting (PNG through libpng, JPEG through libjpeg-turbo, by
// the tool's own reading code). A damaged picture must end in Error, never in
// a crash; one that decodes must have the size it says, within the limit,
// and keep its bytes as they came.
#include "common/error.hpp"
#include "pictures/painting.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Well below the tool's own limit, so a header that asks for the most a
// painting may have decodes in a millisecond rather than seconds under ASan;
// the refusal above the limit is the same code.
constexpr size_t kFuzzMaxPixels = size_t{1} << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    viewport_uv::Painting painting;
    try {
        painting = viewport_uv::DecodePainting(bytes, "fuzz.png", kFuzzMaxPixels);
    } catch (const viewport_uv::Error&) {
        return 0;
    }
    const auto pixels = static_cast<size_t>(painting.image().width()) * static_cast<size_t>(painting.image().height());
    if (painting.image().width() < 1 || painting.image().height() < 1 || pixels > kFuzzMaxPixels ||
        painting.bytes != bytes || (painting.mimeType != "image/png" && painting.mimeType != "image/jpeg")) {
        std::fprintf(stderr, "painting_fuzz: decoded %d x %d (%s), bytes %s\n", painting.image().width(),
                     painting.image().height(), painting.mimeType.c_str(), painting.bytes == bytes ? "kept" : "changed");
        std::abort();
    }
    // Sampling reaches every corner and the clamped edges.
    for (const double u : {-1.0, 0.0, 0.5, 1.0, 2.0})
        for (const double v : {-1.0, 0.0, 0.5, 1.0, 2.0}) (void)viewport_uv::SamplePainting(painting.pixels(), u, v);
    return 0;
}

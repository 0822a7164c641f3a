// Reads Wavefront OBJ files ourselves: one read of the file, one scan over
// its bytes, numbers with fast_float. Points come in the file's `v` order,
// every one of them (used by a face or not); faces may name points by
// 1-based or negative (counting back) indices, in any of the forms v, v/vt,
// v//vn and v/vt/vn. The text is kept: the OBJ output is that text with the
// map written in (obj_writer.hpp).
//
// Onto Layout's axes: OBJ is right-handed with counter-clockwise fronts, so
// z is negated and each polygon's corners are reversed. `l` lines become one
// two-point polygon per segment, `p` lines one one-point polygon per point.
#pragma once

#include "common/mesh.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace viewport_uv {

// A file's bytes with a '\n' after the last one, so scanners stop at line
// ends without a bounds check.
class SourceText {
public:
    using Progress = std::function<void(uint64_t done, uint64_t total)>;
    // Throws Error naming the file when it can't be read.
    static SourceText Read(const std::filesystem::path& file, const Progress& progress = {});
    static SourceText FromString(std::string_view text);

    std::string_view text() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
};

// Throws Error "FILE:LINE: what" for malformed input, and for a file
// without points. `shown` names the file in errors.
Mesh ParseObj(const SourceText& source, const std::string& shown, const SourceText::Progress& progress = {});

}  // namespace viewport_uv

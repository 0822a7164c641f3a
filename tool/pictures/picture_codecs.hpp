// PNG and JPEG through libpng and libjpeg-turbo. Both libraries report
// errors by longjmp; that stays inside picture_codecs.cpp, in C-style
// procedures where no C++ object lives, and comes out of here as a status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace viewport_uv {

struct DecodedPicture {
    uint32_t width = 0, height = 0;  // as stored, before any orientation
    bool sixteenBit = false;
    // RGBA, top row first; 16-bit samples big-endian, two bytes each.
    std::vector<uint8_t> samples;
    // The EXIF orientation tag's value (1 to 8) from a JPEG; 1 when absent.
    int orientation = 1;
};

enum class PictureStatus { kDecoded, kTooLarge, kDamaged };

// kTooLarge leaves the header's width and height in `out`; kDamaged says why
// in `why` (the library's words). Nothing over `maxPixels` is allocated.
PictureStatus DecodePng(const uint8_t* data, size_t size, size_t maxPixels, DecodedPicture& out, std::string& why);
PictureStatus DecodeJpeg(const uint8_t* data, size_t size, size_t maxPixels, DecodedPicture& out, std::string& why);

// RGBA, 8 bits a sample (or 16, two bytes each, big-endian), top row
// first. False with `why` set if libpng fails.
bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out, std::string& why,
               int bitDepth = 8);
// The same with each row made when the encoder takes it: `row(y, samples)`
// fills row y (top first, each once, in order); what it throws comes out of
// here. Only a row is held, never the whole picture.
using PngRow = std::function<void(int y, uint8_t* samples)>;
bool EncodePngRows(const PngRow& row, int width, int height, std::vector<uint8_t>& out, std::string& why,
                   int bitDepth = 8);
// The same, made for speed, for a large picture (the baked texture): the
// rows are filtered with Paeth's predictor (Sub for each half's first row)
// and deflated at level 4 in two halves side by side, the halves stitched
// into the one zlib stream a PNG holds. The bytes depend on the picture
// alone, never on the machine's cores. `row` is called from two threads at
// once, for different rows: each row once, in order within its half.
// `runs`: deflated as runs of equal bytes alone (zlib's Z_RLE), for a
// picture that is mostly a painting magnified, whose Paeth residues are
// long runs of zeros: a baked 4096² texture came out 1 % larger from a
// photograph (8 % smaller from a smooth painting) in two thirds of the time.
bool EncodePngRowsInHalves(const PngRow& row, int width, int height, std::vector<uint8_t>& out, std::string& why,
                           int bitDepth = 8, bool runs = false);

}  // namespace viewport_uv

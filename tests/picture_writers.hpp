// PNG and JPEG files of every kind a painting may come in, written in the
// tests with libpng and libjpeg-turbo directly. A writer's fault is the
// test's own: it aborts.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace picture_writers {

struct PngRecipe {
    int width = 0, height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;               // Adam7
    std::vector<uint8_t> rows;             // packed as the file stores them, top row first
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;     // tRNS for a palette
    bool grayKey = false;                  // tRNS for gray: this value is transparent
    uint16_t keyValue = 0;
};

inline void PngAbort(png_structp, png_const_charp message)
{
    std::fprintf(stderr, "test PNG writer: %s\n", message);
    std::abort();
}

inline std::vector<uint8_t> WritePng(const PngRecipe& recipe)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngAbort, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + size);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(recipe.width), static_cast<png_uint_32>(recipe.height), recipe.bitDepth,
                 recipe.colorType, recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!recipe.palette.empty())
        png_set_PLTE(png, info, recipe.palette.data(), static_cast<int>(recipe.palette.size()));
    if (!recipe.paletteAlpha.empty())
        png_set_tRNS(png, info, recipe.paletteAlpha.data(), static_cast<int>(recipe.paletteAlpha.size()), nullptr);
    if (recipe.grayKey) {
        png_color_16 key{};
        key.gray = recipe.keyValue;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    const size_t stride = recipe.rows.size() / static_cast<size_t>(recipe.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < recipe.height; ++y)
        rows.push_back(const_cast<png_bytep>(recipe.rows.data() + stride * static_cast<size_t>(y)));
    png_write_image(png, rows.data());  // does the Adam7 passes itself
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct JpegRecipe {
    int width = 0, height = 0;
    int components = 3;                  // of `samples`: 1 gray, 3 RGB, 4 CMYK as stored
    J_COLOR_SPACE stored = JCS_YCbCr;    // the file's colour space
    std::vector<uint8_t> samples;        // interleaved, top row first
    bool progressive = false;
    bool adobeMarker = true;             // for CMYK and YCCK
    int orientation = 0;                 // an EXIF orientation tag when 1 to 8
};

inline JpegRecipe Jpeg(int width, int height, int components, J_COLOR_SPACE stored, std::vector<uint8_t> samples,
                     bool progressive = false, bool adobeMarker = true, int orientation = 0)
{
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.components = components;
    recipe.stored = stored;
    recipe.samples = std::move(samples);
    recipe.progressive = progressive;
    recipe.adobeMarker = adobeMarker;
    recipe.orientation = orientation;
    return recipe;
}

inline void JpegAbort(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    std::fprintf(stderr, "test JPEG writer: %s\n", message);
    std::abort();
}

// An APP1 "Exif" segment, little-endian TIFF, IFD0 holding the orientation.
inline std::vector<uint8_t> ExifOrientation(int orientation)
{
    return {'E', 'x', 'i', 'f', 0, 0,
            'I', 'I', 42, 0, 8, 0, 0, 0,  // TIFF header, IFD0 at 8
            1, 0,                         // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(orientation), 0, 0, 0,
            0, 0, 0, 0};                  // no next IFD
}

// Quality 100 and no subsampling, so the pixels come back within a few levels.
inline std::vector<uint8_t> WriteJpeg(const JpegRecipe& recipe)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.error_exit = JpegAbort;
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(recipe.width);
    info.image_height = static_cast<JDIMENSION>(recipe.height);
    info.input_components = recipe.components;
    info.in_color_space = recipe.components == 1 ? JCS_GRAYSCALE : recipe.components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, recipe.stored);
    jpeg_set_quality(&info, 100, TRUE);
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    if (!recipe.adobeMarker) info.write_Adobe_marker = FALSE;
    if (recipe.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (recipe.orientation >= 1) {
        const std::vector<uint8_t> exif = ExifOrientation(recipe.orientation);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    const size_t stride = static_cast<size_t>(recipe.width) * static_cast<size_t>(recipe.components);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(recipe.samples.data() + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

}  // namespace picture_writers

#include "pictures/picture_codecs.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include <png.h>
#include <zlib.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace viewport_uv {

namespace {

// ---- PNG ----
// Every procedure between a setjmp and the longjmp that may come back to it
// holds only plain data: the job is a C struct owned by the caller, and the
// callbacks copy bytes and nothing else.

struct PngReadJob {
    const uint8_t* data;
    size_t size;
    size_t at;
    png_structp png;
    png_infop info;
    uint32_t width, height;
    int bitDepth;
    size_t rowBytes;
    char why[200];
};

void CopyMessage(char* to, size_t room, const char* message)
{
    std::snprintf(to, room, "%s", message ? message : "unknown fault");
}

void OnPngError(png_structp png, png_const_charp message)
{
    auto* job = static_cast<PngReadJob*>(png_get_error_ptr(png));
    CopyMessage(job->why, sizeof job->why, message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadPngBytes(png_structp png, png_bytep to, size_t count)
{
    auto* job = static_cast<PngReadJob*>(png_get_io_ptr(png));
    if (count > job->size - job->at) png_error(png, "the file ends early");
    std::memcpy(to, job->data + job->at, count);
    job->at += count;
}

// Reads up to the pixels and sets the transforms that give RGBA.
bool PngReadHeader(PngReadJob* job)
{
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, OnPngError, OnPngWarning);
    if (!job->png) {
        CopyMessage(job->why, sizeof job->why, "out of memory");
        return false;
    }
    job->info = png_create_info_struct(job->png);
    if (!job->info) {
        CopyMessage(job->why, sizeof job->why, "out of memory");
        return false;
    }
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_set_read_fn(job->png, job, ReadPngBytes);
    // The size limit is the caller's, after the header: libpng's own
    // (a million a side) would refuse in other words.
    png_set_user_limits(job->png, 0x7FFFFFFF, 0x7FFFFFFF);
    // A bad CRC anywhere, ancillary chunks too, is damage.
    png_set_crc_action(job->png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(job->png, job->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    job->width = width;
    job->height = height;
    job->bitDepth = depth == 16 ? 16 : 8;
    return true;
}

bool PngSetTransforms(PngReadJob* job)
{
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_structp png = job->png;
    const int colorType = png_get_color_type(png, job->info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && png_get_bit_depth(png, job->info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    const bool transparency = png_get_valid(png, job->info, PNG_INFO_tRNS) != 0;
    if (transparency) png_set_tRNS_to_alpha(png);
    if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
        png_set_add_alpha(png, job->bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, job->info);
    job->rowBytes = png_get_rowbytes(png, job->info);
    return true;
}

bool PngReadPixels(PngReadJob* job, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_read_image(job->png, rows);
    // The chunks after the pixels are read too: damage there is damage.
    png_read_end(job->png, nullptr);
    return true;
}

struct PngWriteJob {
    std::vector<uint8_t>* out;
    char why[200];
};

void OnPngWriteError(png_structp png, png_const_charp message)
{
    auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
    CopyMessage(job->why, sizeof job->why, message);
    png_longjmp(png, 1);
}

// Appends, or fails through png_error once nothing C++ is alive.
void WritePngBytes(png_structp png, png_bytep data, size_t count)
{
    auto* job = static_cast<PngWriteJob*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        job->out->insert(job->out->end(), data, data + count);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void FlushPngBytes(png_structp) {}

// Row y's samples; called once a row, in order.
using PngRowAt = std::function<const uint8_t*(int y)>;

// The filter libpng's own search picks for a row after the first: the
// least sum of the filtered bytes read as signed (None, Sub, Up, Average,
// Paeth; the first on a tie), with Sub, Average and Paeth left out of a
// picture one pixel wide as libpng leaves them. Found here in one pass over
// the row rather than libpng's five trial rows, it leaves libpng only the
// chosen filter to apply: the same bytes, at a fraction of the cost.
int PngRowFilter(const uint8_t* row, const uint8_t* up, size_t rowBytes, size_t bpp, int width)
{
    // A filtered byte's cost, v < 128 ? v : 256 - v, is its size as a
    // signed byte. Each filter's sum in a loop of its own, simple enough to
    // be vectorised; a row's sums stay far below 2^32.
    const auto cost = [](int v) { return static_cast<uint32_t>(std::abs(static_cast<int>(static_cast<int8_t>(v)))); };
    const size_t lead = std::min(bpp, rowBytes);  // no pixel to the left: a and c are 0
    uint32_t sums[5] = {0, 0, 0, 0, 0};
    for (size_t i = 0; i < rowBytes; ++i) sums[0] += cost(row[i]);
    for (size_t i = 0; i < lead; ++i) sums[1] += cost(row[i]);
    for (size_t i = lead; i < rowBytes; ++i) sums[1] += cost(row[i] - row[i - bpp]);
    for (size_t i = 0; i < rowBytes; ++i) sums[2] += cost(row[i] - up[i]);
    for (size_t i = 0; i < lead; ++i) sums[3] += cost(row[i] - up[i] / 2);
    for (size_t i = lead; i < rowBytes; ++i) sums[3] += cost(row[i] - ((row[i - bpp] + up[i]) >> 1));
    for (size_t i = 0; i < lead; ++i) sums[4] += cost(row[i] - up[i]);
    for (size_t i = lead; i < rowBytes; ++i) {
        const int a = row[i - bpp], b = up[i], c = up[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        int predicted = pb <= pc ? b : c;  // as selects, which vectorise
        predicted = ((pa <= pb) & (pa <= pc)) ? a : predicted;
        sums[4] += cost(row[i] - predicted);
    }
    static constexpr int kFilters[5] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_AVG, PNG_FILTER_PAETH};
    int best = 0;
    for (int f = 1; f < 5; ++f) {
        if (width == 1 && f != 2) continue;
        if (sums[f] < sums[best]) best = f;
    }
    return kFilters[best];
}

// `previous`: room for a row, owned by the caller (nothing with a
// destructor may live in this frame, which libpng's errors jump out of).
bool PngWrite(PngWriteJob* job, png_structp png, png_infop info, const PngRowAt& rowAt, int width, int height,
              int bitDepth, uint8_t* previous)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, job, WritePngBytes, FlushPngBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t bpp = 4 * static_cast<size_t>(bitDepth / 8), rowBytes = bpp * static_cast<size_t>(width);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rowAt(y);
        // The first row starts libpng with every filter, so that it keeps
        // the previous row for the rest; it searches that one itself.
        if (y > 0 && rowBytes < (size_t{1} << 24))
            png_set_filter(png, PNG_FILTER_TYPE_BASE, PngRowFilter(row, previous, rowBytes, bpp, width));
        png_write_row(png, row);
        if (y + 1 < height) std::memcpy(previous, row, rowBytes);
    }
    png_write_end(png, info);
    return true;
}

// ---- JPEG ----

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char why[JMSG_LENGTH_MAX];
};

struct JpegReadJob {
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    bool created;
    int components;  // of each output pixel
};

[[noreturn]] void FailJpeg(j_common_ptr info)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->why);
    std::longjmp(errors->jump, 1);
}

// Warnings are corrupt data (a bad Huffman code, a file that ends early,
// bytes where a marker should be), which the library would paint over in
// grey: they refuse the picture. A few say nothing is wrong with the pixels.
void OnJpegMessage(j_common_ptr info, int level)
{
    if (level >= 0) return;  // trace messages
    switch (info->err->msg_code) {
    case JWRN_JFIF_MAJOR:    // a later JFIF version
    case JWRN_ADOBE_XFORM:   // an unknown Adobe transform code
    case JWRN_BOGUS_ICC:     // a damaged colour profile, which is not used
        return;
    default:
        FailJpeg(info);
    }
}

// A progressive file may hold any number of scans, each a pass over every
// coefficient: a small file could keep the decoder busy for hours.
constexpr int kMaxJpegScans = 500;

void WatchJpegScans(j_common_ptr common)
{
    if (!common->is_decompressor) return;
    auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(common->err);
        std::snprintf(errors->why, sizeof errors->why, "more than %d scans", kMaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
}

bool JpegReadHeader(JpegReadJob* job, const uint8_t* data, size_t size)
{
    job->info.err = jpeg_std_error(&job->errors.manager);
    job->errors.manager.error_exit = FailJpeg;
    job->errors.manager.emit_message = OnJpegMessage;
    if (setjmp(job->errors.jump)) return false;
    jpeg_create_decompress(&job->info);
    job->created = true;
    job->progress.progress_monitor = WatchJpegScans;
    job->info.progress = &job->progress;
    jpeg_mem_src(&job->info, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&job->info, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&job->info, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(job->errors.why, sizeof job->errors.why, "tables but no picture");
        return false;
    }
    switch (job->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        job->info.out_color_space = JCS_GRAYSCALE;
        job->components = 1;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        job->info.out_color_space = JCS_CMYK;
        job->components = 4;
        break;
    default:
        job->info.out_color_space = JCS_EXT_RGBA;
        job->components = 4;
        break;
    }
    return true;
}

bool JpegReadPixels(JpegReadJob* job, uint8_t* out, size_t rowBytes)
{
    if (setjmp(job->errors.jump)) return false;
    jpeg_start_decompress(&job->info);
    if (job->info.output_components != job->components) {
        std::snprintf(job->errors.why, sizeof job->errors.why, "%d components where %d were expected",
                      job->info.output_components, job->components);
        return false;
    }
    while (job->info.output_scanline < job->info.output_height) {
        JSAMPROW row = out + rowBytes * job->info.output_scanline;
        jpeg_read_scanlines(&job->info, &row, 1);
    }
    jpeg_finish_decompress(&job->info);
    return true;
}

// The EXIF orientation tag (0x0112) in IFD0 of an APP1 "Exif" segment; 1
// when there is none or it makes no sense.
int ExifOrientation(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
        const uint8_t* tiff = m->data + 6;
        const size_t size = m->data_length - 6;
        const bool little = tiff[0] == 'I' && tiff[1] == 'I';
        if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) continue;
        const auto u16 = [&](size_t at) -> uint32_t {
            return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
        };
        const auto u32 = [&](size_t at) -> uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
        const size_t ifd = u32(4);
        if (ifd > size || size - ifd < 2) continue;
        const size_t count = u16(ifd);
        for (size_t i = 0; i < count; ++i) {
            const size_t entry = ifd + 2 + 12 * i;
            if (entry > size || size - entry < 12) break;
            if (u16(entry) != 0x0112) continue;
            const uint32_t value = u16(entry + 8);
            if (u16(entry + 2) == 3 && value >= 1 && value <= 8) return static_cast<int>(value);
            return 1;
        }
    }
    return 1;
}

}  // namespace

PictureStatus DecodePng(const uint8_t* data, size_t size, size_t maxPixels, DecodedPicture& out, std::string& why)
{
    PngReadJob job{};
    job.data = data;
    job.size = size;
    struct Release {
        PngReadJob& job;
        ~Release() { png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr); }
    } release{job};
    if (!PngReadHeader(&job)) {
        why = job.why;
        return PictureStatus::kDamaged;
    }
    out.width = job.width;
    out.height = job.height;
    if (static_cast<uint64_t>(job.width) * job.height > maxPixels) return PictureStatus::kTooLarge;
    if (!PngSetTransforms(&job)) {
        why = job.why;
        return PictureStatus::kDamaged;
    }
    out.sixteenBit = job.bitDepth == 16;
    const size_t stride = static_cast<size_t>(job.width) * (out.sixteenBit ? 8 : 4);
    if (job.rowBytes != stride) {
        why = "rows of " + std::to_string(job.rowBytes) + " bytes where " + std::to_string(stride) + " were expected";
        return PictureStatus::kDamaged;
    }
    out.samples.assign(stride * job.height, 0);
    std::vector<png_bytep> rows(job.height);
    for (uint32_t y = 0; y < job.height; ++y) rows[y] = out.samples.data() + stride * y;
    if (!PngReadPixels(&job, rows.data())) {
        why = job.why;
        out.samples.clear();
        return PictureStatus::kDamaged;
    }
    return PictureStatus::kDecoded;
}

PictureStatus DecodeJpeg(const uint8_t* data, size_t size, size_t maxPixels, DecodedPicture& out, std::string& why)
{
    JpegReadJob job{};
    struct Release {
        JpegReadJob& job;
        ~Release()
        {
            if (job.created) jpeg_destroy_decompress(&job.info);
        }
    } release{job};
    if (!JpegReadHeader(&job, data, size)) {
        why = job.errors.why;
        return PictureStatus::kDamaged;
    }
    out.width = job.info.image_width;
    out.height = job.info.image_height;
    if (static_cast<uint64_t>(out.width) * out.height > maxPixels) return PictureStatus::kTooLarge;
    out.orientation = ExifOrientation(job.info);
    const size_t stride = static_cast<size_t>(out.width) * static_cast<size_t>(job.components);
    std::vector<uint8_t> raw(stride * out.height);
    if (!JpegReadPixels(&job, raw.data(), stride)) {
        why = job.errors.why;
        return PictureStatus::kDamaged;
    }
    const size_t pixels = static_cast<size_t>(out.width) * out.height;
    if (job.info.out_color_space == JCS_EXT_RGBA) {
        out.samples = std::move(raw);
    } else if (job.components == 1) {
        out.samples.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            uint8_t* p = &out.samples[i * 4];
            p[0] = p[1] = p[2] = raw[i];
            p[3] = 255;
        }
    } else {
        // CMYK as ink: Adobe's programs store every sample inverted (255 is
        // no ink), and say so with their APP14 marker.
        const bool inverted = job.info.saw_Adobe_marker;
        out.samples.resize(pixels * 4);
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* s = &raw[i * 4];
            uint8_t* p = &out.samples[i * 4];
            const unsigned k = inverted ? s[3] : 255u - s[3];
            for (int c = 0; c < 3; ++c) {
                const unsigned left = inverted ? s[c] : 255u - s[c];  // of the light, after this ink
                p[c] = static_cast<uint8_t>((left * k + 127) / 255);
            }
            p[3] = 255;
        }
    }
    return PictureStatus::kDecoded;
}

namespace {

// write(job, png, info) with a libpng writer that appends to `out`; the
// writer is gone however this ends, a row's exception included.
template <class Write>
bool WithPngWriter(std::vector<uint8_t>& out, std::string& why, Write&& write)
{
    PngWriteJob job{&out, {}};
    struct Writer {
        png_structp png;
        png_infop info = nullptr;
        ~Writer() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    } writer{png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnPngWriteError, OnPngWarning)};
    writer.info = writer.png ? png_create_info_struct(writer.png) : nullptr;
    const bool written = writer.info && write(&job, writer.png, writer.info);
    if (!written) {
        why = writer.info ? job.why : "out of memory";
        out.clear();
    }
    return written;
}

bool Encode(const PngRowAt& rowAt, int width, int height, std::vector<uint8_t>& out, std::string& why, int bitDepth)
{
    std::vector<uint8_t> previous(4 * static_cast<size_t>(bitDepth / 8) * static_cast<size_t>(std::max(width, 0)));
    return WithPngWriter(out, why, [&](PngWriteJob* job, png_structp png, png_infop info) {
        return PngWrite(job, png, info, rowAt, width, height, bitDepth, previous.data());
    });
}

// ---- PNG in halves ----

constexpr int kHalvesLevel = 4;
constexpr size_t kIdatBytes = size_t{1} << 20;

// Row `cur` filtered into `to` (its filter byte first): Sub when there is
// no row above within the half, Paeth otherwise.
void FilterRow(const uint8_t* cur, const uint8_t* above, size_t rowBytes, size_t bpp, uint8_t* to)
{
    if (!above) {
        to[0] = 1;
        for (size_t i = 0; i < rowBytes; ++i) to[1 + i] = static_cast<uint8_t>(cur[i] - (i >= bpp ? cur[i - bpp] : 0));
        return;
    }
    to[0] = 4;
    for (size_t i = 0; i < bpp && i < rowBytes; ++i) to[1 + i] = static_cast<uint8_t>(cur[i] - above[i]);
    // Paeth's predictor written without branches (p - a is b - c, and so
    // on), so that the compiler does many bytes at once.
    for (size_t i = bpp; i < rowBytes; ++i) {
        const int a = cur[i - bpp], b = above[i], c = above[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        to[1 + i] = static_cast<uint8_t>(cur[i] - predicted);
    }
}

// One half's rows [from, to) filtered and deflated. The first half is a
// zlib stream ended by a sync flush (so the second half's raw deflate
// stream can follow it at a byte boundary), or finished when it is the only
// half; the second half is raw deflate, finished, with its own Adler-32.
struct Half {
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    uLong length = 0;  // bytes fed to deflate
    const char* failed = nullptr;
    std::exception_ptr thrown;
};

void DeflateHalf(const PngRow& row, int width, int from, int to, int bitDepth, bool runs, bool wrapped, bool last,
                 Half& half)
{
    try {
        const size_t bpp = 4 * static_cast<size_t>(bitDepth / 8);
        const size_t rowBytes = static_cast<size_t>(width) * bpp;
        std::vector<uint8_t> rows(2 * rowBytes), filtered(1 + rowBytes);
        z_stream z{};
        if (deflateInit2(&z, kHalvesLevel, Z_DEFLATED, wrapped ? 15 : -15, 8, runs ? Z_RLE : Z_FILTERED) != Z_OK) {
            half.failed = "zlib could not start";
            return;
        }
        struct Ender {
            z_stream* z;
            ~Ender() { deflateEnd(z); }
        } ender{&z};
        uint8_t chunk[1 << 16];
        for (int y = from; y < to; ++y) {
            uint8_t* cur = rows.data() + (y & 1) * rowBytes;
            const uint8_t* above = y > from ? rows.data() + ((y - 1) & 1) * rowBytes : nullptr;
            row(y, cur);
            FilterRow(cur, above, rowBytes, bpp, filtered.data());
            if (!wrapped) half.adler = adler32(half.adler, filtered.data(), static_cast<uInt>(filtered.size()));
            half.length += static_cast<uLong>(filtered.size());
            z.next_in = filtered.data();
            z.avail_in = static_cast<uInt>(filtered.size());
            const int flush = y + 1 < to ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
            for (;;) {
                z.next_out = chunk;
                z.avail_out = sizeof chunk;
                const int status = deflate(&z, flush);
                if (status == Z_STREAM_ERROR) {
                    half.failed = "zlib could not deflate the rows";
                    return;
                }
                half.deflated.insert(half.deflated.end(), chunk, chunk + (sizeof chunk - z.avail_out));
                if (flush == Z_FINISH ? status == Z_STREAM_END : z.avail_out != 0) break;
            }
        }
        if (wrapped) half.adler = z.adler;
    } catch (...) {
        half.thrown = std::current_exception();
    }
}

// The container around the deflated rows, through libpng: its header, the
// rows as IDAT chunks, its end.
bool PngWrap(PngWriteJob* job, png_structp png, png_infop info, const uint8_t* data, size_t size, int width,
             int height, int bitDepth)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, job, WritePngBytes, FlushPngBytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    static const png_byte kIdat[5] = "IDAT";
    static const png_byte kIend[5] = "IEND";
    for (size_t at = 0; at < size; at += kIdatBytes) {
        const size_t n = std::min(kIdatBytes, size - at);
        png_write_chunk(png, kIdat, data + at, n);
    }
    png_write_chunk(png, kIend, nullptr, 0);
    return true;
}

}  // namespace

bool EncodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out, std::string& why, int bitDepth)
{
    const size_t stride = static_cast<size_t>(width) * 4 * static_cast<size_t>(bitDepth / 8);
    return Encode([&](int y) { return rgba + stride * static_cast<size_t>(y); }, width, height, out, why, bitDepth);
}

bool EncodePngRows(const PngRow& row, int width, int height, std::vector<uint8_t>& out, std::string& why, int bitDepth)
{
    std::vector<uint8_t> samples(static_cast<size_t>(std::max(width, 0)) * 4 * static_cast<size_t>(bitDepth / 8));
    return Encode([&](int y) {
        row(y, samples.data());
        return samples.data();
    }, width, height, out, why, bitDepth);
}

bool EncodePngRowsInHalves(const PngRow& row, int width, int height, std::vector<uint8_t>& out, std::string& why,
                           int bitDepth, bool runs)
{
    out.clear();
    if (width <= 0 || height <= 0) {
        why = "the picture is empty";
        return false;
    }
    const int split = height >= 2 ? height / 2 : height;
    Half first, second;
    std::thread helper;
    if (split < height)
        helper = std::thread([&] { DeflateHalf(row, width, split, height, bitDepth, runs, false, true, second); });
    DeflateHalf(row, width, 0, split, bitDepth, runs, true, split == height, first);
    if (helper.joinable()) helper.join();
    for (const Half* h : {&first, &second})
        if (h->thrown) std::rethrow_exception(h->thrown);
    for (const Half* h : {&first, &second})
        if (h->failed) {
            why = h->failed;
            return false;
        }
    std::vector<uint8_t>& stream = first.deflated;
    if (split < height) {
        stream.insert(stream.end(), second.deflated.begin(), second.deflated.end());
        second.deflated = {};
        const uLong adler = adler32_combine(first.adler, second.adler, static_cast<z_off_t>(second.length));
        for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<uint8_t>(adler >> shift));
    }

    out.reserve(stream.size() + 128 + stream.size() / kIdatBytes * 12);
    return WithPngWriter(out, why, [&](PngWriteJob* job, png_structp png, png_infop info) {
        return PngWrap(job, png, info, stream.data(), stream.size(), width, height, bitDepth);
    });
}

}  // namespace viewport_uv

/*
 * Opens a user's file once, checks that it exists and is a regular file, and keeps its first
 * kHeadSize bytes. Its contents then come either whole through read or as line-aligned pieces
 * through readLines, which feeds CutIntoLines. Both take the kept head from memory rather than
 * reading it again, and both close the file when done, so a later read fails. lineStart finds
 * where a line begins and moves the file position. Failures throw Error naming the file and its
 * kind, closing the file first where it is open.
 */
#include "common/input_file.hpp"

#include "common/error.hpp"
#include "common/file_descriptor.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace viewport_uv {

FileBytes::FileBytes(size_t size, std::string shown)
    : data_(new char[size + 1]), size_(size), shown_(std::move(shown))
{
    // The extra byte past size holds the '\n' terminator; a size of 0 gives a buffer of just that
    // byte.
    data_[size] = '\n';
}

FileBytes FileBytes::FromString(std::string_view bytes, std::string shown)
{
    FileBytes file(bytes.size(), std::move(shown));
    std::memcpy(file.data_.get(), bytes.data(), bytes.size());
    return file;
}

FileBytes FileBytes::FromBytes(std::span<const uint8_t> bytes, std::string shown)
{
    return FromString({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, std::move(shown));
}

InputFile::InputFile(std::filesystem::path file, std::string kind)
    : path_(std::move(file)), shown_(path_.string()), kind_(std::move(kind))
{
    std::error_code ec;
    const auto status = std::filesystem::status(path_, ec);
    if (!std::filesystem::exists(status)) throw Error(shown_ + ": no such " + kind_);
    // Chooses "an" or "a" by the kind's first letter, lower-case vowels only: "object file" gives
    // "not an object file".
    const bool vowel = !kind_.empty() && std::string("aeiou").find(kind_.front()) != std::string::npos;
    if (!std::filesystem::is_regular_file(status))
        throw Error(shown_ + ": not " + (vowel ? "an " : "a ") + kind_ + " (not a regular file)");
    descriptor_ = fd::OpenForReading(path_);
    if (descriptor_ < 0 || !fd::Size(descriptor_, size_)) fail("");
    // Reads until kHeadSize bytes or the reported size is held, retrying on EINTR. An early end of
    // file stops with a shorter head, so a 10-byte file keeps 10 bytes.
    while (headSize_ < kHeadSize && headSize_ < size_) {
        const std::ptrdiff_t n = fd::Read(descriptor_, head_ + headSize_, kHeadSize - headSize_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("");
        if (n == 0) break;
        headSize_ += static_cast<size_t>(n);
    }
}

InputFile::~InputFile() { close(); }

void InputFile::close()
{
    if (descriptor_ >= 0) fd::Close(descriptor_);
    descriptor_ = -1;
}

void InputFile::fail(const std::string& why)
{
    close();
    throw Error(shown_ + ": the " + kind_ + " can't be read" + (why.empty() ? "" : " (" + why + ")"));
}

std::string InputFile::extension() const
{
    std::string text = path_.extension().string();
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void CutIntoLines(uint64_t size, size_t pieceSize, const LineFill& fill, const LinePiece& piece)
{
    pieceSize = std::max<size_t>(pieceSize, 1);
    // The piece, the start of the next line after it, and the '\n' past it.
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(pieceSize, size)) + 1);
    size_t held = 0;
    uint64_t given = 0;
    for (;;) {
        while (given < size && held + 1 < buffer.size()) {
            const size_t n = fill(buffer.data() + held, static_cast<size_t>(std::min<uint64_t>(buffer.size() - 1 - held, size - given)));
            held += n;
            given += n;
        }
        const bool last = given == size;
        size_t cut = held;
        // Not at the end: the piece stops after the last '\n' held. With pieceSize 8 and
        // "ab\ncd\nef" held, cut is 6 and "ef" moves to the front for the next round.
        if (!last) {
            while (cut > 0 && buffer[cut - 1] != '\n') --cut;
            // No '\n' in a full buffer: it doubles (9 bytes to 18) and the loop reads on, keeping
            // what it held.
            if (cut == 0) {
                buffer.resize(buffer.size() * 2);  // a line longer than the buffer
                continue;
            }
        }
        // The byte at cut is saved, replaced by the '\n' after the piece and put back, so no copy
        // is made. Cut never passes the spare last byte.
        const char after = buffer[cut];
        buffer[cut] = '\n';
        piece({buffer.data(), cut});
        if (last) return;
        buffer[cut] = after;
        std::memmove(buffer.data(), buffer.data() + cut, held - cut);
        held -= cut;
    }
}

FileBytes InputFile::read(const Progress& progress)
{
    if (descriptor_ < 0) fail("");
    const auto size = static_cast<size_t>(size_);
    FileBytes bytes(size, shown_);
    char* data = bytes.data_.get();
    // Progress is reported only after reads from the descriptor, so a file no longer than the head
    // never reports.
    size_t done = std::min(headSize_, size);
    std::memcpy(data, head_, done);
    constexpr size_t kChunk = size_t{16} << 20;
    while (done < size) {
        const std::ptrdiff_t n = fd::Read(descriptor_, data + done, std::min(kChunk, size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(n == 0 ? std::string("it shrank while being read") : std::strerror(errno));
        done += static_cast<size_t>(n);
        if (progress) progress(done, size);
    }
    close();
    return bytes;
}

void InputFile::readLines(size_t pieceSize, const LinePiece& piece, const Progress& progress, uint64_t begin,
                          uint64_t end)
{
    if (descriptor_ < 0) fail("");
    end = std::min(end, size_);
    // Bounds past the file shrink to it, and a begin past end gives an empty range, which still
    // yields one empty piece.
    begin = std::min(begin, end);
    // The head was read already: what the range has of it comes from there.
    size_t headGiven = static_cast<size_t>(std::min<uint64_t>(begin, headSize_));
    if (!fd::Seek(descriptor_, std::max<uint64_t>(begin, headSize_))) fail(std::strerror(errno));
    uint64_t done = 0;
    CutIntoLines(
        end - begin, pieceSize,
        [&](char* into, size_t most) {
            size_t n = 0;
            if (headGiven < headSize_) {
                n = std::min(most, headSize_ - headGiven);
                std::memcpy(into, head_ + headGiven, n);
                headGiven += n;
            } else {
                std::ptrdiff_t got = 0;
                do got = fd::Read(descriptor_, into, most);
                while (got < 0 && errno == EINTR);
                if (got <= 0) fail(got == 0 ? std::string("it shrank while being read") : std::strerror(errno));
                n = static_cast<size_t>(got);
            }
            done += n;
            if (progress) progress(done, end - begin);
            return n;
        },
        piece);
    close();
}

uint64_t InputFile::lineStart(uint64_t offset)
{
    if (descriptor_ < 0) fail("");
    // Example: with "ab\ncd", offset 3 reads from byte 2, finds '\n' there and gives 3; offset 4
    // finds none and gives the size, 5. readLines seeks before it reads.
    if (offset == 0) return 0;
    if (offset >= size_) return size_;
    // From the byte before it: the line starts after the first '\n' there.
    uint64_t at = offset - 1;
    if (!fd::Seek(descriptor_, at)) fail(std::strerror(errno));
    char window[4096];
    while (at < size_) {
        std::ptrdiff_t got = 0;
        do got = fd::Read(descriptor_, window, static_cast<size_t>(std::min<uint64_t>(sizeof window, size_ - at)));
        while (got < 0 && errno == EINTR);
        if (got <= 0) fail(got == 0 ? std::string("it shrank while being read") : std::strerror(errno));
        if (const void* newline = std::memchr(window, '\n', static_cast<size_t>(got)))
            return at + static_cast<uint64_t>(static_cast<const char*>(newline) - window) + 1;
        at += static_cast<uint64_t>(got);
    }
    return size_;
}

}  // namespace viewport_uv

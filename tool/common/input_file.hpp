// The one way a user's file comes in: opened once, its first bytes kept for
// telling its format, then read whole by the reader that format picked.
// Every line about a file that can't be had names it: missing, not a regular
// file, unreadable, or changed while being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace viewport_uv {

// A file's bytes with a '\n' after the last one, so text scanners stop at
// line ends without a bounds check; `shown` names the file in errors.
class FileBytes {
public:
    static FileBytes FromString(std::string_view bytes, std::string shown);
    static FileBytes FromBytes(std::span<const uint8_t> bytes, std::string shown);

    const std::string& shown() const { return shown_; }
    std::string_view text() const { return {data_.get(), size_}; }
    std::span<const uint8_t> bytes() const { return {reinterpret_cast<const uint8_t*>(data_.get()), size_}; }
    size_t size() const { return size_; }

private:
    friend class InputFile;
    FileBytes(size_t size, std::string shown);

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    std::string shown_;
};

// Hands a text out in pieces of whole lines, in order, for scanners that
// never hold a large file whole. Each piece ends just after a '\n', except
// the text's last; a '\n' can be read just past every piece, so a scanner
// stops at a line's end without a bounds check. A line longer than
// `pieceSize` gets a piece of its own. An empty text is one empty piece.
using LinePiece = std::function<void(std::string_view lines)>;
// `fill` puts up to `most` of the next bytes at `into` and says how many
// (never 0 before `size` bytes were given; it throws instead).
using LineFill = std::function<size_t(char* into, size_t most)>;
void CutIntoLines(uint64_t size, size_t pieceSize, const LineFill& fill, const LinePiece& piece);

class InputFile {
public:
    using Progress = std::function<void(uint64_t done, uint64_t total)>;
    // Enough for every format's signature.
    static constexpr size_t kHeadSize = 64;

    // `kind` names the file in errors: "scene file" gives "no such scene
    // file", "not a scene file (not a regular file)", "the scene file can't
    // be read".
    InputFile(std::filesystem::path file, std::string kind);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& shown() const { return shown_; }
    // The file's first bytes (all of them in a short file).
    std::span<const uint8_t> head() const { return {head_, headSize_}; }
    // Lower case, with the dot; empty when there is none.
    std::string extension() const;

    // The whole file; `progress` hears how far it got. Throws Error naming
    // the file when it can't be read whole.
    FileBytes read(const Progress& progress = {});
    // The file's bytes [begin, end) as CutIntoLines hands them out, one
    // piece in memory at a time; `progress` hears bytes of that range.
    // Throws as read() does.
    void readLines(size_t pieceSize, const LinePiece& piece, const Progress& progress = {}, uint64_t begin = 0,
                   uint64_t end = UINT64_MAX);
    // Where the first line that starts at `offset` or after it starts (the
    // file's size when none does).
    uint64_t lineStart(uint64_t offset);
    uint64_t size() const { return size_; }
    const std::string& kind() const { return kind_; }
    // Lets go of the file, for a reader that opens it by name itself.
    void close();

private:
    [[noreturn]] void fail(const std::string& why);

    std::filesystem::path path_;
    std::string shown_, kind_;
    int descriptor_ = -1;
    uint64_t size_ = 0;
    uint8_t head_[kHeadSize] = {};
    size_t headSize_ = 0;
};

}  // namespace viewport_uv

// An OBJ's text as the reader, the writer and the bake's UV maps scan it: in
// pieces of whole lines (CutIntoLines), so that a large OBJ is never held
// whole. A file on disk is read again at every scan and refused once it is
// no longer the file the first scan read.
#pragma once

#include "common/input_file.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace viewport_uv {

class ObjText {
public:
    // Large enough that reading costs no more than in one piece, small
    // enough to stay in the processor's cache while it is scanned.
    static constexpr size_t kPieceSize = size_t{1} << 20;

    // The file `file` opened (it may be closed after this).
    static ObjText OnDisk(const InputFile& file, size_t pieceSize = kPieceSize);
    // Bytes held in memory; by default handed out whole, as one piece.
    static ObjText InMemory(std::shared_ptr<const FileBytes> bytes, size_t pieceSize = SIZE_MAX);

    const std::string& shown() const { return shown_; }
    uint64_t size() const { return size_; }
    // Every piece of the text's bytes [begin, end), in order; `progress`
    // hears bytes of that range. Throws Error naming the file when it can't
    // be read or changed since the first scan.
    void scan(const LinePiece& piece, const InputFile::Progress& progress = {}, uint64_t begin = 0,
              uint64_t end = UINT64_MAX) const;
    // Where the first line that starts at `offset` or after it starts (the
    // text's size when none does).
    uint64_t lineStart(uint64_t offset) const;

private:
    ObjText() = default;
    // The file, opened again and checked to be the one first read.
    std::unique_ptr<InputFile> reopen() const;

    std::shared_ptr<const FileBytes> bytes_;  // or the file:
    std::filesystem::path path_;
    std::string kind_;
    std::filesystem::file_time_type modified_{};
    std::string shown_;
    uint64_t size_ = 0;
    size_t pieceSize_ = kPieceSize;
};

}  // namespace viewport_uv

/*
 * Hands an OBJ's text to its scanners, either from shared bytes in memory or from a file on disk
 * that is opened again for every scan. For a file, OnDisk records its size and modification time,
 * and reopen refuses the file once either of them differs. For bytes, scan cuts the asked range
 * into line pieces itself, or hands the rest of the text over in one piece when the piece size
 * allows it.
 */
#include "obj/obj_text.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace viewport_uv {

namespace {

std::filesystem::file_time_type Modified(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    // A time that can't be read becomes the default one instead of an error, and reopen compares
    // against that same default.
    return ec ? std::filesystem::file_time_type{} : time;
}

}  // namespace

ObjText ObjText::OnDisk(const InputFile& file, size_t pieceSize)
{
    ObjText text;
    text.path_ = file.path();
    text.kind_ = file.kind();
    text.modified_ = Modified(file.path());
    text.shown_ = file.shown();
    text.size_ = file.size();
    text.pieceSize_ = pieceSize;
    return text;
}

ObjText ObjText::InMemory(std::shared_ptr<const FileBytes> bytes, size_t pieceSize)
{
    ObjText text;
    text.shown_ = bytes->shown();
    text.size_ = bytes->size();
    text.pieceSize_ = pieceSize;
    text.bytes_ = std::move(bytes);
    return text;
}

void ObjText::scan(const LinePiece& piece, const InputFile::Progress& progress, uint64_t begin, uint64_t end) const
{
    if (bytes_) {
        const std::string_view whole = bytes_->text();
        end = std::min<uint64_t>(end, whole.size());
        begin = std::min(begin, end);
        const std::string_view text = whole.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
        // Only a range that reaches the text's end may go out whole, because the byte FileBytes
        // keeps past its end is then the '\n' that a scan stops at.
        if (end == whole.size() && pieceSize_ >= text.size()) {
            piece(text);  // FileBytes keeps a '\n' past its end
            if (progress) progress(text.size(), text.size());
            return;
        }
        size_t given = 0;
        // Otherwise the range is copied into CutIntoLines' buffers, which end each piece at a line
        // boundary.
        CutIntoLines(text.size(), pieceSize_, [&](char* into, size_t most) {
            std::memcpy(into, text.data() + given, most);
            given += most;
            return most;
        }, piece);
        return;
    }
    reopen()->readLines(pieceSize_, piece, progress, begin, end);
}

uint64_t ObjText::lineStart(uint64_t offset) const
{
    if (bytes_) {
        const std::string_view text = bytes_->text();
        if (offset == 0 || offset >= text.size()) return std::min<uint64_t>(offset, text.size());
        // Searching from the byte before offset lets an offset that already starts a line return
        // itself: in "ab\ncd", offset 3 finds the '\n' at 2 and gives 3, while offset 4 finds none
        // and gives the size, 5.
        const size_t newline = text.find('\n', static_cast<size_t>(offset - 1));
        return newline == std::string_view::npos ? text.size() : newline + 1;
    }
    return reopen()->lineStart(offset);
}

std::unique_ptr<InputFile> ObjText::reopen() const
{
    auto file = std::make_unique<InputFile>(path_, kind_);
    // Size and modification time: what make and rsync go by as well.
    if (file->size() != size_ || Modified(path_) != modified_)
        throw Error(shown_ + ": the file changed while the tool was reading it; run the tool again");
    return file;
}

}  // namespace viewport_uv

#include "output/output_files.hpp"

#include "common/error.hpp"
#include "common/file_descriptor.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace viewport_uv {

OutputFiles::OutputFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

OutputFiles::~OutputFiles()
{
    std::error_code ec;
    for (const auto& t : temporaries_) std::filesystem::remove(t, ec);
    if (!temporaries_.empty() && folderMade_) std::filesystem::remove(folder_, ec);
}

void OutputFiles::add(const std::string& name, std::string_view bytes) { pending_.push_back({name, std::string(bytes)}); }

void OutputFiles::add(const std::string& name, const std::vector<uint8_t>& bytes)
{
    pending_.push_back({name, std::string(bytes.begin(), bytes.end())});
}

void OutputFiles::makeFolder()
{
    if (folderReady_) return;
    const std::string folder = folder_.string();
    std::error_code ec;
    const bool existed = std::filesystem::exists(folder_, ec);
    if (existed && !std::filesystem::is_directory(folder_, ec))
        throw Error(folder + ": the output folder is a file");
    if (!existed && !std::filesystem::create_directories(folder_, ec))
        throw Error(folder + ": the output folder can't be made (" + ec.message() + ")");
    folderMade_ = !existed;
    folderReady_ = true;
}

void OutputFiles::fail(const std::string& line)
{
    std::error_code ec;
    for (const auto& t : temporaries_) std::filesystem::remove(t, ec);
    temporaries_.clear();
    finals_.clear();
    if (folderMade_) std::filesystem::remove(folder_, ec);
    folderReady_ = folderMade_ = false;
    throw Error(line);
}

void OutputFiles::writeTemporary(const std::string& name, const Writer& writer)
{
    const auto final = folder_ / name;
    const auto temporary = folder_ / ("." + name + ".tmp" + std::to_string(::getpid()));
    bool direct = false;
    const int descriptor = fd::OpenForWriting(temporary, direct);
    if (descriptor < 0) fail(final.string() + ": can't be written (" + std::strerror(errno) + ")");
    temporaries_.push_back(temporary);
    auto buffered = [&] {
        fd::StopDirect(descriptor);
        direct = false;
    };
    std::string why;
    try {
        uint64_t written = 0;
        ByteSink sink([&](std::string_view bytes) {
            written += bytes.size();
            if (progress) progress(name, written);
            if (direct && bytes.size() % ByteSink::kBlock) buffered();  // the last, short block
            while (!bytes.empty()) {
                const std::ptrdiff_t n = fd::Write(descriptor, bytes.data(), bytes.size());
                if (n < 0 && errno == EINTR) continue;
                if (n < 0 && errno == EINVAL && direct) {
                    buffered();
                    continue;
                }
                if (n <= 0) throw Error(std::strerror(errno));
                bytes.remove_prefix(static_cast<size_t>(n));
            }
        });
        writer(sink);
        sink.flush();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (fd::Close(descriptor) != 0 && why.empty()) why = std::strerror(errno);
    if (!why.empty()) fail(final.string() + ": can't be written (" + why + ")");
    finals_.push_back(final);
}

void OutputFiles::write(const std::string& name, const Writer& writer)
{
    makeFolder();
    writeTemporary(name, writer);
}

std::vector<std::filesystem::path> OutputFiles::commit()
{
    makeFolder();
    for (const Pending& p : pending_) writeTemporary(p.name, [&](ByteSink& sink) { sink.put(p.bytes); });
    pending_.clear();
    // Renames happen only after every temporary is complete.
    for (size_t i = 0; i < finals_.size(); ++i) {
        std::error_code ec;
        std::filesystem::rename(temporaries_[i], finals_[i], ec);
        if (ec) throw Error(finals_[i].string() + ": can't be put in place (" + ec.message() + ")");
    }
    temporaries_.clear();
    return std::exchange(finals_, {});
}

}  // namespace viewport_uv

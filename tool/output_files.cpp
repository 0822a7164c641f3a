/*
 * Keeps added files in memory until commit(), which makes the output folder if it is missing,
 * writes each file to a hidden temporary in that folder named with the process id, and only after
 * all are written renames each one onto its final name. Every temporary path is recorded before
 * its file is opened, so the destructor can remove any that a failed commit() leaves. commit()
 * clears the pending files only when it succeeds.
 */
#include "output_files.hpp"

#include "error.hpp"

#include <fstream>

#include <unistd.h>

namespace viewport_uv {

OutputFiles::OutputFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

OutputFiles::~OutputFiles()
{
    std::error_code ec;
    // The error_code overload keeps a destructor from throwing when a temporary is already gone.
    for (const auto& t : temporaries_) std::filesystem::remove(t, ec);
}

void OutputFiles::add(const std::string& name, std::string_view bytes) { pending_.push_back({name, std::string(bytes)}); }

void OutputFiles::add(const std::string& name, const std::vector<uint8_t>& bytes)
{
    pending_.push_back({name, std::string(bytes.begin(), bytes.end())});
}

std::vector<std::filesystem::path> OutputFiles::commit()
{
    const std::string folder = folder_.string();
    std::error_code ec;
    const bool existed = std::filesystem::exists(folder_, ec);
    if (existed && !std::filesystem::is_directory(folder_, ec))
        throw Error(folder + ": the output folder is a file");
    if (!existed && !std::filesystem::create_directories(folder_, ec))
        throw Error(folder + ": the output folder can't be made (" + ec.message() + ")");

    // Renames happen only after every temporary is complete.
    std::vector<std::filesystem::path> finals;
    for (const Pending& p : pending_) {
        const auto final = folder_ / p.name;
        // For "a.glb" written by process 42 the temporary is ".a.glb.tmp42".
        const auto temporary = folder_ / ("." + p.name + ".tmp" + std::to_string(::getpid()));
        // Recorded before the write, so even a half-written temporary is known to the destructor.
        temporaries_.push_back(temporary);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(p.bytes.data(), static_cast<std::streamsize>(p.bytes.size()));
        out.close();
        // Tested after close(), so a failure while flushing the last bytes also counts.
        if (!out) {
            // Only a folder this call made is removed; in a folder that already existed, the
            // temporaries stay until the destructor.
            if (!existed) {
                for (const auto& t : temporaries_) std::filesystem::remove(t, ec);
                temporaries_.clear();
                std::filesystem::remove(folder_, ec);
            }
            throw Error(final.string() + ": can't be written");
        }
        finals.push_back(final);
    }
    for (size_t i = 0; i < finals.size(); ++i) {
        std::filesystem::rename(temporaries_[i], finals[i], ec);
        if (ec) throw Error(finals[i].string() + ": can't be put in place (" + ec.message() + ")");
    }
    temporaries_.clear();
    pending_.clear();
    return finals;
}

}  // namespace viewport_uv

// Writes a set of output files all or nothing: each goes to a temporary name
// in the output folder first, and only when every one is complete are they
// renamed into place. A failed run leaves no partial file behind.
#pragma once

#include "common/byte_sink.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace viewport_uv {

class OutputFiles {
public:
    using Writer = std::function<void(ByteSink&)>;
    // Told the file being written and its bytes so far, every few megabytes.
    using Progress = std::function<void(const std::string& name, uint64_t bytes)>;

    explicit OutputFiles(std::filesystem::path folder);
    ~OutputFiles();  // removes temporaries not yet committed, and the folder if it made it
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    // Kept in memory until commit().
    void add(const std::string& name, std::string_view bytes);
    void add(const std::string& name, const std::vector<uint8_t>& bytes);
    // Streams the file into its temporary now (making the folder if needed),
    // through a buffer: the output is never whole in memory. Throws Error
    // naming the file that failed; nothing is left then.
    void write(const std::string& name, const Writer& writer);
    // Writes the temporaries of what was added, then renames them all.
    // Throws Error naming the file that failed; nothing is left then.
    std::vector<std::filesystem::path> commit();

    Progress progress;

private:
    void makeFolder();
    void writeTemporary(const std::string& name, const Writer& writer);
    [[noreturn]] void fail(const std::string& line);

    struct Pending {
        std::string name;
        std::string bytes;
    };
    std::filesystem::path folder_;
    bool folderMade_ = false;   // by this run
    bool folderReady_ = false;
    std::vector<Pending> pending_;
    std::vector<std::filesystem::path> temporaries_, finals_;
};

}  // namespace viewport_uv

// Writes a set of output files all or nothing: each goes to a temporary name
// in the output folder first, and only when every one is complete are they
// renamed into place. A failed run leaves no partial file behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace viewport_uv {

class OutputFiles {
public:
    explicit OutputFiles(std::filesystem::path folder);
    ~OutputFiles();  // removes temporaries not yet committed
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    void add(const std::string& name, std::string_view bytes);
    void add(const std::string& name, const std::vector<uint8_t>& bytes);
    // Creates the folder if needed, writes every temporary, renames them all.
    // Throws Error naming the file that failed; nothing is left then.
    std::vector<std::filesystem::path> commit();

private:
    struct Pending {
        std::string name;
        std::string bytes;
    };
    std::filesystem::path folder_;
    std::vector<Pending> pending_;
    std::vector<std::filesystem::path> temporaries_;
};

}  // namespace viewport_uv

// Writes a set of output files all or nothing.
//
// Each file goes to a temporary beside its place in the output folder
// (".<name>.viewport-uv-<pid>.tmp"). Only when every one is complete are
// they put in place: first each file they replace is moved aside
// (".<name>.viewport-uv-<pid>.old"), then each temporary is renamed to its
// name, then the old files are removed. If any step fails, the files moved
// aside go back, the new ones and every temporary are removed, and the
// error says that nothing was changed. The same renames on every system;
// what differs is what keeps an interruption out of the middle of them:
// SIGINT, SIGTERM and SIGHUP are held back while they run, and Windows'
// console events (Ctrl-C, Ctrl-Break, the window closed) wait for them.
// Either interruption removes the run's temporaries before the process ends.
//
// A run killed outright leaves its temporaries; the next run in that folder
// removes those of runs that are gone (and puts back an old file whose
// place was left empty).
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

    // Files the run reads: an output that would replace one is refused
    // (unless replacing inputs is allowed), before anything is written.
    // `what` names the input in the message ("the object file").
    void protect(const std::filesystem::path& input, const std::string& what);
    bool replaceInputs = false;

    // Names are UTF-8. Kept in memory until commit().
    void add(const std::string& name, std::string_view bytes);
    void add(const std::string& name, const std::vector<uint8_t>& bytes);
    // Streams the file into its temporary now (making the folder if needed),
    // through a buffer: the output is never whole in memory. Throws Error
    // naming the file that failed; nothing is left then.
    void write(const std::string& name, const Writer& writer);
    // Writes the temporaries of what was added, then puts them all in
    // place. Throws Error naming the file that failed; nothing is changed
    // then.
    std::vector<std::filesystem::path> commit();

    Progress progress;

    // The temporaries and old files a run leaves in `folder` when it is
    // killed, of runs no longer running; what removeStale() takes away.
    static std::vector<std::filesystem::path> StaleFiles(const std::filesystem::path& folder);

private:
    struct Protected {
        std::filesystem::path file;
        std::string what;
    };
    struct Pending {
        std::string name;
        std::string bytes;
    };
    struct Placed {
        std::filesystem::path temporary, final, old;
        bool replaced = false;  // `old` holds what was at `final`
        bool placed = false;    // `final` is the new file
    };

    void makeFolder();
    void removeStale();
    void refuseInput(const std::string& name) const;
    void writeTemporary(const std::string& name, const Writer& writer);
    void discard();
    [[noreturn]] void fail(const std::string& line);
    std::string rollBack();

    std::filesystem::path folder_;
    bool folderMade_ = false;  // by this run
    bool folderReady_ = false;
    std::vector<Protected> inputs_;
    std::vector<Pending> pending_;
    std::vector<Placed> files_;
};

}  // namespace viewport_uv

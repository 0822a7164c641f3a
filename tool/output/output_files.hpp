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
#include <mutex>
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

    // Names are UTF-8. Kept in memory until commit(). `rank` orders the
    // files commit() returns (then the order of the calls), so outputs made
    // side by side on several threads, which may call these at once, still
    // come back in one order.
    void add(const std::string& name, std::string_view bytes, size_t rank = 0);
    void add(const std::string& name, const std::vector<uint8_t>& bytes, size_t rank = 0);
    // Streams the file into its temporary now (making the folder if needed),
    // through a buffer: the output is never whole in memory. Throws Error
    // naming the file that failed; nothing is left then (a file another
    // thread is writing goes too, and that thread's own write() then fails).
    void write(const std::string& name, const Writer& writer, size_t rank = 0);
    // Writes the temporaries of what was added, then puts them all in
    // place. Throws Error naming the file that failed; nothing is changed
    // then. Called alone, after every add() and write() has returned.
    std::vector<std::filesystem::path> commit();

    Progress progress;

    // How the message of a write() ends that failed only because another
    // thread's file failed first.
    static constexpr std::string_view kLeftOut = ": left out, as another output failed; nothing was changed";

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
        size_t rank, order;
    };
    struct Placed {
        size_t rank, order;  // of the add() or write() call: the order commit() returns them in
        std::filesystem::path temporary, final, old;
        bool replaced = false;  // `old` holds what was at `final`
        bool placed = false;    // `final` is the new file
    };

    void makeFolder();
    void removeStale();
    void refuseInput(const std::string& name) const;
    void writeTemporary(const std::string& name, const Writer& writer, size_t rank, size_t order);
    void discard();
    [[noreturn]] void fail(const std::string& line);
    std::string rollBack();

    std::filesystem::path folder_;
    bool folderMade_ = false;  // by this run
    bool folderReady_ = false;
    std::vector<Protected> inputs_;
    std::vector<Pending> pending_;
    std::vector<Placed> files_;
    size_t calls_ = 0;
    int writing_ = 0;      // write() calls under way
    bool failed_ = false;  // one of them failed: the others fail as they end
    std::recursive_mutex mutex_;  // over the members above, for add() and write() from several threads
};

}  // namespace viewport_uv

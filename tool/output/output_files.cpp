#include "output/output_files.hpp"

#include "common/error.hpp"
#include "common/file_descriptor.hpp"
#include "common/utf8_path.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#ifdef _WIN32
#include "common/windows_api.hpp"
#include <io.h>
#include <process.h>
#else
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

namespace viewport_uv {

namespace {

namespace fs = std::filesystem;
using NativeString = fs::path::string_type;

// ---- the run's temporaries, removed when the run is interrupted ----

// The list changes, and outputs are put in place, only inside a Hold: an
// interruption then waits for the step to finish, so it never sees a list
// half changed or a file moved aside but not yet replaced.
#ifdef _WIN32
CRITICAL_SECTION& Lock()
{
    static CRITICAL_SECTION lock = [] {
        CRITICAL_SECTION made;
        InitializeCriticalSection(&made);
        return made;
    }();
    return lock;
}

class Hold {
public:
    Hold() { EnterCriticalSection(&Lock()); }
    ~Hold() { LeaveCriticalSection(&Lock()); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};
#else
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// Outputs are made on several threads: a thread holds the others off with
// this flag, and its own interruptions with its signal mask. An
// interruption taken on another thread waits for the flag to clear.
std::atomic_flag& Busy()
{
    static std::atomic_flag busy = ATOMIC_FLAG_INIT;
    return busy;
}

class Hold {
public:
    Hold()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int s : kInterruptions) sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
        if (depth_++ == 0)
            while (Busy().test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~Hold()
    {
        if (--depth_ == 0) Busy().clear(std::memory_order_release);
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    static thread_local int depth_;  // Holds may nest within a thread
    sigset_t before_;
};
thread_local int Hold::depth_ = 0;
#endif

std::vector<NativeString>& Temporaries()
{
    static auto* files = new std::vector<NativeString>;  // never destroyed: a late interruption may still read it
    return *files;
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD)
{
    EnterCriticalSection(&Lock());  // kept: the process ends now, and no step may start after this
    // Open temporaries were opened to allow this: they vanish as the process
    // closes them.
    for (const NativeString& file : Temporaries()) DeleteFileW(file.c_str());
    return FALSE;  // on to the default handler, which ends the process
}

void WatchInterruptions() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
#else
extern "C" void OnInterruption(int signal)
{
    while (Busy().test_and_set(std::memory_order_acquire)) {
    }  // kept: no thread changes the list from here on
    for (const NativeString& file : Temporaries()) ::unlink(file.c_str());
    // SA_RESETHAND has put the default action back: raised again, it ends
    // the process as the signal would have once this handler returns.
    ::raise(signal);
}

void WatchInterruptions()
{
    struct sigaction action {};
    action.sa_handler = OnInterruption;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : kInterruptions) sigaddset(&action.sa_mask, s);
    for (int s : kInterruptions) {
        struct sigaction before {};
        // A signal the user's shell ignores (nohup) stays ignored.
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}
#endif

void Register(const fs::path& file)
{
    static const bool watching = (WatchInterruptions(), true);
    (void)watching;
    Hold hold;
    Temporaries().push_back(file.native());
}

bool Registered(const fs::path& file)
{
    Hold hold;
    const auto& files = Temporaries();
    return std::find(files.begin(), files.end(), file.native()) != files.end();
}

void Unregister(const fs::path& file)
{
    Hold hold;
    auto& files = Temporaries();
    files.erase(std::remove(files.begin(), files.end(), file.native()), files.end());
}

// ---- file operations, with messages in plain words ----

#ifdef _WIN32
std::string WindowsReason(DWORD error)
{
    switch (error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "another program has it open";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file or folder";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "the disk is full";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "a file of that name is in the way";
    default: return "Windows error " + std::to_string(error);
    }
}
#endif

// Empty when done, else why not. `replace` lets it take the place of a file
// that is there.
std::string Rename(const fs::path& from, const fs::path& to, bool replace)
{
#ifdef _WIN32
    if (MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return {};
    return WindowsReason(GetLastError());
#else
    if (!replace && ::access(to.c_str(), F_OK) == 0) return "a file of that name is in the way";
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    return std::strerror(errno);
#endif
}

bool Remove(const fs::path& file)
{
    std::error_code ec;
    return fs::remove(file, ec) && !ec;
}

// A temporary opened for writing. On Windows it may be deleted while open
// (an interruption does that), so it is opened through CreateFileW.
int OpenTemporary(const fs::path& file, bool& direct)
{
#ifdef _WIN32
    direct = false;
    const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                : error == ERROR_PATH_NOT_FOUND                                   ? ENOENT
                : error == ERROR_DISK_FULL                                        ? ENOSPC
                                                                                  : EIO;
        return -1;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
#else
    return fd::OpenForWriting(file, direct);
#endif
}

int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return ::getpid();
#endif
}

// ---- names of the temporaries, and those of runs that are gone ----

const std::string kMark = ".viewport-uv-";

fs::path TemporaryOf(const fs::path& folder, const std::string& name, const char* kind)
{
    return folder / PathFromUtf8("." + name + kMark + std::to_string(ProcessId()) + "." + kind);
}

struct Leftover {
    fs::path file;
    std::string name;  // the output it was for
    long long pid = 0;
    bool old = false;  // a replaced file moved aside, not a temporary
};

bool AllDigits(std::string_view text)
{
    return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// ".<name>.viewport-uv-<pid>.tmp" or ".old"; also ".<name>.tmp<pid>", the
// temporaries of earlier versions of the tool.
bool ParseLeftover(const fs::path& file, Leftover& leftover)
{
    const std::string n = Utf8(file.filename());
    if (n.size() < 3 || n.front() != '.') return false;
    const bool tmp = n.ends_with(".tmp"), old = n.ends_with(".old");
    if (tmp || old) {
        const size_t mark = n.rfind(kMark);
        if (mark != std::string::npos && mark > 1) {
            const std::string_view pid = std::string_view(n).substr(mark + kMark.size(), n.size() - 4 - mark - kMark.size());
            if (AllDigits(pid)) {
                leftover = {file, n.substr(1, mark - 1), std::stoll(std::string(pid)), old};
                return true;
            }
        }
    }
    // Of the older names, only those of the tool's own outputs.
    const size_t tmpAt = n.rfind(".tmp");
    if (tmpAt == std::string::npos || tmpAt < 2 || !AllDigits(std::string_view(n).substr(tmpAt + 4))) return false;
    const std::string name = n.substr(1, tmpAt - 1);
    for (const char* ending : {".lwo", ".obj", ".glb", ".csv", "_uv_layout.png", "_uv_layout.svg", "_check.png"})
        if (name.ends_with(ending)) {
            leftover = {file, name, std::stoll(n.substr(tmpAt + 4)), false};
            return true;
        }
    return false;
}

enum class Process { Gone, Tool, Other };

Process ProcessState(long long pid)
{
#ifdef _WIN32
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED ? Process::Other : Process::Gone;
    DWORD code = 0;
    Process state = Process::Other;
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) state = Process::Gone;
    wchar_t image[MAX_PATH + 1];
    DWORD size = MAX_PATH;
    if (state == Process::Other && QueryFullProcessImageNameW(process, 0, image, &size) &&
        fs::path(std::wstring(image, size)).filename().wstring().find(L"viewport-uv") != std::wstring::npos)
        state = Process::Tool;
    CloseHandle(process);
    return state;
#else
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return Process::Gone;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!comm || !std::getline(comm, name)) return Process::Tool;  // can't tell: assume it is a run
    return name.starts_with("viewport-uv") ? Process::Tool : Process::Other;
#endif
}

// A leftover whose run is gone; or whose process number another program
// now has and which no run has touched for an hour. One with this process's
// number that this process didn't make is from an earlier process that had
// the same number (containers often give each run the same one).
bool IsStale(const Leftover& leftover)
{
    if (leftover.pid == ProcessId()) return !Registered(leftover.file);
    switch (ProcessState(leftover.pid)) {
    case Process::Gone: return true;
    case Process::Tool: return false;
    case Process::Other: break;
    }
    std::error_code ec;
    const auto changed = fs::last_write_time(leftover.file, ec);
    return !ec && fs::file_time_type::clock::now() - changed > std::chrono::hours(1);
}

std::vector<Leftover> StaleLeftovers(const fs::path& folder)
{
    std::vector<Leftover> stale;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        Leftover leftover;
        if (ParseLeftover(it->path(), leftover) && IsStale(leftover)) stale.push_back(leftover);
    }
    return stale;
}

}  // namespace

// ---- the output set ----

OutputFiles::OutputFiles(std::filesystem::path folder) : folder_(std::move(folder)) {}

OutputFiles::~OutputFiles()
{
    discard();
    if (folderMade_) Remove(folder_);  // only when empty
}

std::vector<std::filesystem::path> OutputFiles::StaleFiles(const std::filesystem::path& folder)
{
    std::vector<fs::path> files;
    for (const Leftover& leftover : StaleLeftovers(folder)) files.push_back(leftover.file);
    return files;
}

void OutputFiles::protect(const std::filesystem::path& input, const std::string& what)
{
    inputs_.push_back({input, what});
}

void OutputFiles::add(const std::string& name, std::string_view bytes, size_t rank)
{
    refuseInput(name);
    std::string copy(bytes);
    const std::lock_guard lock(mutex_);
    pending_.push_back({name, std::move(copy), rank, calls_++});
}

void OutputFiles::add(const std::string& name, const std::vector<uint8_t>& bytes, size_t rank)
{
    add(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), rank);
}

void OutputFiles::refuseInput(const std::string& name) const
{
    if (replaceInputs) return;
    const fs::path final = folder_ / PathFromUtf8(name);
    for (const Protected& input : inputs_) {
        std::error_code ec;
        if (fs::equivalent(final, input.file, ec) && !ec)
            throw Error(Utf8(final) + ": the output would replace " + input.what +
                        " this run reads; nothing was written (give --in-place to allow it, or -o another folder)");
    }
}

void OutputFiles::makeFolder()
{
    const std::lock_guard lock(mutex_);
    if (folderReady_) return;
    const std::string folder = Utf8(folder_);
    std::error_code ec;
    const bool existed = fs::exists(folder_, ec);
    if (existed && !fs::is_directory(folder_, ec)) throw Error(folder + ": the output folder is a file");
    if (!existed && !fs::create_directories(folder_, ec))
        throw Error(folder + ": the output folder can't be made (" + ec.message() + ")");
    folderMade_ = !existed;
    folderReady_ = true;
    if (existed) removeStale();
}

// What runs that were killed left here. An old file goes back to its place
// when that is empty, or when its run was killed before it had put every
// new file in place (its temporaries are still here); otherwise the run
// finished and only failed to tidy up.
void OutputFiles::removeStale()
{
    const std::vector<Leftover> stale = StaleLeftovers(folder_);
    std::set<long long> unfinished;
    for (const Leftover& leftover : stale)
        if (!leftover.old) {
            unfinished.insert(leftover.pid);
            Remove(leftover.file);
        }
    for (const Leftover& leftover : stale) {
        if (!leftover.old) continue;
        const fs::path final = folder_ / PathFromUtf8(leftover.name);
        std::error_code ec;
        const bool empty = !fs::exists(fs::symlink_status(final, ec));
        if (empty || unfinished.contains(leftover.pid)) Rename(leftover.file, final, true);
        else Remove(leftover.file);
    }
}

void OutputFiles::discard()
{
    const std::lock_guard lock(mutex_);
    std::erase_if(files_, [](const Placed& f) {
        if (f.placed) return true;
        // On Windows a file another thread still writes can't be removed
        // yet: it is kept for that thread's end, or the set's.
        std::error_code ec;
        if (!Remove(f.temporary) && fs::exists(f.temporary, ec)) return false;
        Unregister(f.temporary);
        return true;
    });
}

void OutputFiles::fail(const std::string& line)
{
    const std::lock_guard lock(mutex_);
    failed_ = writing_ > 1;
    discard();
    // A folder made for the set goes once it is empty: now, or when the last
    // file another thread held is gone.
    if (!folderMade_ || Remove(folder_)) folderReady_ = folderMade_ = false;
    throw Error(line);
}

void OutputFiles::writeTemporary(const std::string& name, const Writer& writer, size_t rank, size_t order)
{
    const fs::path final = folder_ / PathFromUtf8(name);
    const fs::path temporary = TemporaryOf(folder_, name, "tmp");
    const std::string shown = Utf8(final);
    bool direct = false;
    Register(temporary);  // before it exists: an interruption may come as it is made
    const int descriptor = OpenTemporary(temporary, direct);
    if (descriptor < 0) {
        const int error = errno;
        Unregister(temporary);
        fail(shown + ": can't be written (" + std::strerror(error) + "); nothing was changed");
    }
    {
        const std::lock_guard lock(mutex_);
        files_.push_back({rank, order, temporary, final, TemporaryOf(folder_, name, "old")});
    }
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
        }, size_t{4} << 20, true);  // drained behind: the writer works on while the disk takes a buffer
        writer(sink);
        sink.flush();
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (fd::Close(descriptor) != 0 && why.empty()) why = std::strerror(errno);
    if (!why.empty()) fail(shown + ": can't be written (" + why + "); nothing was changed");
    const std::lock_guard lock(mutex_);
    // Another thread's file failed meanwhile and took this one with it.
    if (failed_) fail(shown + std::string(kLeftOut));
}

void OutputFiles::write(const std::string& name, const Writer& writer, size_t rank)
{
    refuseInput(name);
    size_t order = 0;
    {
        const std::lock_guard lock(mutex_);
        order = calls_++;
        ++writing_;
    }
    struct Done {
        OutputFiles& files;
        ~Done()
        {
            const std::lock_guard lock(files.mutex_);
            if (--files.writing_ == 0) files.failed_ = false;
        }
    } done{*this};
    makeFolder();
    writeTemporary(name, writer, rank, order);
}

// Puts back what was there before, newest step first. Empty when all went
// back, else what could not.
std::string OutputFiles::rollBack()
{
    std::string unrestored;
    for (auto f = files_.rbegin(); f != files_.rend(); ++f) {
        if (f->replaced) {
            // Over the new file, if it got there.
            if (const std::string why = Rename(f->old, f->final, f->placed); !why.empty())
                unrestored += "; " + Utf8(f->final) + " could not be put back (" + why + "): its old version is " +
                              Utf8(f->old);
        } else if (f->placed && !Remove(f->final)) {
            unrestored += "; the new " + Utf8(f->final) + " could not be removed";
        }
        f->placed = false;
    }
    return unrestored;
}

std::vector<std::filesystem::path> OutputFiles::commit()
{
    makeFolder();
    for (const Pending& p : pending_)
        writeTemporary(p.name, [&](ByteSink& sink) { sink.put(p.bytes); }, p.rank, p.order);
    pending_.clear();
    std::sort(files_.begin(), files_.end(), [](const Placed& a, const Placed& b) {
        return std::pair(a.rank, a.order) < std::pair(b.rank, b.order);
    });

    Hold hold;  // no interruption in the middle of the renames
    std::string failure;
    // Every file to be replaced moved aside ...
    for (Placed& f : files_) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(f.final, ec);
        if (!fs::exists(status)) continue;
        const std::string shown = Utf8(f.final);
        if (fs::is_directory(status)) failure = shown + ": can't be replaced: a folder of that name is in the way";
        else if (!fs::is_regular_file(status) && !fs::is_symlink(status))
            failure = shown + ": can't be replaced: it is not a regular file";
        else if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
            failure = shown + ": can't be replaced: the file is read-only";
        else if (const std::string why = Rename(f.final, f.old, false); !why.empty())
            failure = shown + ": can't be replaced (" + why + ")";
        if (!failure.empty()) break;
        f.replaced = true;
    }
    // ... then every new file put in place.
    if (failure.empty())
        for (Placed& f : files_) {
            if (const std::string why = Rename(f.temporary, f.final, false); !why.empty()) {
                failure = Utf8(f.final) + ": can't be put in place (" + why + ")";
                break;
            }
            f.placed = true;
            Unregister(f.temporary);
        }
    if (!failure.empty()) {
        const std::string unrestored = rollBack();
        fail(failure + (unrestored.empty() ? "; nothing was changed" : unrestored));
    }
    std::vector<fs::path> written;
    for (const Placed& f : files_) {
        if (f.replaced) Remove(f.old);
        written.push_back(f.final);
    }
    files_.clear();
    folderMade_ = false;  // it holds the outputs now
    return written;
}

}  // namespace viewport_uv

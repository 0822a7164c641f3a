/*
 * Finds the module file a run loads, and prints what that module declares. ModuleFile tries these
 * places in order: the flag, the QK_MODULE_FILE environment variable, the executable's own folder,
 * then that folder's parent. The executable's path comes from ExecutableFile. When the module
 * can't be found, ModuleFile throws an Error that tells the user to name the file with -m.
 * DescribeModule loads the module, prints its descriptor and servers, and starts it, reporting any
 * load error as an Error.
 */
#include "run/module_file.hpp"

#include "common/error.hpp"
#include "common/utf8_path.hpp"

#include "module_loader.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "common/windows_api.hpp"

namespace viewport_uv {

namespace {

// The running program's own file.
std::filesystem::path ExecutableFile(std::error_code& ec)
{
#ifdef _WIN32
    // The buffer starts at MAX_PATH wide characters and doubles until the whole name fits.
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) {
            ec.assign(static_cast<int>(GetLastError()), std::system_category());
            return {};
        }
        // GetModuleFileNameW returns the buffer size when it had to cut the name short, so only a
        // smaller count means the name is whole; e.g. a 300-character path in 260 returns 260, and
        // the loop retries with 520.
        if (n < name.size()) {
            name.resize(n);
            ec.clear();
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
#else
    // /proc/self/exe is a link to the running program; read_symlink reports failure through ec
    // rather than throwing.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
#endif
}

}  // namespace

std::filesystem::path ModuleFile(const std::string& given)
{
    // An explicit name is returned as given, without checking that it exists.
    if (!given.empty()) return PathFromUtf8(given);
#ifdef _WIN32
    // A variable set to an empty string counts as unset.
    if (const wchar_t* env = _wgetenv(L"QK_MODULE_FILE"); env && *env) return env;
#else
    if (const char* env = std::getenv("QK_MODULE_FILE"); env && *env) return env;
#endif
    std::error_code ec;
    const auto exe = ExecutableFile(ec);
    if (ec) throw Error(std::string("the tool can't tell its own folder to look for ") + kModuleFileName + " (" +
                        ec.message() + "); name the module file with -m");
    // exists takes ec here, so an error while checking moves on to the next folder instead of
    // throwing.
    for (const auto& dir : {exe.parent_path(), exe.parent_path().parent_path()})
        if (std::filesystem::exists(dir / kModuleFileName, ec)) return dir / kModuleFileName;
    throw Error(std::string(kModuleFileName) + " is neither beside " + Utf8(exe.filename()) + " (in " +
                Utf8(exe.parent_path()) + ") nor one folder up; put it there, or name it with -m");
}

void DescribeModule(const std::filesystem::path& file)
{
    // Checked first so the message names the missing path rather than passing on whatever the
    // loader says.
    if (!std::filesystem::exists(file)) throw Error(Utf8(file) + ": no such module file");
    try {
        standin::LoadedModule module(std::filesystem::absolute(file));
        const ModuleDescriptor& d = module.descriptor();
        std::printf("%s\n  sysSync 0x%08x  sysVersion %u  sysMachine 0x%x\n", Utf8(file).c_str(), d.sysSync,
                    d.sysVersion, d.sysMachine);
        for (const ServerRecord* s : module.servers()) std::printf("  server: %s / %s\n", s->className, s->name);
        // Starting comes after the printing, so the descriptor and servers are listed even when
        // startup then fails.
        module.start();
        std::printf("  startup: ok\n");
    } catch (const standin::LoadError& e) {
        throw Error(e.what());
    }
}

}  // namespace viewport_uv

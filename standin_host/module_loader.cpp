/*
 * Loads a plug-in module file as a shared library, checks its `_mod_descrip` descriptor, and runs
 * its startup and shutdown. The constructor opens the library, finds the descriptor and checks it;
 * each failure closes the library and throws a LoadError naming the stage that failed. start calls
 * the descriptor's startup once and keeps the data it returns until stop hands that data to
 * shutdown. The destructor stops the module before closing the library, and servers are read from
 * the descriptor's table up to its all-null end entry.
 */
#include "module_loader.hpp"

#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace standin {

namespace {

#if defined(_WIN32)
std::string LastSystemError()
{
    // The error code must be read first, before any other call can replace it.
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // Falls back to "error N" when no text can be formatted. Trailing CR/LF is stripped so the
    // text fits inside a one-line LoadError message.
    std::string message = text ? text : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return message;
}

void* OpenLibrary(const std::filesystem::path& file, std::string& error)
{
    HMODULE handle = LoadLibraryW(file.wstring().c_str());
    if (!handle) error = LastSystemError();
    return reinterpret_cast<void*>(handle);
}

void* FindSymbol(void* library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* OpenLibrary(const std::filesystem::path& file, std::string& error)
{
    // RTLD_NOW resolves every symbol at load time, so a missing import fails here with dlerror's
    // text rather than at some later call. RTLD_LOCAL keeps the module's symbols from resolving
    // other libraries.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        error = text ? text : "unknown error";
    }
    return handle;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }
#endif

std::string Hex(uint32_t value)
{
    std::ostringstream out;
    // Lowercase hex without padding: 26 gives "0x1a".
    out << "0x" << std::hex << value;
    return out.str();
}

}  // namespace

std::string_view StageName(LoadStage stage)
{
    switch (stage) {
    case LoadStage::Open: return "open";
    case LoadStage::Symbol: return "symbol";
    case LoadStage::Identity: return "identity";
    case LoadStage::Startup: return "startup";
    case LoadStage::Server: return "server";
    }
    // Reached only for a value outside the enum.
    return "?";
}

LoadedModule::LoadedModule(const std::filesystem::path& file) : file_(file)
{
    // A constructor that throws runs no destructor, so each failure path below closes the library
    // itself.
    std::string error;
    library_ = OpenLibrary(file, error);
    if (!library_)
        throw LoadError(LoadStage::Open,
                        file.string() + ": cannot be loaded as a module: " + error);

    descriptor_ = static_cast<const ModuleDescriptor*>(FindSymbol(library_, "_mod_descrip"));
    if (!descriptor_) {
        CloseLibrary(library_);
        throw LoadError(LoadStage::Symbol,
                        file.string() + ": not a plug-in module (no _mod_descrip)");
    }

    const ModuleDescriptor& d = *descriptor_;
    std::string wrong;
    // The checks run in order and only the first mismatch is reported.
    if (d.sysSync != MOD_SYSSYNC)
        wrong = "sync value " + Hex(d.sysSync) + ", expected " + Hex(MOD_SYSSYNC);
    else if (d.sysVersion != MOD_SYSVER)
        wrong = "version " + std::to_string(d.sysVersion) + ", expected " +
                std::to_string(MOD_SYSVER);
    else if (d.sysMachine != MOD_MACHINE)
        wrong = "machine code " + Hex(d.sysMachine) + ", expected " + Hex(MOD_MACHINE);
    else if (!d.startup || !d.shutdown || !d.serverDefs)
        wrong = "a null startup, shutdown or server table";
    if (!wrong.empty()) {
        CloseLibrary(library_);
        throw LoadError(LoadStage::Identity,
                        file.string() + ": module descriptor has " + wrong);
    }
}

LoadedModule::~LoadedModule()
{
    // shutdown lives in the library, so it must run before the library is closed.
    stop();
    CloseLibrary(library_);
}

std::vector<const ServerRecord*> LoadedModule::servers() const
{
    std::vector<const ServerRecord*> result;
    // The table ends at the first record whose className, name and activate are all null; that end
    // record is not returned.
    for (const ServerRecord* r = descriptor_->serverDefs; r->className || r->name || r->activate;
         ++r)
        result.push_back(r);
    return result;
}

const ServerRecord& LoadedModule::server(std::string_view className, std::string_view name) const
{
    // The first record with both names equal and a non-null activate wins.
    for (const ServerRecord* r : servers()) {
        if (r->className && r->name && className == r->className && name == r->name &&
            r->activate)
            return *r;
    }
    throw LoadError(LoadStage::Server, file_.string() + ": has no " + std::string(className) +
                                           " server named \"" + std::string(name) + "\"");
}

void LoadedModule::start()
{
    // Calling start again does nothing. A null result from startup means failure and leaves
    // started_ false, so stop will not call shutdown.
    if (started_) return;
    serverData_ = descriptor_->startup();
    if (!serverData_)
        throw LoadError(LoadStage::Startup,
                        file_.string() + ": startup reported failure");
    started_ = true;
}

void LoadedModule::stop()
{
    // Resets the state so that a second stop, or the destructor's, does nothing.
    if (!started_) return;
    descriptor_->shutdown(serverData_);
    started_ = false;
    serverData_ = nullptr;
}

}  // namespace standin

// Loads a plug-in module file the way the host does: open the library, find
// `_mod_descrip`, check its identity, start it, find a server, and on the way
// out shut it down and unload it.
#pragma once

#include "lwhost.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Which step of loading failed; the message names the file and the cause.
enum class LoadStage { Open, Symbol, Identity, Startup, Server };

class LoadError : public std::runtime_error {
public:
    LoadError(LoadStage stage, const std::string& message)
        : std::runtime_error(message), stage_(stage) {}
    LoadStage stage() const { return stage_; }

private:
    LoadStage stage_;
};

std::string_view StageName(LoadStage stage);

// An open module file. Throws LoadError from the constructor when the file
// can't be opened, lacks `_mod_descrip` or carries another interface's
// numbers. Unloads on destruction, after calling shutdown if it was started.
class LoadedModule {
public:
    explicit LoadedModule(const std::filesystem::path& file);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const ModuleDescriptor& descriptor() const { return *descriptor_; }

    // Servers in table order, up to the all-null record.
    std::vector<const ServerRecord*> servers() const;
    // Throws LoadError(Server) when the table has no such server.
    const ServerRecord& server(std::string_view className, std::string_view name) const;

    // Calls startup once; throws LoadError(Startup) if it returns null.
    void start();
    bool started() const { return started_; }
    // Calls shutdown with what startup returned; a no-op unless started.
    void stop();

private:
    std::filesystem::path file_;
    void* library_ = nullptr;
    const ModuleDescriptor* descriptor_ = nullptr;
    void* serverData_ = nullptr;
    bool started_ = false;
};

}  // namespace standin

// Loads a module file through the stand-in host and lists what the host finds.
#include "module_loader.hpp"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    // Needs exactly one argument. A usage error exits with 2, and a failure to load or start exits
    // with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE_FILE\n", argv[0]);
        return 2;
    }
    try {
        standin::LoadedModule module(argv[1]);
        const ModuleDescriptor& d = module.descriptor();
        std::printf("%s\n  sysSync 0x%08x  sysVersion %u  sysMachine 0x%x\n", argv[1], d.sysSync,
                    d.sysVersion, d.sysMachine);
        for (const ServerRecord* s : module.servers())
            std::printf("  server: %s / %s\n", s->className, s->name);
        // Started only after the descriptor and servers are printed, so a startup failure still
        // shows them.
        module.start();
        std::printf("  startup: ok\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}

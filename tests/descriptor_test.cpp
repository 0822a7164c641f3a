// The module file as the host first sees it: the exported descriptor and the
// server table it leads to.
#include "module_file.hpp"
#include "module_loader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if defined(__linux__)
#include <elf.h>
#endif

namespace {

using standin::LoadedModule;

// Checks both the named fields and the raw layout, because the host finds each field by its byte
// offset rather than by name.
TEST(Descriptor, IdentifiesTheInterface)
{
    // Each test loads the module file anew through LoadedModule and reads the descriptor it
    // exports.
    LoadedModule module(qktest::ModuleFile());
    const ModuleDescriptor& d = module.descriptor();
    EXPECT_EQ(d.sysSync, 0x04121994u);
    EXPECT_EQ(d.sysVersion, 3u);
    EXPECT_EQ(d.sysMachine, 0x300u);
    // The host reads the record by offset: three 32-bit fields, then pointers.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&d);
    uint32_t words[3];
    // Read as three 32-bit words, the first twelve bytes must give the same three values, so
    // nothing is padded or reordered ahead of them.
    std::memcpy(words, bytes, sizeof words);
    EXPECT_EQ(words[0], 0x04121994u);
    EXPECT_EQ(words[1], 3u);
    EXPECT_EQ(words[2], 0x300u);
    void* startup = nullptr;
    // The startup pointer is read at byte 16, not 12. On a 64-bit build a pointer is 8-aligned, so
    // four padding bytes follow the third word.
    std::memcpy(&startup, bytes + 16, sizeof startup);
    EXPECT_EQ(startup, reinterpret_cast<void*>(d.startup));
}

TEST(Descriptor, ServerTableHoldsOneCommandThenTheNullRecord)
{
    LoadedModule module(qktest::ModuleFile());
    // The table is walked until a record whose fields are all null. servers() must agree with that
    // walk and see just the one entry.
    const ServerRecord* table = module.descriptor().serverDefs;
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table[0].className, "CommandSequence");
    EXPECT_STREQ(table[0].name, "qelvo_Korsalind");
    EXPECT_NE(table[0].activate, nullptr);
    EXPECT_EQ(table[0].tagInfo, nullptr);
    EXPECT_EQ(table[1].className, nullptr);
    EXPECT_EQ(table[1].name, nullptr);
    EXPECT_EQ(table[1].activate, nullptr);
    EXPECT_EQ(table[1].tagInfo, nullptr);
    EXPECT_EQ(module.servers().size(), 1u);
}

TEST(Descriptor, StartupGivesFourEveryTimeAndShutdownTakesAnything)
{
    LoadedModule module(qktest::ModuleFile());
    const ModuleDescriptor& d = module.descriptor();
    // Five calls must all give the same value, so startup keeps no state that changes its result.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.startup(), reinterpret_cast<void*>(4));
    int local = 0;
    // shutdown gets null, the value startup gave, a stack address and an all-ones pointer. The
    // test passes as long as none of these calls crashes.
    for (void* data : {static_cast<void*>(nullptr), reinterpret_cast<void*>(4),
                       static_cast<void*>(&local), reinterpret_cast<void*>(~uintptr_t{0})})
        d.shutdown(data);
}

#if defined(__linux__)
// Names of the defined global symbols in the file's dynamic symbol table:
// what `nm -D --defined-only` lists.
std::vector<std::string> ExportedSymbols(const std::filesystem::path& file)
{
    // Reads the whole file into memory and then walks its section headers from e_shoff. A file
    // shorter than an ELF64 header gives an empty list.
    std::ifstream in(file, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < sizeof(Elf64_Ehdr)) return {};
    Elf64_Ehdr eh;
    std::memcpy(&eh, data.data(), sizeof eh);
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), data.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    std::vector<std::string> names;
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type != SHT_DYNSYM) continue;
        // The sh_link field of the dynamic symbol section names its string table. at() throws if
        // that index lies outside the section list.
        const Elf64_Shdr& strtab = sections.at(sh.sh_link);
        for (size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size;
             off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, data.data() + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            // Undefined symbols are imports and local symbols aren't exported, so only defined
            // global and weak symbols count.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            // st_name is an offset into the string table, and the name runs to its terminating
            // NUL.
            names.emplace_back(data.data() + strtab.sh_offset + sym.st_name);
        }
    }
    return names;
}

TEST(ModuleFile, ExportsOnlyTheDescriptor)
{
    EXPECT_EQ(qktest::ModuleFile().filename(), "qelvo_Korsalind_64.p");
    std::vector<std::string> exported = ExportedSymbols(qktest::ModuleFile());
    // The sanitizer runtime may add its own hooks; none of them is ours.
    std::erase_if(exported, [](const std::string& s) { return s.starts_with("__asan") || s.starts_with("__ubsan") || s.starts_with("__sanitizer"); });
    // After filtering, the descriptor must be the one and only exported symbol.
    EXPECT_EQ(exported, std::vector<std::string>{"_mod_descrip"});
}

TEST(ModuleFile, IsA64BitSharedObject)
{
    std::ifstream in(qktest::ModuleFile(), std::ios::binary);
    Elf64_Ehdr eh{};
    in.read(reinterpret_cast<char*>(&eh), sizeof eh);
    // The header must start with the ELF magic, have the 64-bit class and be a shared object
    // (ET_DYN).
    EXPECT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    EXPECT_EQ(eh.e_type, ET_DYN);
}
#endif

}  // namespace

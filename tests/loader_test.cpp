// The stand-in host refuses what the host would refuse, naming the file and
// the step that failed.
#include "host.hpp"
#include "module_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using standin::LoadError;
using standin::LoadStage;
using standin::LoadedModule;
using testing::HasSubstr;

// One file the loader must refuse: label names the test case and is what PrintTo shows; stage is
// the LoadStage the thrown LoadError must report; says is text its message must contain beside the
// file's path.
struct BadFile {
    const char* label;
    std::filesystem::path file;
    LoadStage stage;
    const char* says;
    friend void PrintTo(const BadFile& bad, std::ostream* out) { *out << bad.label; }
};

class LoaderRefuses : public testing::TestWithParam<BadFile> {};

// Constructing RunningModule must throw; if it returns, FAIL ends the case. Only LoadError is
// caught, so any other exception escapes to gtest and fails the test.
TEST_P(LoaderRefuses, WithTheStageAndTheFileNamed)
{
    const BadFile& bad = GetParam();
    try {
        standin::RunningModule running(bad.file);
        FAIL() << "loaded " << bad.file;
    } catch (const LoadError& e) {
        EXPECT_EQ(e.stage(), bad.stage) << e.what();
        EXPECT_THAT(e.what(), HasSubstr(bad.file.string()));
        EXPECT_THAT(e.what(), HasSubstr(bad.says));
    }
}

// Writes a plain-text file into the temp folder, overwriting any earlier one. It exists but is no
// library, so refusal comes at LoadStage::Open, the same stage as the missing file. It runs while
// the parameters are built, before any test.
std::filesystem::path TextFile()
{
    const auto file = std::filesystem::temp_directory_path() / "qk_loader_not_a_module.p";
    std::ofstream(file) << "not a library\n";
    return file;
}

// One case per stage, in load order: Open, Symbol, Identity, Server. A fixture refused at a later
// stage has to have passed the earlier ones.
INSTANTIATE_TEST_SUITE_P(
    BadFiles, LoaderRefuses,
    testing::Values(
        BadFile{"missing", "/nonexistent/qelvo_Korsalind_64.p", LoadStage::Open, "cannot be loaded"},
        BadFile{"text", TextFile(), LoadStage::Open, "cannot be loaded"},
        BadFile{"library", qktest::FixtureFile("fixture_no_descriptor.p"), LoadStage::Symbol, "_mod_descrip"},
        BadFile{"sync", qktest::FixtureFile("fixture_wrong_sync.p"), LoadStage::Identity, "sync value 0x4121995"},
        BadFile{"server", qktest::FixtureFile("fixture_no_server.p"), LoadStage::Server, "CommandSequence server named \"qelvo_Korsalind\""}),
    [](const auto& p) { return std::string(p.param.label); });

// A good module: once constructed, the module has been started and its server found by name;
// asking it for a server it lacks throws LoadError.
TEST(Loader, FindsTheCommandAndStartsIt)
{
    standin::RunningModule running(qktest::ModuleFile());
    EXPECT_TRUE(running.module().started());
    EXPECT_STREQ(running.server().name, "qelvo_Korsalind");
    EXPECT_THROW(running.module().server("CommandSequence", "other"), LoadError);
}

}  // namespace

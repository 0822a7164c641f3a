// The output set, all or nothing: a failure at any step leaves every file
// as it was and nothing else behind; leftovers of killed runs are tidied by
// the next; an output never replaces an input unless asked; an interrupted
// run removes its temporaries.
#include "common/byte_sink.hpp"
#include "common/error.hpp"
#include "output/output_files.hpp"
#include "test_folder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include "common/windows_api.hpp"
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;  // name -> bytes; "name/" for a folder

// A process number no process has: above Linux's largest, and a multiple of
// four as Windows' are.
constexpr long long kGonePid = 99999996;

class OutputSet : public qktest::TestFolder {
protected:
    OutputSet() : TestFolder("viewport_uv_outputs_") {}

    void put(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }

    static Files Contents(const fs::path& folder)
    {
        Files files;
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            if (e.is_directory()) {
                files[name + "/"] = "";
                continue;
            }
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            files[name] = bytes.str();
        }
        return files;
    }
};

TEST_F(OutputSet, AppearsTogether)
{
    viewport_uv::OutputFiles files(dir / "made");
    files.add("a.txt", std::string("first"));
    files.add("b.bin", std::vector<uint8_t>{1, 2, 3});
    files.write("c.csv", [](viewport_uv::ByteSink& sink) { sink.put("streamed"); });
    EXPECT_EQ(files.commit().size(), 3u);
    EXPECT_EQ(Contents(dir / "made"), (Files{{"a.txt", "first"}, {"b.bin", "\x01\x02\x03"}, {"c.csv", "streamed"}}));
}

TEST_F(OutputSet, ReplacesWhatWasThere)
{
    put("a.txt", "old a");
    put("keep.txt", "not an output");
    viewport_uv::OutputFiles files(dir);
    files.add("a.txt", std::string("new a"));
    files.add("b.txt", std::string("new b"));
    files.commit();
    EXPECT_EQ(Contents(dir), (Files{{"a.txt", "new a"}, {"b.txt", "new b"}, {"keep.txt", "not an output"}}));
}

// ---- a step fails: every file as it was, nothing left behind ----

struct FailedCommit {
    const char* name;
    const char* folder;                          // where the outputs go, below the test's folder
    std::function<void(const fs::path&)> setUp;  // spoils one step, given the output folder
    const char* message;                         // what the error line says
};

void PrintTo(const FailedCommit& c, std::ostream* os) { *os << c.name; }

#ifdef _WIN32
// Held open by "another program" (this test) with no sharing, until the
// test has looked at the folder.
HANDLE held = INVALID_HANDLE_VALUE;
#endif

class FailedCommits : public OutputSet, public testing::WithParamInterface<FailedCommit> {};

TEST_P(FailedCommits, LeaveEveryFileAsItWas)
{
    const FailedCommit& c = GetParam();
    const fs::path folder = dir / c.folder;
    fs::create_directories(dir / "existing");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(dir / "existing" / name) << "old " << name;
    c.setUp(folder);
    const Files before = Contents(folder);
    bool threw = false;
    {
        viewport_uv::OutputFiles files(folder);
        files.add("a.txt", std::string("new a"));
        files.write("b.txt", [](viewport_uv::ByteSink& sink) { sink.put("new b"); });
        files.add("c.txt", std::string("new c"));
        files.add("d.txt", std::string("new d"));
        try {
            files.commit();
        } catch (const viewport_uv::Error& e) {
            threw = true;
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
            EXPECT_THAT(e.what(), testing::EndsWith("nothing was changed"));
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(Contents(folder), before);
#ifdef _WIN32
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    held = INVALID_HANDLE_VALUE;
#endif
    fs::permissions(folder / "c.txt", fs::perms::owner_write, fs::perm_options::add);  // so the folder can go
}

const FailedCommit kFailedCommits[] = {
    {"AFolderInTheWay", "existing", [](const fs::path& f) { fs::create_directories(f / "d.txt" / "in the way"); },
     "d.txt: can't be replaced: a folder of that name is in the way"},
    {"AReadOnlyOutput", "existing",
     [](const fs::path& f) {
         fs::permissions(f / "c.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
     },
     "c.txt: can't be replaced: the file is read-only"},
#ifdef _WIN32
    {"AnOutputAnotherProgramHasOpen", "existing",
     [](const fs::path& f) {
         held = CreateFileW((f / "c.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
         ASSERT_NE(held, INVALID_HANDLE_VALUE);
     },
     "c.txt: can't be replaced (another program has it open)"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Steps, FailedCommits, testing::ValuesIn(kFailedCommits),
                         [](const auto& c) { return std::string(c.param.name); });

// A file that can't be made at all fails in the writing, before any rename.
TEST_F(OutputSet, AnOutputThatCantBeMadeLeavesNothing)
{
    put("keep.txt", "old");
    {
        viewport_uv::OutputFiles files(dir / "made");
        files.add("new.txt", std::string("new"));
        files.add("no_such_folder/x.txt", std::string("x"));
        try {
            files.commit();
            ADD_FAILURE() << "committed";
        } catch (const viewport_uv::Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("x.txt: can't be written"));
            EXPECT_THAT(e.what(), testing::EndsWith("nothing was changed"));
        }
    }
    EXPECT_EQ(Contents(dir), (Files{{"keep.txt", "old"}}));  // and no "made" folder
}

// One output failing while another thread still writes its own: once both
// are done nothing is left, not even the folder made for them. (On Windows
// the other's open file can't be removed at the moment of the failure.)
TEST_F(OutputSet, AFailureWhileAnotherFileIsOpenLeavesNothing)
{
    {
        viewport_uv::OutputFiles files(dir / "made");
        std::promise<void> opened, failed;
        std::string otherSaid;
        std::thread other([&] {
            try {
                files.write("other.txt", [&](viewport_uv::ByteSink& sink) {
                    sink.put("other");
                    opened.set_value();
                    failed.get_future().wait();
                });
            } catch (const viewport_uv::Error& e) {
                otherSaid = e.what();
            }
        });
        opened.get_future().wait();
        try {
            files.write("broken.txt", [](viewport_uv::ByteSink&) { throw viewport_uv::Error("no bytes"); });
            ADD_FAILURE() << "written";
        } catch (const viewport_uv::Error& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("broken.txt: can't be written (no bytes)"));
        }
        failed.set_value();
        other.join();
        EXPECT_THAT(otherSaid, testing::HasSubstr("other.txt"));
    }
    EXPECT_EQ(Contents(dir), Files{});
}

// ---- leftovers of killed runs ----

TEST_F(OutputSet, TheNextRunTidiesWhatAKilledRunLeft)
{
    const std::string gone = std::to_string(kGonePid);
    put("a.txt", "old a");
    put(".a.txt.viewport-uv-" + gone + ".tmp", "half of a new a");
    // Killed between moving b.txt aside and putting the new one in place.
    put(".b.txt.viewport-uv-" + gone + ".old", "old b");
    // Killed after putting the new c.txt in place, before tidying.
    put("c.txt", "new c");
    put(".c.txt.viewport-uv-77777776.old", "old c");
    // The name an earlier version of the tool gave its temporaries.
    put(".grid.obj.tmp" + gone, "half a grid");
    // Not the tool's.
    put(".notes.tmp5", "the user's");
    put(".x.txt.viewport-uv-12.tmp.bak", "the user's");
#ifndef _WIN32
    // A run still going (the test's parent stands in for it) keeps its own.
    const std::string running = ".d.txt.viewport-uv-" + std::to_string(::getppid()) + ".tmp";
    put(running, "being written");
#endif
    EXPECT_EQ(viewport_uv::OutputFiles::StaleFiles(dir).size(), 4u);

    viewport_uv::OutputFiles files(dir);
    files.add("e.txt", std::string("new e"));
    files.commit();
    Files expected{{"a.txt", "old a"},      {"b.txt", "old b"},   {"c.txt", "new c"},
                   {"e.txt", "new e"},      {".notes.tmp5", "the user's"},
                   {".x.txt.viewport-uv-12.tmp.bak", "the user's"}};
#ifndef _WIN32
    expected[running] = "being written";
#endif
    EXPECT_EQ(Contents(dir), expected);
}

// A killed run's temporaries and old files whose new files never all got in
// place: the old ones go back, the set stays as it was.
TEST_F(OutputSet, AnUnfinishedSetGoesBack)
{
    const std::string gone = std::to_string(kGonePid);
    put("a.txt", "new a");
    put(".a.txt.viewport-uv-" + gone + ".old", "old a");
    put(".b.txt.viewport-uv-" + gone + ".tmp", "new b");
    put("b.txt", "old b");
    viewport_uv::OutputFiles files(dir);
    files.add("c.txt", std::string("c"));
    files.commit();
    EXPECT_EQ(Contents(dir), (Files{{"a.txt", "old a"}, {"b.txt", "old b"}, {"c.txt", "c"}}));
}

// ---- inputs ----

TEST_F(OutputSet, AnOutputOverAnInputIsRefusedUnlessAsked)
{
    put("statue.obj", "v 0 0 0\n");
    fs::create_directories(dir / "sub");
    for (const bool inPlace : {false, true}) {
        viewport_uv::OutputFiles files(dir / "sub" / "..");  // another spelling of the same folder
        files.protect(dir / "statue.obj", "the object file");
        files.replaceInputs = inPlace;
        files.add("statue.csv", std::string("0,0\n"));
        if (!inPlace) {
            try {
                files.add("statue.obj", std::string("new"));
                ADD_FAILURE() << "accepted";
            } catch (const viewport_uv::Error& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr("statue.obj: the output would replace the object file"));
                EXPECT_THAT(e.what(), testing::HasSubstr("--in-place"));
            }
            EXPECT_EQ(Contents(dir), (Files{{"statue.obj", "v 0 0 0\n"}, {"sub/", ""}}));
        } else {
            files.add("statue.obj", std::string("new"));
            files.commit();
            EXPECT_EQ(Contents(dir), (Files{{"statue.obj", "new"}, {"statue.csv", "0,0\n"}, {"sub/", ""}}));
        }
    }
}

// ---- interruption ----

#ifndef _WIN32
// SIGINT, SIGTERM and SIGHUP in the middle of a write: the process ends by
// the signal, and its temporaries are gone.
TEST_F(OutputSet, AnInterruptedRunRemovesItsTemporaries)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        put("a.txt", "old a");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            viewport_uv::OutputFiles files(dir);
            files.add("a.txt", std::string("new a"));
            files.write("b.txt", [](viewport_uv::ByteSink& sink) { sink.put("first part"); });
            files.write("c.txt", [signal](viewport_uv::ByteSink& sink) {
                sink.put(std::string(1 << 20, 'c'));
                sink.flush();
                ::raise(signal);
                sink.put("never");
            });
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Contents(dir), (Files{{"a.txt", "old a"}})) << strsignal(signal);
    }
}
#endif

}  // namespace

// viewport-uv's outputs end to end, in every build (Wine included): a run
// that can't put one output in place changes nothing; a run killed while
// writing leaves temporaries that the next run removes; an output that
// would replace an input is refused unless asked.
#include "tool_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using testing::HasSubstr;

class ToolOutputs : public qktest::ToolFolder {
protected:
    ToolOutputs() : ToolFolder("viewport_uv_tool_outputs_") {}

    static Files Contents(const fs::path& folder)
    {
        Files files;
        for (const auto& e : fs::directory_iterator(folder)) files[e.path().filename().string()] = qktest::ReadText(e.path());
        return files;
    }

    static std::vector<std::string> Temporaries(const fs::path& folder)
    {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().find(".viewport-uv-") != std::string::npos)
                found.push_back(it->path().filename().string());
        return found;
    }

    // A flat grid of n x n points, large enough that writing its outputs
    // takes a while.
    fs::path bigObj(int n)
    {
        std::string text;
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + " " + std::to_string(j) + " 0\n";
        for (int j = 0; j + 1 < n; ++j)
            for (int i = 0; i + 1 < n; ++i) {
                const int a = j * n + i + 1;
                text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1) + " " +
                        std::to_string(a + n) + "\n";
            }
        return write("grid.obj", text);
    }
};

TEST_F(ToolOutputs, OneOutputThatCantBeReplacedLeavesEveryFileAsItWas)
{
    ASSERT_EQ(run({"-o", "out"}).exitCode, 0);
    const Files before = Contents(dir / "out");
    ASSERT_EQ(before.size(), 7u);
    fs::permissions(dir / "out" / "torus_check.png", fs::perms::owner_write | fs::perms::group_write |
                                                        fs::perms::others_write,
                    fs::perm_options::remove);
    const qktest::ToolRun r = run({"-o", "out", "--fov", "30"});  // other numbers in every file
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("torus_check.png: can't be replaced: the file is read-only; nothing was changed"));
    EXPECT_EQ(qktest::Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(Contents(dir / "out"), before);
    fs::permissions(dir / "out" / "torus_check.png", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(ToolOutputs, AnOutputOntoAnInputIsRefusedUnlessAsked)
{
    const std::string cube = qktest::ReadText(fs::path(QK_SOURCE_DIR) / "tests" / "fixtures" / "cube.obj");
    write("cube.obj", cube);
    const qktest::ToolRun refused = run({"--mesh", "cube.obj", "-o", "."});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("cube.obj: the output would replace the object file this run reads"));
    EXPECT_THAT(refused.err, HasSubstr("--in-place"));
    EXPECT_EQ(qktest::Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_EQ(Contents(dir), (Files{{"cube.obj", cube}}));

    const qktest::ToolRun asked = run({"--mesh", "cube.obj", "-o", ".", "--in-place", "--outputs", "obj"});
    EXPECT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_THAT(qktest::ReadText(dir / "cube.obj"), HasSubstr("\nvt "));
}

// The outputs are made side by side: when one fails (an LWO can't hold a
// polygon of 1100 corners) while the others are being made, none of them
// is put in place, the files there stay as they were and no temporary is
// left; a folder the run made goes again.
TEST_F(ToolOutputs, AnOutputFailingWhileOthersAreMadeLeavesEveryFileAsItWas)
{
    const fs::path grid = bigObj(300);
    ASSERT_EQ(run({"--mesh", "grid.obj", "-o", "out"}).exitCode, 0);
    const Files before = Contents(dir / "out");
    ASSERT_EQ(before.size(), 7u);

    std::string text = qktest::ReadText(grid) + "f";
    for (int i = 1; i <= 1100; ++i) {
        text += ' ';
        text += std::to_string(i);
    }
    write("grid.obj", text + "\n");
    for (const char* folder : {"out", "fresh"}) {
        const qktest::ToolRun r = run({"--mesh", "grid.obj", "-o", folder});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_THAT(r.err, HasSubstr("grid.lwo: can't be written (LWO output: a polygon of 1100"));
        EXPECT_THAT(r.err, HasSubstr("nothing was changed"));
        EXPECT_EQ(qktest::Lines(r.err).size(), 1u) << r.err;
    }
    EXPECT_EQ(Contents(dir / "out"), before);
    EXPECT_FALSE(fs::exists(dir / "fresh"));
}

// Past 500000 edges the layout's SVG is left out, the summary saying why,
// unless --force-svg asks for it; the PNG is written either way.
TEST_F(ToolOutputs, TheLayoutSvgIsLeftOutPastItsEdgeLimitUnlessForced)
{
    struct Case {
        int side;  // 2 * side * (side - 1) edges
        std::vector<std::string> flags;
        bool svg;
    };
    const fs::path small = bigObj(500), large = dir / "large.obj";
    fs::rename(small, dir / "small.obj");
    bigObj(501);
    fs::rename(dir / "grid.obj", large);
    for (const Case& c : {Case{500, {}, true}, Case{501, {}, false}, Case{501, {"--force-svg"}, true}}) {
        std::vector<std::string> args{"--mesh", c.side == 500 ? "small.obj" : "large.obj", "-o", "out",
                                      "--outputs", "layout"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        fs::remove_all(dir / "out");
        const qktest::ToolRun r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string stem = c.side == 500 ? "small" : "large";
        EXPECT_TRUE(fs::exists(dir / "out" / (stem + "_uv_layout.png"))) << c.side;
        EXPECT_EQ(fs::exists(dir / "out" / (stem + "_uv_layout.svg")), c.svg) << c.side << " " << c.flags.size();
        const bool told = r.out.find("the UV layout's SVG was left out: 501000 edges, more than 500000") !=
                          std::string::npos;
        EXPECT_EQ(told, !c.svg) << r.out;
        EXPECT_EQ(Temporaries(dir / "out"), std::vector<std::string>{});
    }
}

// A running process that can be killed outright.
class Started {
public:
    Started(const fs::path& program, const std::vector<std::string>& args, const fs::path& folder)
    {
#ifdef _WIN32
        std::wstring line = qktest::WindowsArgument(program.wstring());
        for (const auto& a : args) line += L" " + qktest::WindowsArgument(fs::path(a).wstring());
        STARTUPINFOW start{};
        start.cb = sizeof(start);
        const std::wstring cwd = folder.wstring();
        started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                  cwd.c_str(), &start, &process_);
#else
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(127);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<std::string> all{program.string()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (auto& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        started_ = pid_ > 0;
#endif
    }
    bool started() const { return started_; }
    bool running()
    {
#ifdef _WIN32
        return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
#else
        return ::waitpid(pid_, &status_, WNOHANG) == 0;
#endif
    }
    // As by the task manager or kill -9: no chance to tidy up.
    void kill()
    {
#ifdef _WIN32
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
#else
        signal(SIGKILL);
#endif
    }
#ifndef _WIN32
    // Sends the signal and waits for the end; the status waitpid gave.
    int signal(int number)
    {
        ::kill(pid_, number);
        ::waitpid(pid_, &status_, 0);
        return status_;
    }
#endif

private:
    bool started_ = false;
#ifdef _WIN32
    PROCESS_INFORMATION process_{};
#else
    pid_t pid_ = -1;
    int status_ = 0;
#endif
};

TEST_F(ToolOutputs, TheRunAfterOneKilledWhileWritingLeavesNoTemporary)
{
    bigObj(300);
    Started killed(QK_TOOL_FILE, {"-m", qktest::ModuleFile().string(), "--mesh", "grid.obj", "-o", "out", "-q"}, dir);
    ASSERT_TRUE(killed.started());
    // Killed as soon as its first temporary shows.
    std::vector<std::string> left;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (left.empty() && killed.running() && std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(dir / "out")) left = Temporaries(dir / "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    killed.kill();
    ASSERT_FALSE(left.empty()) << "the run ended before a temporary was seen";
    ASSERT_FALSE(Temporaries(dir / "out").empty());

    const qktest::ToolRun next = run({"--mesh", "grid.obj", "-o", "out", "--outputs", "csv"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_THAT(Temporaries(dir / "out"), testing::IsEmpty());
}

#ifndef _WIN32
// Ctrl-C (or a polite kill) in the middle of the writing: the run removes
// its own temporaries on the way out.
TEST_F(ToolOutputs, AnInterruptedRunRemovesItsTemporaries)
{
    bigObj(300);
    Started interrupted(QK_TOOL_FILE, {"-m", qktest::ModuleFile().string(), "--mesh", "grid.obj", "-o", "out", "-q"},
                        dir);
    ASSERT_TRUE(interrupted.started());
    std::vector<std::string> left;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (left.empty() && interrupted.running() && std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(dir / "out")) left = Temporaries(dir / "out");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(left.empty()) << "the run ended before a temporary was seen";
    const int status = interrupted.signal(SIGINT);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_THAT(Temporaries(dir / "out"), testing::IsEmpty());
}
#endif

}  // namespace

// Runs the viewport-uv executable in a test's folder and keeps what it said;
// shared by the tests that drive the tool end to end.
#pragma once

#include "module_file.hpp"
#include "test_folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace qktest {

// The text quoted for the shell.
inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline std::string ReadText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// A fresh folder per test, the tool run inside it with the built module
// unless the arguments name one with -m.
class ToolFolder : public TestFolder {
protected:
    explicit ToolFolder(const char* prefix) : TestFolder(prefix) {}

    ToolRun run(const std::vector<std::string>& args)
    {
        std::string command = "cd " + Quote(dir.string()) + " && " + Quote(QK_TOOL_FILE);
        // Appended piece by piece: GCC 12 sees a false overlap (-Wrestrict)
        // in `" " + Quote(a)` once it inlines the string insert.
        const auto add = [&command](const std::string& arg) { command.append(" ").append(Quote(arg)); };
        if (std::find(args.begin(), args.end(), "-m") == args.end()) {
            command += " -m";
            add(ModuleFile().string());
        }
        for (const auto& a : args) add(a);
        command += " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        ToolRun result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadText(dir / "stdout.txt");
        result.err = ReadText(dir / "stderr.txt");
        std::filesystem::remove(dir / "stdout.txt");
        std::filesystem::remove(dir / "stderr.txt");
        return result;
    }

    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

}  // namespace qktest

// Runs the viewport-uv executable in a test's folder and keeps what it said;
// shared by the tests that drive the tool end to end.
#pragma once

#include "module_file.hpp"
#include "test_folder.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/wait.h>
#endif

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

// The (u, v) pairs of a CSV the tool wrote, in point order.
inline std::vector<std::array<double, 2>> ReadCsv(const std::filesystem::path& file)
{
    std::vector<std::array<double, 2>> uvs;
    const auto lines = Lines(ReadText(file));
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        size_t index = 0;
        char comma = 0;
        double u = 0, v = 0;
        in >> index >> comma >> u >> comma >> v;
        uvs.push_back({u, v});
    }
    return uvs;
}

#ifdef _WIN32
// One argument for CreateProcess's command line, as the C runtime splits it
// again: quoted when it has blanks or quotes, backslashes doubled before a
// quote.
inline std::wstring WindowsArgument(const std::wstring& arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The program run in `folder` with its output and errors into files there;
// its exit code, or -1 when it could not be started.
inline int RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& folder, const std::filesystem::path& out,
                      const std::filesystem::path& err)
{
    std::wstring line = WindowsArgument(program.wstring());
    // The arguments are UTF-8, as the tool takes them.
    for (const auto& a : args)
        line += L" " + WindowsArgument(std::filesystem::path(std::u8string(a.begin(), a.end())).wstring());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto create = [&](const std::filesystem::path& file) {
        return CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const HANDLE outFile = create(out), errFile = create(err);
    STARTUPINFOW start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = outFile;
    start.hStdError = errFile;
    PROCESS_INFORMATION process{};
    const std::wstring cwd = folder.wstring();
    const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                                        &start, &process);
    DWORD code = static_cast<DWORD>(-1);
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(outFile);
    CloseHandle(errFile);
    return started ? static_cast<int>(code) : -1;
}

// What a console shows: the C runtime writes \r\n for each \n there.
inline std::string ConsoleText(std::string text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}
#endif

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
#ifdef _WIN32
        std::vector<std::string> all;
        if (std::find(args.begin(), args.end(), "-m") == args.end()) all = {"-m", ModuleFile().string()};
        all.insert(all.end(), args.begin(), args.end());
        ToolRun result;
        result.exitCode = RunProgram(QK_TOOL_FILE, all, dir, dir / "stdout.txt", dir / "stderr.txt");
        result.out = ConsoleText(ReadText(dir / "stdout.txt"));
        result.err = ConsoleText(ReadText(dir / "stderr.txt"));
        std::filesystem::remove(dir / "stdout.txt");
        std::filesystem::remove(dir / "stderr.txt");
        return result;
#else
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
#endif
    }

    std::filesystem::path write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
};

}  // namespace qktest

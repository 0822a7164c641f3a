// A fresh folder per test, removed when the test passes (kept for a look when
// it fails).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace qktest {

class TestFolder : public testing::Test {
protected:
    // prefix names the suite's folder under the temporary directory.
    explicit TestFolder(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = std::filesystem::temp_directory_path() /
              (prefix_ + std::to_string(::getpid())) / name;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override
    {
        if (HasFailure()) return;
        std::filesystem::remove_all(dir);
        std::error_code ec;
        std::filesystem::remove(dir.parent_path(), ec);  // only once the last test's folder is gone
    }

    std::filesystem::path dir;

private:
    std::string prefix_;
};

}  // namespace qktest

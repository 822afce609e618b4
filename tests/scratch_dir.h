// Scratch folders for tests: one per test program run (the normal and the
// sanitizer builds may run the same test at the same time), one subfolder per
// test, all removed when the test program ends.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace scratch {

// This test program's folder.
inline const std::filesystem::path& root() {
    struct Root {
        std::filesystem::path path = std::filesystem::temp_directory_path() / ("zeb_test." + std::to_string(getpid()));
        ~Root() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Root root;
    return root.path;
}

// A new empty folder with a short path, for tests that need one (a DOS
// current directory holds at most 63 characters).
inline std::filesystem::path fresh_dir() {
    static int made = 0;
    const std::filesystem::path dir = root() / ("d" + std::to_string(++made));
    std::filesystem::create_directories(dir);
    return dir;
}

// A path for `name` in the current test's folder under the area `area`.
inline std::string path_for(const std::string& area, const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = std::string(info->test_suite_name()) + "." + info->name();
    for (char& ch : test)
        if (ch == '/') ch = '_';
    const std::filesystem::path dir = root() / area / test;
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

}  // namespace scratch

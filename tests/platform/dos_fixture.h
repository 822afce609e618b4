// A small host directory tree made by each test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_dir.h"

namespace dos_test {

// Gives a test one scratch root and takes paths relative to it: dir() and file() create what they
// name, missing parents included, and read() returns the bytes.
class TempTree {
public:
    TempTree() { root_ = std::filesystem::weakly_canonical(scratch::fresh_dir()); }
    ~TempTree() {
        // With an error code, a failed removal does not throw, which in a destructor would end the
        // program.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would remove the tree while the other still used it.
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path dir(const std::string& rel) const {
        std::filesystem::create_directories(root_ / rel);
        return root_ / rel;
    }
    std::filesystem::path file(const std::string& rel, const std::string& content = "") const {
        std::filesystem::create_directories((root_ / rel).parent_path());
        // The temporary stream closes with this statement, so the content is flushed before the
        // path is returned.
        std::ofstream(root_ / rel, std::ios::binary) << content;
        return root_ / rel;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(root_ / rel, std::ios::binary);
        // A missing file reads as "", just as an empty one does.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path root_;
};

}  // namespace dos_test

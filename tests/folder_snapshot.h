// Every entry below a folder: name (relative to it) -> content, "<dir>" for
// a folder, "-> x" for a symbolic link to x, "<special>" for anything else
// (a FIFO is not opened), so that a test can say what changed and what did
// not.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace folder_snapshot {

using Folder = std::map<std::string, std::string>;

inline Folder snapshot(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    Folder out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "<dir>";
        else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        } else
            out[rel] = "<special>";
    }
    return out;
}

}  // namespace folder_snapshot

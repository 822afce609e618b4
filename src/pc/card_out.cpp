// The --card-out file.
#include "card_out.h"

#include <cerrno>
#include <cstring>

namespace pc {

CardOutFile::CardOutFile(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        std::fprintf(stderr, "zeb: --card-out %s: %s; the card's output is not written\n", path.c_str(),
                     std::strerror(errno));
}

CardOutFile::~CardOutFile() {
    if (file_) std::fclose(file_);
}

}  // namespace pc

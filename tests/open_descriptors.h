// How many file descriptors this process holds (its entries in
// /proc/self/fd, the one opendir holds and . and .. included): a file left
// open shows as one more after a call than before it.  Shared by the tests
// and the fuzz targets.
#pragma once

#include <dirent.h>

inline int open_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

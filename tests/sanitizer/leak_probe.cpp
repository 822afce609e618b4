// Loses memory three ways, as a fault of the program would: with new, with
// malloc, and through the C++ library (a string's own buffer).  The sanitizer
// build's test runs it under the system-library suppressions and expects
// every one of these reported.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void* volatile kept;  // keeps the compiler from dropping the allocations

[[gnu::noinline]] void lose_new() { kept = new char[4321]; }
[[gnu::noinline]] void lose_malloc() { kept = std::malloc(4322); }
[[gnu::noinline]] void lose_string() { kept = new std::string(4323, 'x'); }
}  // namespace

int main() {
    lose_new();
    lose_malloc();
    lose_string();
    kept = nullptr;
    return 0;
}

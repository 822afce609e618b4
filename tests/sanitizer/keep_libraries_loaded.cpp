// Preloaded into the sanitizer build's window runs: dlclose() leaves every
// library loaded.  SDL and Mesa unload the X and GL libraries at shut-down;
// what such a library still held in its own data then shows as leaked, in a
// module that no longer exists, so that no suppression can name it.  With
// the library kept, its allocations stay reachable or are reported under
// its name (see lsan_system_libs.supp).
extern "C" int dlclose(void*) { return 0; }

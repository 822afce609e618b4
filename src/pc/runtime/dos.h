// The run-time services the program sees: DOS, the BIOS and the C run-time
// library of a real-mode PC, as our emulated machine provides them.
//
// Everything the program calls lives in namespace zeb, the same namespace as
// the program itself, so that names such as clock(), chdir() or open() mean
// the machine's services and never the host's.  Far and huge pointers are
// plain pointers into the machine's conventional memory.
#pragma once

#include <cstdint>
#include <cstdio>

#include "quit_request.h"

// DOS open() flags, as the DOS run-time library numbers them.
#ifdef O_RDONLY
#undef O_RDONLY
#endif
#ifdef O_BINARY
#undef O_BINARY
#endif
#define O_RDONLY 0x0001
#define O_BINARY 0x8000

namespace zeb {

// ---------------------------------------------------------------- ports, CPU
unsigned char inportb(unsigned port);
void outportb(unsigned port, unsigned char value);
void disable();  // CLI: no hardware interrupt is delivered until enable()
void enable();   // STI

// Software interrupts on a register record (INT 21h, INT 33h, ...).
struct REGPACK {
    std::uint16_t r_ax, r_bx, r_cx, r_dx, r_bp, r_si, r_di, r_ds, r_es, r_flags;
};
void intr(int intno, REGPACK* regs);

// Code the program installs on an interrupt vector or in the mouse driver is
// registered under a far address of its own (segment:offset), so that the
// program saves, installs and restores vectors exactly as it would on DOS.
using interrupt_routine = void (*)();
std::uint32_t far_address(interrupt_routine routine);  // segment << 16 | offset
inline unsigned far_segment(std::uint32_t fa) { return fa >> 16; }
inline unsigned far_offset(std::uint32_t fa) { return fa & 0xFFFFu; }

// ---------------------------------------------------------------- memory
void* farmalloc(std::uint32_t nbytes);
void* farrealloc(void* block, std::uint32_t nbytes);
void farfree(void* block);
std::uint32_t farcoreleft();
// Physical (DMA) address of a byte in conventional memory: segment * 16 + offset.
std::uint32_t physical_address(const void* p);
// Static program data that a device must be able to reach (for example the
// one-byte scratch the interrupt probe hands to the DMA controller).  It lives
// in the program's data area below the far heap, for the whole run.
void* program_data(std::uint32_t nbytes);
// Fill n bytes with a value (setmem of the run-time library).
void setmem(void* dest, std::uint32_t n, char value);

// ---------------------------------------------------------------- time
constexpr double CLK_TCK = 18.2;  // clock() ticks per second
long clock();                     // ticks since the program started
void delay(unsigned milliseconds);
// Give up the time slice: every busy-wait loop of the program calls this once
// per pass when it found nothing to do.
void idle();

// ---------------------------------------------------------------- keyboard
int kbhit();
int getch();  // extended keys: 0, then the scan code on the next call

// ---------------------------------------------------------------- speaker
void sound(unsigned frequency);
void nosound();

// ---------------------------------------------------------------- drives, directories
int getdisk();                              // 0 = A:
int setdisk(int drive);                     // returns the number of drive letters
int getcurdir(int drive, char* directory);  // drive 0 = current, 1 = A:; 0 or -1
int chdir(const char* path);                // 0 or -1; takes \ and /

constexpr int FA_RDONLY = 0x01;
constexpr int FA_HIDDEN = 0x02;
constexpr int FA_SYSTEM = 0x04;
constexpr int FA_LABEL = 0x08;
constexpr int FA_DIREC = 0x10;
constexpr int FA_ARCH = 0x20;

// Host names may be longer than DOS's 8.3, so ff_name has room for them.
struct ffblk {
    char ff_reserved[21];
    char ff_attrib;
    unsigned ff_ftime;
    unsigned ff_fdate;
    long ff_fsize;
    char ff_name[256];
};
int findfirst(const char* pattern, ffblk* block, int attrib);  // 0 or -1
int findnext(ffblk* block);                                    // 0 or -1

// ---------------------------------------------------------------- files
// The DOS error code of the latest file or directory call that failed (the
// run-time library's _doserrno); a call that succeeds leaves it as it was.
extern int doserrno;
constexpr int DOS_FILE_NOT_FOUND = 2;
constexpr int DOS_PATH_NOT_FOUND = 3;
constexpr int DOS_TOO_MANY_OPEN_FILES = 4;
constexpr int DOS_ACCESS_DENIED = 5;
constexpr int DOS_INVALID_HANDLE = 6;
constexpr int DOS_NO_MORE_FILES = 18;
constexpr int DOS_READ_FAULT = 30;

// Paths are DOS paths: drive letters, \ or /, matched against host names
// without regard to case, relative to the current directory of the drive.
int open(const char* path, int access);                // handle or -1
int read(int handle, void* buf, unsigned nbytes);      // bytes read, 0 at end, -1
int close(int handle);                                 // 0 or -1
long filelength(int handle);                           // bytes in the open file, or -1
std::FILE* fopen(const char* path, const char* mode);  // host stream
int rename(const char* oldpath, const char* newpath);  // 0 or -1
int unlink(const char* path);                          // 0 or -1
// fprintf, fputc, fwrite and fclose on the returned stream are the host's.

// Creating files without ever touching an existing one.  A failed call
// leaves the reason in errno: EEXIST (the name is taken, in any case),
// ENOENT (no such directory, or a name DOS cannot hold), ENOSPC (the disk
// is full), others.
int creatnew(const char* path, int attrib);  // DOS 5Bh: handle of a new file, or -1
// The same for a temporary that replace_file() will put in place: where the
// host can, it has no name until then, so nothing of it outlives a process
// that is killed on the way; unlink(path) discards it.
int creatnew_pending(const char* path);
int write(int handle, const void* buf, unsigned nbytes);  // to a created file: nbytes or -1
std::FILE* fdopen(int handle, const char* mode);          // stream on a created handle ("wb")
// DOS 4300h: 0 with the attributes in *attrib (FA_RDONLY: cannot be
// replaced), else the DOS error: 2 file not found, 3 path not found (also
// for a name DOS cannot hold).
int _dos_getfileattr(const char* path, unsigned* attrib);
// The platform's replace for Save: the complete file `newpath` takes the
// place of the one file `target` names (its exact spelling, else the same
// name in any case, else a new file), in one step: flushed to disk, renamed
// over the target, the directory flushed.  0, or -1 with errno and nothing
// changed.  rename() above still refuses an existing target, as DOS does.
int replace_file(const char* newpath, const char* target);

// ---------------------------------------------------------------- program end
// QuitRequest (quit_request.h) is thrown out of a wait for input when the
// user closes the window, presses Ctrl+C, or the script has ended.

// exit() ends the program with a status; it unwinds to the host, which shuts
// the machine down.  Assertion reports follow the run-time library's form.
[[noreturn]] void exit(int status);
[[noreturn]] void assert_fail(const char* expr, const char* file, int line);

}  // namespace zeb

#ifdef __FILE_NAME__
#define ZEB_SOURCE_NAME __FILE_NAME__
#else
#define ZEB_SOURCE_NAME __FILE__
#endif
// The program's check: on failure "Assertion failed: <e>, file <module>, line <n>"
// on standard error and exit status 3.
#define zeb_assert(e) ((e) ? (void)0 : ::zeb::assert_fail(#e, ZEB_SOURCE_NAME, __LINE__))

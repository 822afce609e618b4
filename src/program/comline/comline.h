// Slash qualifiers on the command line: /NAME=value or /NAME.
//
// Each lookup finds one qualifier in the argument vector comv (NULL-terminated,
// entry 0 the program path), stores its value in *var and removes the entries
// it used, moving the later ones (the NULL included) down.  An entry is the
// qualifier when it repeats more than sig - 1 leading characters of name, byte
// for byte; sig equal to the length of name asks for the name in full.
//
// Results: the number of entries left (program path included) on success or
// when the qualifier is absent (var unchanged then; a flag reads 0), or
//   -1  name NULL or empty, sig below 2 (com_get_char: also var NULL)
//   -2  the matched characters are not followed by "=" (flag: by the end)
//   -3  "=" ends the entry (integer and real)
//   -4  a character the kind does not allow
//   -5  real: more than one ".", "e"/"E", or "-" on either side of the exponent
// On a negative result neither the vector nor var has changed (a flag reads 0).
#pragma once

#include <cstdint>

namespace zeb {

int com_get_int(const char* name, int sig, std::int16_t* var, char** comv);
int com_get_float(const char* name, int sig, float* var, char** comv);
int com_get_char(const char* name, int sig, char* var, char** comv);
int com_get_flag(const char* name, int sig, std::int16_t* var, char** comv);

}  // namespace zeb

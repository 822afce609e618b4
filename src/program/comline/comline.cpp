// The qualifier parser.
#include "comline.h"

#include <cstdlib>
#include <cstring>

namespace zeb {

namespace {

constexpr int COM_BAD_ARGS = -1;
constexpr int COM_NO_EQUALS = -2;
constexpr int COM_NO_VALUE = -3;
constexpr int COM_BAD_CHAR = -4;
constexpr int COM_BAD_REAL = -5;

constexpr int COM_TEXT_MAX = 255;  // a joined text value, without its terminator

int com_count(char** comv)
{
    int n = 0;
    while (comv[n] != NULL)
        n++;
    return n;
}

// Remove count entries from index first on, moving the rest and the NULL down.
int com_remove(char** comv, int first, int count)
{
    int i = first;
    do {
        comv[i] = comv[i + count];
    } while (comv[i++] != NULL);
    return com_count(comv);
}

// The lookup shared by all kinds.  Returns the index of the qualifier's entry
// and sets *rest to the characters that follow the matched prefix, or returns
// -1 when no entry matches.
int com_find(const char* name, int sig, char** comv, const char** rest)
{
    int threshold = sig - 1;
    int name_len = static_cast<int>(std::strlen(name));
    if (threshold > name_len)
        threshold = name_len;
    for (int i = 0; comv[i] != NULL; i++) {
        const char* entry = comv[i];
        int common = 0;
        while (entry[common] != '\0' && name[common] != '\0' && entry[common] == name[common])
            common++;
        if (common > threshold) {
            *rest = entry + common;
            return i;
        }
    }
    return -1;
}

bool com_bad_args(const char* name, int sig)
{
    return name == NULL || name[0] == '\0' || sig < 2;
}

// Find a value qualifier: the index of its entry and its value (after "="),
// or a negative result: -1 when absent (*result then holds the count),
// -2 when "=" does not follow.
int com_find_value(const char* name, int sig, char** comv, const char** value, int* result)
{
    const char* rest;
    int index = com_find(name, sig, comv, &rest);
    if (index < 0) {
        *result = com_count(comv);
        return -1;
    }
    if (*rest != '=') {
        *result = COM_NO_EQUALS;
        return -1;
    }
    *value = rest + 1;
    return index;
}

}  // namespace

int com_get_int(const char* name, int sig, std::int16_t* var, char** comv)
{
    if (com_bad_args(name, sig))
        return COM_BAD_ARGS;
    const char* value;
    int result;
    int index = com_find_value(name, sig, comv, &value, &result);
    if (index < 0)
        return result;
    if (*value == '\0')
        return COM_NO_VALUE;
    const char* p = value;
    bool negative = *p == '-';
    if (negative)
        p++;
    const char* digits = p;
    for (; *p != '\0'; p++)
        if (*p < '0' || *p > '9')
            return COM_BAD_CHAR;
    // A lone "-" has no number in it and leaves the variable alone.  A number
    // beyond the 16-bit range is held at its limit rather than wrapped, so that
    // no large value can pass for a small one.
    if (*digits != '\0') {
        long n = 0;
        for (p = digits; *p != '\0'; p++) {
            n = n * 10 + (*p - '0');
            if (n > 32768)
                n = 32768;
        }
        if (negative)
            n = -n;
        if (n > 32767)
            n = 32767;
        *var = static_cast<std::int16_t>(n);
    }
    return com_remove(comv, index, 1);
}

int com_get_float(const char* name, int sig, float* var, char** comv)
{
    if (com_bad_args(name, sig))
        return COM_BAD_ARGS;
    const char* value;
    int result;
    int index = com_find_value(name, sig, comv, &value, &result);
    if (index < 0)
        return result;
    if (*value == '\0')
        return COM_NO_VALUE;
    int minus = 0, points = 0, exponents = 0;
    const char* p = value;
    for (; *p != '\0'; p++) {
        char c = *p;
        if (c == '-') {
            minus++;
        } else if (c == '.') {
            points++;
        } else if (c == 'e' || c == 'E') {
            exponents++;
            if (minus <= 1)
                minus = 0;
        } else if (c < '0' || c > '9') {
            break;
        }
    }
    if (*p != '\0')
        return COM_BAD_CHAR;
    if (points > 1 || exponents > 1 || minus > 1)
        return COM_BAD_REAL;
    char* end;
    float f = std::strtof(value, &end);
    if (end != value)
        *var = f;
    return com_remove(comv, index, 1);
}

int com_get_char(const char* name, int sig, char* var, char** comv)
{
    if (com_bad_args(name, sig) || var == NULL)
        return COM_BAD_ARGS;
    const char* value;
    int result;
    int index = com_find_value(name, sig, comv, &value, &result);
    if (index < 0)
        return result;

    // A quoted value may run over several entries, up to the first entry
    // (this one included) whose last character is a double quote.
    int last = index;
    if (value[0] == '"') {
        for (int i = index; comv[i] != NULL; i++) {
            std::size_t len = std::strlen(comv[i]);
            if (len > 0 && comv[i][len - 1] == '"') {
                last = i;
                break;
            }
        }
    }

    // The joined value: the entries' texts with one space between them.  Its
    // enclosing quotes are dropped when it both begins and ends with one (a
    // lone quote becomes empty).  What goes beyond the working area's 255
    // characters is cut off.
    std::size_t total = std::strlen(value);
    for (int i = index + 1; i <= last; i++)
        total += 1 + std::strlen(comv[i]);
    const char* last_text = last == index ? value : comv[last];
    std::size_t last_len = std::strlen(last_text);
    bool quoted = value[0] == '"' && last_len > 0 && last_text[last_len - 1] == '"';
    std::size_t from = 0, to = total;  // the part of the joined value kept
    if (quoted) {
        from = 1;
        to = total >= 2 ? total - 1 : 1;
    }

    char work[COM_TEXT_MAX + 1];
    std::size_t pos = 0;  // position in the joined value
    int out = 0;
    for (int i = index; i <= last; i++) {
        const char* text = i == index ? value : comv[i];
        if (i != index) {
            if (pos >= from && pos < to && out < COM_TEXT_MAX)
                work[out++] = ' ';
            pos++;
        }
        for (; *text != '\0'; text++, pos++)
            if (pos >= from && pos < to && out < COM_TEXT_MAX)
                work[out++] = *text;
    }
    work[out] = '\0';
    std::strcpy(var, work);
    return com_remove(comv, index, last - index + 1);
}

int com_get_flag(const char* name, int sig, std::int16_t* var, char** comv)
{
    *var = 0;
    if (com_bad_args(name, sig))
        return COM_BAD_ARGS;
    const char* rest;
    int index = com_find(name, sig, comv, &rest);
    if (index < 0)
        return com_count(comv);
    if (*rest != '\0')
        return COM_NO_EQUALS;
    *var = 1;
    return com_remove(comv, index, 1);
}

}  // namespace zeb

// The qualifier parser: lookups, results and what they leave in the vector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "comline/comline.h"

namespace {

// An argument vector made by the test: the program path, the entries, NULL.
struct Argv {
    // Takes the strings by value and puts the program path in front before any pointer is taken.
    // Inserting moves the strings, and a short string can hold its characters inside itself, so a
    // pointer taken earlier could dangle. For the same reason text must not grow or be reassigned
    // afterwards without renewing ptrs.
    explicit Argv(std::vector<std::string> entries) : text(std::move(entries)) {
        text.insert(text.begin(), "ZEB.EXE");
        for (auto& s : text) ptrs.push_back(s.data());
        ptrs.push_back(nullptr);
    }
    char** v() { return ptrs.data(); }
    // Walks ptrs, not text, because the parser takes entries out of the pointer array while the
    // strings stay in text. It stops at the first NULL and includes the program path, so a vector
    // emptied of its qualifiers gives one entry, not none.
    std::vector<std::string> left() const {
        std::vector<std::string> out;
        for (std::size_t i = 0; ptrs[i] != nullptr; ++i) out.push_back(ptrs[i]);
        return out;
    }
    std::vector<std::string> text;
    std::vector<char*> ptrs;
};

using Entries = std::vector<std::string>;

// One call and its outcome. sig is how many leading characters must agree before an entry counts
// as a match: with 3, "/PO=220" is taken, "/P=220" is passed over, and "/POX=220" matches but is
// then refused for its X.
struct IntCase {
    const char* name;
    int sig;
    Entries entries;
    // Zero or more is the number of entries left, program path included, whether or not a match
    // was found: three entries plus the path, less the one taken, give 3. Negative results are
    // refusals: -1 bad arguments, -2 a wrong or incomplete name, -3 no value, -4 a character that
    // does not belong.
    int result;
    std::int16_t value;  // after a preset of -1
    Entries left;        // what stays after the program path
};

TEST(ComGetInt, TableOfEntries) {
    const IntCase cases[] = {
        {"/PORT", 5, {"/PORT=220"}, 1, 220, {}},
        {"/PORT", 3, {"/PO=220"}, 1, 220, {}},
        {"/PORT", 3, {"/POR=220"}, 1, 220, {}},
        {"/PORT", 3, {"/P=220"}, 2, -1, {"/P=220"}},
        {"/PORT", 3, {"/POX=220"}, -2, -1, {"/POX=220"}},
        {"/PORT", 5, {"/port=220"}, 2, -1, {"/port=220"}},
        {"/PORT", 5, {"-PORT=220"}, 2, -1, {"-PORT=220"}},  // the first character counts too
        {"/PORT", 3, {"XPO=220"}, 2, -1, {"XPO=220"}},
        {"/PORT", 5, {"/PORTX=1"}, -2, -1, {"/PORTX=1"}},
        {"/PORT", 5, {"/PORT"}, -2, -1, {"/PORT"}},
        {"/PORT", 5, {"/PORT="}, -3, -1, {"/PORT="}},
        {"/PORT", 5, {"/PORT=0x220"}, -4, -1, {"/PORT=0x220"}},
        {"/PORT", 5, {"/PORT=22O"}, -4, -1, {"/PORT=22O"}},
        {"/PORT", 5, {"/PORT=-7"}, 1, -7, {}},
        {"/PORT", 5, {"/PORT=-"}, 1, -1, {}},  // passes, converts nothing
        {"/PORT", 5, {"/PORT=7-"}, -4, -1, {"/PORT=7-"}},
        {"/PORT", 5, {"/PORT=1 2"}, -4, -1, {"/PORT=1 2"}},
        // Beyond 16 bits a value is held at the limit, never wrapped into range.
        {"/PORT", 5, {"/PORT=65756"}, 1, 32767, {}},
        {"/PORT", 5, {"/PORT=-99999999999999999999"}, 1, -32768, {}},
        {"/PORT", 5, {"/PORT=32767"}, 1, 32767, {}},
        {"/PORT", 5, {"/PORT=-32768"}, 1, -32768, {}},
        // Other entries stay in order around the removed one; the first match wins.
        {"/IRQ", 4, {"/PORT=220", "/IRQ=7", "X.VOC"}, 3, 7, {"/PORT=220", "X.VOC"}},
        {"/IRQ", 4, {"/IRQ=5", "/IRQ=7"}, 2, 5, {"/IRQ=7"}},
        // sig longer than the name: nothing can match.
        {"/PORT", 6, {"/PORT=220"}, 2, -1, {"/PORT=220"}},
        // Bad arguments.
        {"/PORT", 1, {"/PORT=220"}, -1, -1, {"/PORT=220"}},
        {"", 5, {"/PORT=220"}, -1, -1, {"/PORT=220"}},
        {nullptr, 5, {"/PORT=220"}, -1, -1, {"/PORT=220"}},
    };
    for (const IntCase& c : cases) {
        // A std::string must not be built from a null pointer, and one row passes a null name.
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " sig " + std::to_string(c.sig) + " " +
                     (c.entries.empty() ? "" : c.entries[0]));
        Argv argv(c.entries);
        // The preset shows whether the variable was written, which the result alone cannot tell,
        // since "not found" also returns a count.
        std::int16_t value = -1;
        EXPECT_EQ(zeb::com_get_int(c.name, c.sig, &value, argv.v()), c.result);
        EXPECT_EQ(value, c.value);
        Entries expected{"ZEB.EXE"};
        expected.insert(expected.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(argv.left(), expected);
    }
}

TEST(ComGetInt, ProgramPathIsComparedLikeAnyEntry) {
    Argv argv({});
    argv.text[0] = "/PORT=210";
    // The assignment may have moved the characters, so the pointer is taken again.
    argv.ptrs[0] = argv.text[0].data();
    std::int16_t value = -1;
    // The only entry is taken, so the count left is 0 and the NULL moves down into slot 0.
    EXPECT_EQ(zeb::com_get_int("/PORT", 5, &value, argv.v()), 0);
    EXPECT_EQ(value, 210);
    EXPECT_EQ(argv.ptrs[0], nullptr);

    Argv flags({"X.VOC"});
    flags.text[0] = "/QUIET";
    flags.ptrs[0] = flags.text[0].data();
    value = -1;
    EXPECT_EQ(zeb::com_get_flag("/QUIET", 2, &value, flags.v()), 1);
    EXPECT_EQ(value, 1);
    // Removal closes the gap: the later entry and the NULL each move down one slot.
    EXPECT_STREQ(flags.ptrs[0], "X.VOC");
    EXPECT_EQ(flags.ptrs[1], nullptr);
}

struct FloatCase {
    const char* entry;
    int result;
    float value;  // preset 99
};

TEST(ComGetFloat, TableOfValues) {
    // Here -4 marks a character no number may hold, such as x or +, and -5 allowed characters in a
    // wrong arrangement. One minus may stand before the exponent letter and one after it, so
    // "-1.5e-3" passes while "--1" and "1e--2" do not.
    const FloatCase cases[] = {
        {"/PORT=-1.5e-3", 1, -0.0015f}, {"/PORT=2.5", 1, 2.5f},
        {"/PORT=1E3", 1, 1000.0f},      {"/PORT=-1.5E-2", 1, -0.015f},
        {"/PORT=1.2.3", -5, 99.0f},     {"/PORT=--1", -5, 99.0f},
        {"/PORT=1e2e3", -5, 99.0f},     {"/PORT=1e--2", -5, 99.0f},
        {"/PORT=--1e2", -5, 99.0f},  // two signs before the letter are not forgiven by it
        {"/PORT=1+2", -4, 99.0f},       {"/PORT=1x", -4, 99.0f},
        {"/PORT=", -3, 99.0f},          {"/PORT", -2, 99.0f},
        {"/PORT=-", 1, 99.0f},  // passes, converts nothing
        {"/PORT=.", 1, 99.0f},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.entry);
        Argv argv({c.entry});
        float value = 99.0f;
        EXPECT_EQ(zeb::com_get_float("/PORT", 5, &value, argv.v()), c.result);
        EXPECT_FLOAT_EQ(value, c.value);
        // An accepted entry is removed, leaving the path alone; a refused one stays beside it.
        EXPECT_EQ(argv.left().size(), c.result >= 0 ? 1u : 2u);
    }
}

TEST(ComGetFloat, BadArgumentsAreRefusedAndLeaveAllAlone) {
    const struct {
        const char* name;
        int sig;
    } cases[] = {{"/PORT", 1}, {"", 5}, {nullptr, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " sig " + std::to_string(c.sig));
        Argv argv({"/PORT=2.5"});
        float value = 99.0f;
        EXPECT_EQ(zeb::com_get_float(c.name, c.sig, &value, argv.v()), -1);
        EXPECT_FLOAT_EQ(value, 99.0f);
        // The outer parentheses are needed because the macro would otherwise split its arguments
        // at the comma inside the braces.
        EXPECT_EQ(argv.left(), (Entries{"ZEB.EXE", "/PORT=2.5"}));
    }
}

// Joined entries are all removed, so with "a, b and c" taken from a vector of five, path included,
// the result is 2. An empty value is accepted here, where the number lookups return -3.
struct CharCase {
    Entries entries;
    int result;
    const char* value;  // preset "old"
    Entries left;
};

TEST(ComGetChar, QuotedValuesSpanEntries) {
    const CharCase cases[] = {
        {{"/PORT=\"a", "b", "c\""}, 1, "a b c", {}},
        {{"/PORT=\"a", "b", "c\"", "X.VOC"}, 2, "a b c", {"X.VOC"}},
        {{"/PORT="}, 1, "", {}},
        {{"/PORT=name"}, 1, "name", {}},
        {{"/PORT=\"quoted\""}, 1, "quoted", {}},
        {{"/PORT=\""}, 1, "", {}},                                   // a lone quote becomes empty
        {{"/PORT=\"a", "b"}, 2, "\"a", {"b"}},                       // no closing quote: the entry alone
        {{"X", "/PORT=\"a", "b\"", "c\""}, 3, "a b", {"X", "c\""}},  // the first closing entry
        {{"/PORT"}, -2, "old", {"/PORT"}},
        {{"/PORTX=1"}, -2, "old", {"/PORTX=1"}},
        {{"/IRQ=7"}, 2, "old", {"/IRQ=7"}},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.entries[0]);
        Argv argv(c.entries);
        // Has room for the longest result, 255 characters and the terminator.
        char value[300] = "old";
        EXPECT_EQ(zeb::com_get_char("/PORT", 5, value, argv.v()), c.result);
        EXPECT_STREQ(value, c.value);
        Entries expected{"ZEB.EXE"};
        expected.insert(expected.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(argv.left(), expected);
    }
}

TEST(ComGetChar, NullVariableIsRefused) {
    Argv argv({"/PORT=x"});
    EXPECT_EQ(zeb::com_get_char("/PORT", 5, nullptr, argv.v()), -1);
    EXPECT_EQ(argv.left().size(), 2u);
}

TEST(ComGetChar, JoinedValueIsCutAt255Characters) {
    // Quotes are dropped from the whole joined value, then it is cut to fit.
    std::string first = "/PORT=\"" + std::string(200, 'a');
    // Without its quotes the joined value is 200 + 1 + 100 = 301 characters. The cut at 255 keeps
    // the 200 a's, the space and 54 b's.
    std::string second = std::string(100, 'b') + "\"";
    Argv argv({first, second, "REST"});
    char value[400];
    // Filling with a nonzero character means the comparison can only succeed if the call writes
    // its own terminator.
    std::memset(value, 'z', sizeof value);
    EXPECT_EQ(zeb::com_get_char("/PORT", 5, value, argv.v()), 2);
    std::string expected = std::string(200, 'a') + " " + std::string(54, 'b');
    EXPECT_EQ(std::string(value), expected);
    // Both joined entries go whole, even though part of the second was cut off.
    EXPECT_EQ(argv.left(), (Entries{"ZEB.EXE", "REST"}));
}

TEST(ComGetFlag, PresenceAndMisuse) {
    struct {
        Entries entries;
        int result;
        std::int16_t value;
    } cases[] = {
        {{"/PORT"}, 1, 1},
        {{"/PORT=220"}, -2, 0},
        {{"/PORTS"}, -2, 0},
        {{"X.VOC"}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries[0]);
        Argv argv(c.entries);
        // Neither 0 nor 1, so a 0 afterwards proves that the call wrote it, also when the flag is
        // absent or misused.
        std::int16_t value = 5;
        EXPECT_EQ(zeb::com_get_flag("/PORT", 5, &value, argv.v()), c.result);
        EXPECT_EQ(value, c.value);
    }
    Argv argv({"/PORT"});
    std::int16_t value = 5;
    // A sig of 1 is refused as in the other lookups, but the variable still changes, whereas the
    // float lookup leaves its variable alone.
    EXPECT_EQ(zeb::com_get_flag("/PORT", 1, &value, argv.v()), -1);
    EXPECT_EQ(value, 0);  // cleared before anything else
}

}  // namespace

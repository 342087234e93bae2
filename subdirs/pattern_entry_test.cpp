#include "subdirs/pattern_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/host/machine.h"

using namespace std::string_literals;

namespace subdirs {
namespace {

const std::string drivePrompt = "Press ESC to terminate programme, or Press Disc Drive letter....";
const std::string patternPrompt = "\r\n\r\nNominate filename(s) (* and/or ? accepted).....";

// --- pattern entry -------------------------------------------------------------

struct EntryCase {
    const char* what;
    std::string keys;
    std::string echo;   // what is shown behind "C:"
    const char* templ;  // the template after Enter; null: the entry was abandoned
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.what; }

class PatternEntry : public testing::TestWithParam<EntryCase> {};

TEST_P(PatternEntry, EchoesAndFillsTheTemplate) {
    const EntryCase& c = GetParam();
    dos::host::Machine& m = dos::host::resetMachine();
    m.keyboard.script(c.keys);
    FinderSelection selection{3, 'C', "C:"};
    selection.searchRecord.driveNumber = 3;
    bool completed = false;
    int code = dos::host::runProgram([&] {
        enterPattern(selection);
        completed = true;
    });
    EXPECT_EQ(m.output.captured, patternPrompt + "C:" + c.echo);
    if (c.templ) {
        EXPECT_TRUE(completed);
        EXPECT_EQ(std::string(selection.searchRecord.patternTemplate, 11), c.templ);
    } else {
        EXPECT_FALSE(completed);
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(m.inputEnded);
    }
    EXPECT_EQ(selection.searchRecord.driveNumber, 3);
    for (uint8_t b : selection.searchRecord.rest) EXPECT_EQ(b, 0);
    EXPECT_EQ(dos::host::called(0x210C), 0u);  // nothing is discarded before the pattern
}

INSTANTIATE_TEST_SUITE_P(
    Finder, PatternEntry,
    testing::Values(
        EntryCase{"plain name, no type", "ABC\r", "ABC", "ABC        "},
        EntryCase{"lower case shown and stored in upper case", "ab.c\r", "AB.C", "AB      C  "},
        EntryCase{"star dot star: every file", "*.*\r", "????????.???", "???????????"},
        EntryCase{"star alone: names without a type", "*\r", "????????", "????????   "},
        EntryCase{"star fills the rest of the name part", "ab*.c\r", "AB??????.C", "AB??????C  "},
        EntryCase{"star in the last name place", "abcdefg*\r", "ABCDEFG?", "ABCDEFG?   "},
        EntryCase{"star in the type part", "x.*\r", "X.???", "X       ???"},
        EntryCase{"question marks stay", "?a?.?\r", "?A?.?", "?A?     ?  "},
        EntryCase{"dot with nothing behind it", "a.\r", "A.", "A          "},
        EntryCase{"dot after a full name part", "abcdefgh.i\r", "ABCDEFGH.I", "ABCDEFGHI  "},
        EntryCase{"accepted marks", "!#$%&()-.@^_\r", "!#$%&()-.@^_", "!#$%&()-@^_"},
        EntryCase{"more accepted marks", "{}~09?\r", "{}~09?", "{}~09?     "},
        // Refused keys beep and are not shown.
        EntryCase{"Enter before any character", "\rx\r", "\aX", "X          "},
        EntryCase{"ninth name character", "abcdefghi\r", "ABCDEFGH\a", "ABCDEFGH   "},
        EntryCase{"fourth type character", "a.bcde\r", "A.BCD\a", "A       BCD"},
        EntryCase{"star in a full type part", "a.bcd*\r", "A.BCD\a", "A       BCD"},
        EntryCase{"second dot", "a.b.\r", "A.B\a", "A       B  "},
        EntryCase{"leading dot", ".a\r", "\aA", "A          "},
        EntryCase{"refused marks", " \"'+,/:;<=>[\\]`|A\r", std::string(16, '\a') + "A", "A          "},
        EntryCase{"control codes, delete, codes without a character, codes above 127",
                  "\x01\t\n\x03\x1a\x7f\0H\0\0\x80\xe9\xff"
                  "A\r"s,
                  std::string(11, '\a') + "A", "A          "},
        // Backspace.
        EntryCase{"backspace with nothing shown", "\bx\r", "X", "X          "},
        EntryCase{"backspace over the dot: seven more name characters", "ab.\b\bcdefghij\r", "AB.\b \b\b \bCDEFGHI\a",
                  "ACDEFGHI   "},
        EntryCase{"backspace over a star run, one at a time", "a*\b\b\r", "A???????\b \b\b \b", "A?????     "},
        EntryCase{"backspace in the type part", "a.bc\bd\r", "A.BC\b \bD", "A       BD "},
        EntryCase{"backspace over the dot after a full name", "abcdefgh.\bi\r", "ABCDEFGH.\b \b\a", "ABCDEFGH   "},
        // Esc abandons the entry, at any point.
        EntryCase{"Esc at once", "\x1b", "", nullptr}, EntryCase{"Esc in the type part", "ab.c\x1b", "AB.C", nullptr}));

TEST(PatternEntry, TemplateHoldsThePlaceholderBeforeAnyEntry) {
    FinderSelection selection{};
    EXPECT_EQ(std::string(selection.searchRecord.patternTemplate, 11), "FILENAMETYP");
}

TEST(AcceptanceTable, StoresEachCodeAsTheEntryRulesSay) {
    std::string accepted;
    for (int code = 0; code < 128; ++code)
        if (acceptanceTable[code] != ' ') accepted += static_cast<char>(code);
    EXPECT_EQ(accepted, "!#$%&()*-0123456789?@ABCDEFGHIJKLMNOPQRSTUVWXYZ\\^_abcdefghijklmnopqrstuvwxyz{}~");
    EXPECT_EQ(acceptanceTable['*'], '?');
    EXPECT_EQ(acceptanceTable['q'], 'Q');
    EXPECT_EQ(acceptanceTable['\\'], '\\');  // refused by its own test
}

// --- drive key ---------------------------------------------------------------

struct DriveCase {
    const char* what;
    std::string key;
    uint8_t driveNumber;  // 0: the program ends
    char letter;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.what; }

class DriveKey : public testing::TestWithParam<DriveCase> {};

TEST_P(DriveKey, SelectsADriveOrEnds) {
    const DriveCase& c = GetParam();
    dos::host::Machine& m = dos::host::resetMachine();
    m.keyboard.script(c.key + "more keys");
    FinderSelection selection{};
    bool selected = false;
    int code = dos::host::runProgram([&] {
        readDriveKey(selection);
        selected = true;
    });
    EXPECT_EQ(m.output.captured, drivePrompt);  // the key is not echoed
    EXPECT_EQ(dos::host::called(0x210C), 1u);
    EXPECT_EQ(dos::host::called(0x1600), 1u);
    if (c.driveNumber == 0) {
        EXPECT_FALSE(selected);
        EXPECT_EQ(code, 0);
        return;
    }
    ASSERT_TRUE(selected);
    EXPECT_EQ(selection.driveNumber, c.driveNumber);
    EXPECT_EQ(selection.driveLetter, c.letter);
    EXPECT_EQ(selection.searchRecord.driveNumber, c.driveNumber);
    EXPECT_EQ(std::string(selection.startPath), (std::string{c.letter, ':'}));
}

INSTANTIATE_TEST_SUITE_P(
    Finder, DriveKey,
    testing::Values(DriveCase{"c", "c", 3, 'C'},                                                                //
                    DriveCase{"C", "C", 3, 'C'},                                                                //
                    DriveCase{"a", "a", 1, 'A'},                                                                //
                    DriveCase{"z", "z", 26, 'Z'},                                                               //
                    DriveCase{"[", "[", 27, '['},                                                               //
                    DriveCase{"{ folds to [", "{", 27, '['},                                                    //
                    DriveCase{"| folds to backslash", "|", 28, '\\'}, DriveCase{"~ folds to ^", "~", 30, '^'},  //
                    DriveCase{"delete folds to _", "\x7f", 31, '_'}, DriveCase{"_", "_", 31, '_'},              //
                    DriveCase{"Esc", "\x1b", 0, 0}, DriveCase{"Enter", "\r", 0, 0}, DriveCase{"a digit", "5", 0, 0},
                    DriveCase{"the space bar", " ", 0, 0}, DriveCase{"@ just below A", "@", 0, 0},
                    DriveCase{"grave accent, not folded", "`", 0, 0}, DriveCase{"a cursor key", "\0H"s, 0, 0},
                    DriveCase{"a code above 127", "\xe1", 0, 0}));

}  // namespace
}  // namespace subdirs

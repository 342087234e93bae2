// The built converter run headless, keys on standard input, on temporary
// directories mounted as drives A and B: the screen it leaves on standard
// output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/awkward_names.h"
#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

namespace {

using testsupport::RunResult;
using testsupport::TempTree;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

class HeadlessRun : public ::testing::Test {
protected:
    TempTree a, b;

    RunResult run(const std::string& keys, std::vector<std::pair<std::string, std::string>> env = {}) {
        env.push_back({"DOS_DRIVE_A", a.path()});
        env.push_back({"DOS_DRIVE_B", b.path()});
        testsupport::RunOptions options;
        options.env = env;
        options.directory = a.path();
        return testsupport::run(testsupport::binary("hexconv"), keys, options);
    }
    // The screen written at the end: exactly 25 lines.
    static std::vector<std::string> screen(const RunResult& r) {
        std::vector<std::string> rows = lines(r.out);
        EXPECT_EQ(rows.size(), 25u) << r.out;
        EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
        rows.resize(25);
        return rows;
    }
};

TEST_F(HeadlessRun, MenuListsDriveBUntilTheKeysRunOut) {
    b.file("prog.com", "x");
    b.file("README", "x");
    b.file("a long name.txt", "x");
    b.file(".hidden", "x");
    b.dir("SUB");
    RunResult r = run("");
    EXPECT_EQ(r.status, 1);  // the keys ran out at the function prompt
    EXPECT_FALSE(r.err.empty());
    std::vector<std::string> rows = screen(r);
    EXPECT_EQ(rows[3], std::string(25, ' ') + "HEX FILE CONVERSION PROGRAM");
    EXPECT_EQ(rows[5], "         I - Instructions");
    EXPECT_EQ(rows[8], "         D - Switch Default Drive (Current=B:)");
    EXPECT_EQ(rows[9], "         X - EXIT to DOS");
    EXPECT_EQ(rows[11], "README       ALONGN^1.TXT PROG    .COM");
    EXPECT_EQ(rows[12], "");
    EXPECT_EQ(rows[24], "Enter Function Code:");
}

// Host names DOS cannot hold, or that the name entry could not type as
// they stand, are listed under aliases that the entry types back: the
// aliases had "~", which the entry makes a "^", so no alias could be
// opened. Each listed name, typed as shown (or in lower case, which the
// entry folds), opens its own file: H converts it to a text of its bytes.
TEST_F(HeadlessRun, EveryNameTheListingShowsOpensItsFileTypedAsShown) {
    std::vector<testsupport::AwkwardName> names = testsupport::awkwardNames();
    for (const auto& n : names) b.file(n.host, n.host);
    // The listing: cells in byte order of the host names.
    std::vector<testsupport::AwkwardName> sorted = names;
    std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.host < y.host; });
    std::vector<std::string> rows = screen(run(""));
    std::vector<std::string> listed;
    for (int row = 11; row < 24 && !rows[row].empty(); ++row) {
        for (size_t at = 0; at < rows[row].size(); at += 13) {
            std::string cell = rows[row].substr(at, 12);
            std::string name = cell.substr(0, cell.find_last_not_of(' ', 7) + 1);
            if (cell.size() > 9 && cell[9] != ' ') name += "." + cell.substr(9, cell.find_last_not_of(' ') - 8);
            listed.push_back(name);
        }
    }
    std::vector<std::string> expected;
    for (const auto& n : sorted) expected.push_back(n.shown);
    EXPECT_EQ(listed, expected);

    // Aliases numbered past 9 and 99 are typed back as well.
    std::vector<testsupport::AwkwardName> many = testsupport::numberedNames(101);
    for (const auto& n : many) b.file(n.host, n.host);
    for (int i : {0, 8, 9, 98, 99, 100}) names.push_back(many[i]);
    std::string keys;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string typed = names[i].shown;
        if (i % 2) std::transform(typed.begin(), typed.end(), typed.begin(), [](char c) { return std::tolower(c); });
        keys += "h" + typed + "\r" + "a:o" + std::to_string(i) + ".hex\r\r";
    }
    RunResult r = run(keys + "x");
    EXPECT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string hex;
        for (unsigned char c : names[i].host) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02X", c);
            hex += pair;
        }
        std::string text = a.read("O" + std::to_string(i) + ".HEX");
        EXPECT_EQ(text.substr(0, hex.size()), hex) << names[i].shown << " should open " << names[i].host;
    }
}

TEST_F(HeadlessRun, ExitLeavesAClearScreenAndReturnsZero) {
    b.file("X.BIN");
    RunResult r = run("x");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(25, '\n'));
}

TEST_F(HeadlessRun, InstructionsDriveSwitchAndBreakKeyThenExit) {
    a.file("ON.A");
    b.file("ON.B");
    // I, any key, D, the break key (byte 3), then stop at the prompt.
    RunResult r = run("iqd\x03");
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> rows = screen(r);
    EXPECT_EQ(rows[8], "         D - Switch Default Drive (Current=A:)");
    EXPECT_EQ(rows[11], "ON      .A");
    EXPECT_EQ(rows[24], "Enter Function Code:");
    EXPECT_EQ(run("\x03x").status, 0);
}

TEST_F(HeadlessRun, FortyColumnsWhenColumnsSaysSo) {
    b.file("ONE.COM");
    RunResult r = run("", {{"COLUMNS", "40"}});
    std::vector<std::string> rows = screen(r);
    EXPECT_EQ(rows[0], "     HEX FILE CONVERSION PROGRAM");
    EXPECT_EQ(rows[2], " I - Instructions");
    EXPECT_EQ(rows[8], "ONE     .COM");
    r = run("i", {{"COLUMNS", "40"}});
    rows = screen(r);
    EXPECT_EQ(rows[12], "  If not, the default drive will be used");
    EXPECT_EQ(rows[16], "press any key to return to menu");
}

TEST_F(HeadlessRun, DriveWithoutFilesEndsWithTheReport) {
    b.dir("ONLY.DIR");
    b.file(".hidden");
    RunResult r = run("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows = screen(r);
    EXPECT_EQ(rows[9], "         X - EXIT to DOS");
    EXPECT_EQ(rows[11], "");
    EXPECT_EQ(rows[12], "File not found in line 970");
    EXPECT_EQ(rows[24], "");
}

TEST_F(HeadlessRun, DriveOnAMissingDirectoryIsNotReady) {
    b.file("ON.B");
    RunResult r = run("d", {{"DOS_DRIVE_A", a.path() + "/missing"}});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> rows = screen(r);
    EXPECT_EQ(rows[8], "         D - Switch Default Drive (Current=A:)");
    EXPECT_EQ(rows[12], "Disk not Ready in line 970");
}

// Codes typed into a name show as their glyphs: the screen written at the
// end stays 25 lines of UTF-8 text, however the name's codes would act on
// a terminal. The field shows codes above 96 less 32.
struct TypedNameCase {
    const char* name;
    std::string keys;
    std::string input;   // the input field's glyphs, UTF-8
    int inputLength;     // in cells
    std::string output;  // the output field's glyphs
};

void PrintTo(const TypedNameCase& c, std::ostream* os) { *os << c.name; }

class TypedNameOnTheHeadlessScreen : public HeadlessRun, public ::testing::WithParamInterface<TypedNameCase> {};

TEST_P(TypedNameOnTheHeadlessScreen, ShowsAsGlyphsInTwentyFiveLines) {
    const TypedNameCase& c = GetParam();
    b.file("IN.BIN", "x");
    RunResult r = run(c.keys);
    EXPECT_EQ(r.status, 1);  // the keys ran out in a name
    for (char byte : r.out) ASSERT_TRUE(static_cast<unsigned char>(byte) >= 0x20 || byte == '\n') << int(byte);
    std::string row = "BIN= " + c.input + std::string(14 - c.inputLength, ' ') + " OUT= " + c.output;
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(screen(r)[24], row);
}

INSTANTIATE_TEST_SUITE_P(
    Converter, TypedNameOnTheHeadlessScreen,
    ::testing::Values(
        TypedNameCase{"lineFeedEscapeBellTab", "ha\n\x1b\x07\x01\t", "A\u25D9\u2190\u2022\u263A\u25CB", 6, ""},
        // Carriage return ends the input name: the other controls go into the output name.
        TypedNameCase{"controlsInTheOutputName", "hin.bin\r\x0b\x0c\x1b[2J", "IN.BIN", 6, "\u2642\u2640\u2190[2J"},
        TypedNameCase{"highCodes", "h\xa0\xe1\xff\xc0\x80", "\u00C7\u2534\u2580\u00E1`", 5, ""}),
    [](const ::testing::TestParamInfo<TypedNameCase>& info) { return std::string(info.param.name); });

}  // namespace

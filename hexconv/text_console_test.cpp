#include "hexconv/text_console.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hexconv/testing/converter_fixture.h"

namespace hexconv {
namespace {

class TextConsole : public testing::ConverterFixture {
protected:
    void start(int width) {
        setWidth(width);
        startConsole();
    }
    // Rows 1 to 24 labelled "row N" at column 1.
    void labelRows() {
        for (int r = 1; r <= 24; ++r) {
            moveCursor(r, 1);
            writeText(("row " + std::to_string(r)).c_str());
        }
    }
};

TEST_F(TextConsole, StartClearsAndHidesTheCursor) {
    m.video.cells[3][3].character = 'x';
    start(80);
    EXPECT_EQ(m.video.screenText(), std::string(25, '\n'));
    EXPECT_FALSE(m.video.cursorVisible);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 1);
}

TEST_F(TextConsole, MoveRefusesPositionsOffTheScreen) {
    struct Case {
        int width, row, column;
        bool accepted;
    };
    const Case cases[] = {
        {80, 1, 41, true},  {40, 1, 41, false},  // the width test of the start-up
        {40, 1, 40, true},  {80, 25, 80, true}, {80, 1, 81, false}, {80, 0, 1, false},
        {80, 26, 1, false}, {80, 1, 0, false},  {80, -1, 5, false},
    };
    for (const Case& c : cases) {
        start(c.width);
        moveCursor(3, 4);
        EXPECT_EQ(moveCursor(c.row, c.column), c.accepted) << c.width << ": " << c.row << ", " << c.column;
        int row = c.accepted ? c.row : 3, column = c.accepted ? c.column : 4;
        EXPECT_EQ(hexconv::cursorRow(), row);
        EXPECT_EQ(hexconv::cursorColumn(), column);
        EXPECT_EQ(cursorRow(), row);  // the BIOS cursor too
        EXPECT_EQ(cursorColumn(), column);
    }
}

TEST_F(TextConsole, MoveCanShowTheCursor) {
    start(80);
    moveCursor(2, 2);
    EXPECT_FALSE(m.video.cursorVisible);
    moveCursor(25, 1, true);
    EXPECT_TRUE(m.video.cursorVisible);
}

TEST_F(TextConsole, TextIsWrittenAsAWhole) {
    struct Case {
        int width, column, length;
        int firstRow, firstColumn;  // where its first character goes
        int endRow, endColumn;      // the cursor after it
    };
    const Case cases[] = {
        {80, 75, 6, 5, 75, 6, 1},   // fills the row exactly: no line end first
        {80, 76, 6, 6, 1, 6, 7},    // one too long: begins on the next row
        {80, 1, 100, 5, 1, 6, 21},  // longer than a row at column 1: wraps
        {80, 2, 100, 6, 1, 7, 21},  // longer than a row elsewhere: line end, then wraps
        {40, 38, 3, 5, 38, 6, 1},   //
        {40, 39, 3, 6, 1, 6, 4},    //
        {40, 1, 40, 5, 1, 6, 1},    // a whole row of 40
        {80, 80, 1, 5, 80, 6, 1},   // the last column
        {80, 80, 0, 5, 80, 5, 80},  // nothing to write: nothing moves
    };
    for (const Case& c : cases) {
        start(c.width);
        moveCursor(5, c.column);
        std::string text(static_cast<size_t>(c.length), 'x');
        if (c.length) text[0] = 'F';
        writeText(text.c_str());
        std::string where = std::to_string(c.width) + " columns, from " + std::to_string(c.column) + ", " +
                            std::to_string(c.length) + " characters";
        if (c.length) {
            EXPECT_EQ(row(c.firstRow)[c.firstColumn - 1], 'F') << where;
        }
        EXPECT_EQ(cursorRow(), c.endRow) << where;
        EXPECT_EQ(cursorColumn(), c.endColumn) << where;
        EXPECT_EQ(hexconv::cursorRow(), c.endRow) << where;
        EXPECT_EQ(hexconv::cursorColumn(), c.endColumn) << where;
    }
}

// writePlainTextAt places the BIOS cursor once, with the string write:
// the screen, the console's cursor and the BIOS cursor must end as after
// moveCursor and writeText. Texts of 1 to 45 characters on rows 24 and 25
// (the one that scrolls and the one that never does), from columns around
// the row's end, in both widths, and at positions moveCursor refuses.
TEST_F(TextConsole, PlainTextAtAPlaceEndsAsAMoveAndAWrite) {
    struct Screen {
        std::vector<std::string> rows;
        std::vector<uint8_t> attributes;
        int row, column, biosRow, biosColumn;
        bool operator==(const Screen&) const = default;
    };
    auto screen = [this] {
        Screen s{trimmedScreen(), {}, hexconv::cursorRow(), hexconv::cursorColumn(), cursorRow(), cursorColumn()};
        for (int r = 1; r <= 25; ++r) {
            for (int c = 1; c <= consoleWidth(); ++c) s.attributes.push_back(attributeAt(r, c));
        }
        return s;
    };
    for (int width : {80, 40}) {
        for (int row : {24, 25, 26}) {
            for (int column : {1, 2, width - 20, width - 9, width - 1, width, width + 1}) {
                for (int length = 1; length <= 45; ++length) {
                    std::string text;
                    for (int i = 0; i < length; ++i) text += static_cast<char>('A' + i % 26);
                    Screen expected, got;
                    for (bool atOnce : {false, true}) {
                        start(width);
                        labelRows();
                        moveCursor(3, 4);
                        setColours(0, 7);
                        if (atOnce) {
                            writePlainTextAt(row, column, text.c_str(), length);
                            got = screen();
                        } else {
                            moveCursor(row, column);
                            writeText(text.c_str(), length);
                            expected = screen();
                        }
                    }
                    ASSERT_TRUE(got == expected)
                        << width << " columns, row " << row << ", column " << column << ", " << length << " characters";
                }
            }
        }
    }
}

// Cells in colours of their own, straight into video memory, end as the
// same text in those colours written there would; cells that would reach
// the row's last column, or a place off the screen, write nothing.
TEST_F(TextConsole, CellsAtAPlaceEndAsTheirTextInTheirColours) {
    for (int width : {80, 40}) {
        for (int row : {1, 24, 25}) {
            for (int column : {1, 7, width - 20}) {
                const std::string text = " Working   12345 ";
                std::vector<uint8_t> cells;
                for (char c : text) {
                    cells.push_back(static_cast<uint8_t>(c));
                    cells.push_back(0x70);
                }
                start(width);
                labelRows();
                writeCellsAt(row, column, cells.data(), static_cast<int>(text.size()));
                std::vector<std::string> screen = trimmedScreen();
                int biosRow = cursorRow(), biosColumn = cursorColumn();
                start(width);
                labelRows();
                moveCursor(row, column);
                setColours(0, 7);
                writeText(text.c_str());
                setColours(7, 0);
                EXPECT_EQ(screen, trimmedScreen()) << width << " columns, row " << row << ", column " << column;
                EXPECT_EQ(attributeAt(row, column + static_cast<int>(text.size()) - 1), 0x70);
                EXPECT_EQ(hexconv::cursorRow(), row);
                EXPECT_EQ(hexconv::cursorColumn(), column + static_cast<int>(text.size()));
                EXPECT_EQ(biosRow, cursorRow());
                EXPECT_EQ(biosColumn, cursorColumn());
            }
        }
        start(width);
        const uint8_t cells[] = {'x', 0x70, 'y', 0x70};
        writeCellsAt(25, width - 1, cells, 2);  // would reach the last column
        writeCellsAt(26, 1, cells, 2);
        writeCellsAt(1, 0, cells, 2);
        EXPECT_EQ(trimmedScreen(), std::vector<std::string>(25, ""));
    }
}

TEST_F(TextConsole, LineEndAfterATextAndFromColumnOne) {
    start(80);
    moveCursor(3, 10);
    writeText("abc", true);
    EXPECT_EQ(cursorRow(), 4);
    EXPECT_EQ(cursorColumn(), 1);
    writeLineEnd();
    EXPECT_EQ(cursorRow(), 5);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(trimmedRow(3), "         abc");
}

TEST_F(TextConsole, NumberTextHasItsSignPlaceAndTrailingBlank) {
    struct Case {
        int64_t value;
        const char* text;
    };
    const Case cases[] = {{0, " 0 "},
                          {427, " 427 "},
                          {-5, "-5 "},
                          {1234567, " 1234567 "},
                          {12345678, " 12345678 "},  // eight digits and more: still plain digits
                          {INT64_MAX, " 9223372036854775807 "},
                          {INT64_MIN, "-9223372036854775808 "}};
    for (const Case& c : cases) {
        char text[24];
        int length = numberText(c.value, text);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.text);
        EXPECT_EQ(text[length], 0);
    }
    char digits[24];
    EXPECT_EQ(std::string(digits, static_cast<size_t>(decimalText(970, digits))), "970");
    EXPECT_EQ(std::string(digits, static_cast<size_t>(decimalText(0, digits))), "0");
}

TEST_F(TextConsole, NumberCountsItsTrailingBlankWhenItMustFit) {
    start(40);
    moveCursor(5, 36);  // five columns left: " 427 " fits
    writeNumber(427);
    EXPECT_EQ(row(5).substr(35), " 427 ");
    moveCursor(7, 37);  // four left: a line end first
    writeNumber(427);
    EXPECT_EQ(trimmedRow(7), "");
    EXPECT_EQ(row(8).substr(0, 5), " 427 ");
}

TEST_F(TextConsole, EveryCharacterTakesTheColoursInForce) {
    start(80);
    moveCursor(2, 1);
    setColours(0, 7);
    writeText("ab");
    setColours(7, 0);
    writeText("c");
    setColours(15, 1);
    writeText("d");
    EXPECT_EQ(attributeAt(2, 1), 0x70);
    EXPECT_EQ(attributeAt(2, 2), 0x70);
    EXPECT_EQ(attributeAt(2, 3), 0x07);
    EXPECT_EQ(attributeAt(2, 4), 0x1F);
    EXPECT_EQ(attributeAt(2, 5), 0x07);  // untouched
    setColours(0, 7);
    clearScreen();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(attributeAt(r, 80), 0x70);
}

TEST_F(TextConsole, LineEndFromRowTwentyFourOrTwentyFiveScrollsRowsOneToTwentyFour) {
    for (int from : {24, 25}) {
        start(80);
        labelRows();
        moveCursor(25, 1);
        writeText("status");
        moveCursor(from, 5);
        writeLineEnd();
        EXPECT_EQ(cursorRow(), 24) << from;
        EXPECT_EQ(cursorColumn(), 1) << from;
        EXPECT_EQ(trimmedRow(1), "row 2") << from;
        EXPECT_EQ(trimmedRow(23), "row 24") << from;
        EXPECT_EQ(trimmedRow(24), "") << from;
        EXPECT_EQ(trimmedRow(25), "status") << from;
    }
}

TEST_F(TextConsole, TextThatFillsRowTwentyFourScrollsAndTheCursorStaysOnIt) {
    start(80);
    labelRows();
    moveCursor(24, 78);
    writeText("abc");
    EXPECT_EQ(trimmedRow(23), "row 24" + std::string(71, ' ') + "abc");
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 1);
    writeText("d");
    EXPECT_EQ(trimmedRow(24), "d");
    EXPECT_EQ(cursorColumn(), 2);
}

TEST_F(TextConsole, ScrollingFillsRowTwentyFourInTheCurrentColours) {
    start(80);
    setColours(0, 7);
    moveCursor(24, 1);
    writeLineEnd();
    EXPECT_EQ(attributeAt(24, 1), 0x70);
    EXPECT_EQ(attributeAt(23, 1), 0x07);
}

TEST_F(TextConsole, WrapFromTheLastColumnOfRowTwentyFiveScrollsAndRowTwentyFiveStays) {
    start(40);
    labelRows();
    moveCursor(25, 1);
    writeText(std::string(39, '=').c_str());
    writeText("ab");  // does not fit the one column left: goes to the next row
    EXPECT_EQ(trimmedRow(25), std::string(39, '='));
    EXPECT_EQ(trimmedRow(24), "ab");
    EXPECT_EQ(trimmedRow(23), "row 24");
    EXPECT_EQ(trimmedRow(1), "row 2");
    moveCursor(25, 40);
    writeText("z");
    EXPECT_EQ(row(25)[39], 'z');
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_EQ(trimmedRow(23), "ab");
}

TEST_F(TextConsole, ControlCodesAreWrittenAsCharacters) {
    start(80);
    moveCursor(1, 1);
    writeText("a\r\n\x1b\tb");
    EXPECT_EQ(row(1).substr(0, 6), "a\r\n\x1b\tb");
    EXPECT_EQ(cursorColumn(), 7);
}

TEST_F(TextConsole, KeysOrdinaryAndExtended) {
    start(80);
    Key key{};
    EXPECT_FALSE(pollKey(&key));
    m.keyboard.script(std::string("a\r\0\x3b", 4));
    ASSERT_TRUE(pollKey(&key));
    EXPECT_EQ(key.code, 'a');
    EXPECT_FALSE(key.extended);
    key = waitForKey();
    EXPECT_EQ(key.code, 13);
    EXPECT_FALSE(key.extended);
    key = waitForKey();  // F1
    EXPECT_TRUE(key.extended);
    EXPECT_EQ(key.code, 0);
    EXPECT_EQ(key.scan, 0x3B);
    EXPECT_FALSE(pollKey(&key));
}

}  // namespace
}  // namespace hexconv

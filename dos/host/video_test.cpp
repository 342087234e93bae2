#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/cp437.h"
#include "dos/dos.h"
#include "dos/host/machine.h"
#include "dos/host/video.h"

namespace {

using dos::host::Video;

class VideoServices : public ::testing::Test {
protected:
    dos::host::Machine& m = dos::host::resetMachine();
    const Video& v = m.video;
};

TEST_F(VideoServices, StartAsABlankScreenOfEightyColumnsInLightGreyOnBlack) {
    EXPECT_EQ(dos::videoColumns(), 80);
    for (int r = 0; r < Video::rows; ++r) {
        EXPECT_EQ(v.rowText(r), std::string(80, ' '));
        for (int c = 0; c < 80; ++c) ASSERT_EQ(v.cells[r][c].attribute, 0x07);
    }
    EXPECT_EQ(m.calls[0x100F], 1u);
}

TEST_F(VideoServices, WriteLeavesTheCursorAndRunsOnIntoTheNextRows) {
    m.video.columns = 40;
    dos::setCursorPosition(2, 38);
    dos::writeCharAndAttribute('x', 0x70, 5);
    uint8_t row, column;
    dos::getCursorPosition(&row, &column);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 38);
    EXPECT_EQ(v.rowText(2).substr(36), "  xx");
    EXPECT_EQ(v.rowText(3).substr(0, 4), "xxx ");
    EXPECT_EQ(v.cells[3][2].attribute, 0x70);
    EXPECT_EQ(v.cells[3][3].attribute, 0x07);
}

TEST_F(VideoServices, WriteStopsAtTheEndOfThePage) {
    dos::setCursorPosition(24, 78);
    dos::writeCharAndAttribute('z', 0x07, 1000);
    EXPECT_EQ(v.rowText(24).substr(76), "  zz");
    EXPECT_EQ(v.rowText(0), std::string(80, ' '));
}

TEST_F(VideoServices, EveryCodeIsAGlyph) {
    dos::setCursorPosition(0, 0);
    dos::writeCharAndAttribute('\r', 0x07, 1);
    dos::setCursorPosition(0, 1);
    dos::writeCharAndAttribute('\x1b', 0x07, 1);
    EXPECT_EQ(v.cells[0][0].character, 13);
    EXPECT_EQ(v.cells[0][1].character, 27);
}

TEST_F(VideoServices, StringWriteRunsOnAndActsOnItsFourControls) {
    m.video.columns = 40;
    dos::setCursorPosition(9, 9);
    dos::writeString("abc", 3, 0x70, 2, 38, false);  // runs on into the next row
    EXPECT_EQ(v.rowText(2).substr(38), "ab");
    EXPECT_EQ(v.rowText(3).substr(0, 2), "c ");
    EXPECT_EQ(v.cells[3][0].attribute, 0x70);
    EXPECT_EQ(v.cursorRow, 9);  // not asked to move
    EXPECT_EQ(v.cursorColumn, 9);
    // Bell, backspace, line feed and carriage return; the escape is a glyph.
    dos::writeString("xy\bz\a\n\rq\x1b", 9, 0x07, 5, 0, true);
    EXPECT_EQ(v.rowText(5).substr(0, 3), "xz ");
    EXPECT_EQ(v.rowText(6).substr(0, 3), "q\x1b ");
    EXPECT_EQ(v.cursorRow, 6);
    EXPECT_EQ(v.cursorColumn, 2);
}

TEST_F(VideoServices, StringWriteScrollsTheWholeScreenAfterTheLastCell) {
    dos::setCursorPosition(0, 0);
    dos::writeCharAndAttribute('t', 0x07, 80);
    dos::writeString("end", 3, 0x07, 24, 78, true);
    EXPECT_EQ(v.rowText(23).substr(78), "en");
    EXPECT_EQ(v.rowText(24).substr(0, 2), "d ");
    EXPECT_EQ(v.rowText(0), std::string(80, ' '));  // the row of t's scrolled away
    EXPECT_EQ(v.cursorRow, 24);
    EXPECT_EQ(v.cursorColumn, 1);
}

// A run written at once takes a short way when it fits its row and holds
// no control; written one code at a time it never does. Both must leave the
// same cells and cursor: texts of every length from 1 to 40, from columns
// around the row's end, on the middle and last rows, in both widths, plain
// and with each control or another low code at its start, middle or end.
TEST_F(VideoServices, StringWriteAtOnceMatchesOneCodeAtATime) {
    struct Screen {
        Video video;
        bool operator==(const Screen& other) const {
            return std::memcmp(video.cells, other.video.cells, sizeof video.cells) == 0 &&
                   video.cursorRow == other.video.cursorRow && video.cursorColumn == other.video.cursorColumn;
        }
    };
    Video before;  // something to scroll and to overwrite
    for (int r = 0; r < Video::rows; ++r) {
        for (int c = 0; c < Video::maxColumns; ++c)
            before.cells[r][c] = {static_cast<uint8_t>('a' + (r + c) % 26), 0x07};
    }
    before.cells[Video::rows - 1][0].attribute = 0x1E;
    before.cursorRow = before.cursorColumn = 3;
    auto run = [&](int columns, int row, int column, const std::string& text, bool moveCursor, bool atOnce) {
        m.video = before;
        m.video.columns = columns;
        if (atOnce) {
            dos::writeString(text.data(), static_cast<uint16_t>(text.size()), 0x70, static_cast<uint8_t>(row),
                             static_cast<uint8_t>(column), moveCursor);
        } else {
            uint8_t r = static_cast<uint8_t>(row), c = static_cast<uint8_t>(column);
            for (char code : text) {
                dos::writeString(&code, 1, 0x70, r, c, true);
                r = m.video.cursorRow;
                c = m.video.cursorColumn;
            }
            if (!moveCursor) dos::setCursorPosition(3, 3);
        }
        return Screen{m.video};
    };
    for (int columns : {80, 40}) {
        for (int row : {12, 24}) {
            for (int column : {0, columns - 33, columns - 17, columns - 9, columns - 1}) {
                for (size_t length = 1; length <= 40; ++length) {
                    std::string plain;
                    for (size_t i = 0; i < length; ++i) plain += static_cast<char>('A' + i % 26);
                    std::vector<std::string> texts = {plain};
                    for (char low : {'\a', '\b', '\n', '\r', '\t'}) {
                        for (size_t at : {size_t{0}, length / 2, length - 1}) {
                            texts.push_back(plain);
                            texts.back()[at] = low;
                        }
                    }
                    for (const std::string& text : texts) {
                        for (bool moveCursor : {true, false}) {
                            ASSERT_TRUE(run(columns, row, column, text, moveCursor, true) ==
                                        run(columns, row, column, text, moveCursor, false))
                                << columns << " columns, row " << row << ", column " << column << ", length " << length
                                << ", codes " << ::testing::PrintToString(text) << ", move " << moveCursor;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(VideoServices, ScrollMovesOnlyTheWindow) {
    for (int r = 0; r < Video::rows; ++r) {
        dos::setCursorPosition(static_cast<uint8_t>(r), 0);
        dos::writeCharAndAttribute(static_cast<char>('A' + r), 0x07, 80);
    }
    dos::scrollUp(2, 0x70, 1, 10, 23, 19);
    EXPECT_EQ(v.rowText(0), std::string(80, 'A'));
    EXPECT_EQ(v.rowText(1), std::string(10, 'B') + std::string(10, 'D') + std::string(60, 'B'));
    EXPECT_EQ(v.rowText(21), std::string(10, 'V') + std::string(10, 'X') + std::string(60, 'V'));
    EXPECT_EQ(v.rowText(22), std::string(10, 'W') + std::string(10, ' ') + std::string(60, 'W'));
    EXPECT_EQ(v.rowText(23), std::string(10, 'X') + std::string(10, ' ') + std::string(60, 'X'));
    EXPECT_EQ(v.cells[23][12].attribute, 0x70);
    EXPECT_EQ(v.rowText(24), std::string(80, 'Y'));
}

TEST_F(VideoServices, ScrollOfNoLinesOrMoreThanTheWindowBlanksIt) {
    for (uint8_t lines : {0, 30}) {
        dos::setCursorPosition(0, 0);
        dos::writeCharAndAttribute('q', 0x07, 2000);
        dos::scrollUp(lines, 0x70, 0, 0, 24, 79);
        EXPECT_EQ(v.screenText(), std::string(25, '\n')) << int(lines);
        EXPECT_EQ(v.cells[24][79].attribute, 0x70);
    }
}

TEST_F(VideoServices, HeadlessScreenIsTwentyFiveTrimmedLines) {
    dos::setCursorPosition(3, 5);
    dos::writeCharAndAttribute('a', 0x07, 2);
    dos::setCursorPosition(24, 0);
    dos::writeCharAndAttribute(' ', 0x70, 10);
    std::string expected = "\n\n\n     aa\n" + std::string(21, '\n');
    EXPECT_EQ(v.screenText(), expected);
}

// A cell's code and the glyph the dump shows for it, in UTF-8.
struct GlyphCase {
    uint8_t code;
    const char* utf8;
};

// Codes that a terminal would take as controls, and codes above 127 that
// are no characters of their own in UTF-8.
TEST_F(VideoServices, HeadlessScreenShowsEachCellAsItsGlyph) {
    const GlyphCase cases[] = {{0, " "},         {1, "\u263A"},    {7, "\u2022"},    {8, "\u25D8"},
                               {10, "\u25D9"},   {13, "\u266A"},   {27, "\u2190"},   {31, "\u25BC"},
                               {'A', "A"},       {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x9E, "\u20A7"},
                               {0xB3, "\u2502"}, {0xE1, "\u00DF"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"}};
    for (const GlyphCase& c : cases) {
        dos::setCursorPosition(0, 0);
        dos::writeCharAndAttribute(' ', 0x07, 2000);
        dos::setCursorPosition(2, 3);
        dos::writeCharAndAttribute(static_cast<char>(c.code), 0x07, 1);
        dos::setCursorPosition(2, 4);  // a cell after it: a code 0 inside a row is a blank that stays
        dos::writeCharAndAttribute('x', 0x07, 1);
        std::string expected = "\n\n   " + std::string(c.utf8) + "x\n" + std::string(22, '\n');
        EXPECT_EQ(v.screenText(), expected) << int(c.code);
        char bytes[3];
        EXPECT_EQ(std::string(bytes, static_cast<size_t>(dos::cp437Utf8(c.code, bytes))), c.utf8) << int(c.code);
    }
}

// Whether `text` is UTF-8 of code points from U+0000 to U+FFFF and no
// surrogates, each in its shortest form.
bool isUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
        auto follows = [&](size_t k) { return i + k < text.size() && (b(k) & 0xC0) == 0x80; };
        if (b(0) < 0x80) {
            i += 1;
        } else if (b(0) >= 0xC2 && b(0) < 0xE0 && follows(1)) {
            i += 2;
        } else if (b(0) >= 0xE0 && b(0) < 0xF0 && follows(1) && follows(2) && (b(0) != 0xE0 || b(1) >= 0xA0) &&
                   (b(0) != 0xED || b(1) < 0xA0)) {
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

TEST_F(VideoServices, HeadlessScreenOfEveryCodeIsTwentyFiveLinesOfPlainUtf8) {
    for (int columns : {80, 40}) {
        m.video.columns = columns;
        // Every code, over and over, filling the screen to its last cell.
        for (int i = 0; i < Video::rows * columns; ++i) {
            dos::setCursorPosition(static_cast<uint8_t>(i / columns), static_cast<uint8_t>(i % columns));
            dos::writeCharAndAttribute(static_cast<char>((i * 7) % 256), 0x07, 1);
        }
        std::string text = v.screenText();
        EXPECT_TRUE(isUtf8(text)) << columns;
        size_t lines = 0;
        for (char c : text) {
            lines += c == '\n';
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
        }
        EXPECT_EQ(lines, 25u) << columns;
        EXPECT_EQ(text.back(), '\n');
    }
}

// Code 0 is a blank like 32 and goes with the trailing blanks; 255, the
// no-break space, is a glyph of its own and stays.
TEST_F(VideoServices, HeadlessScreenTrimsCodeZeroButNotTheNoBreakSpace) {
    dos::setCursorPosition(0, 0);
    dos::writeCharAndAttribute('a', 0x07, 1);
    dos::setCursorPosition(0, 1);
    dos::writeCharAndAttribute('\0', 0x07, 3);
    dos::setCursorPosition(0, 4);
    dos::writeCharAndAttribute(' ', 0x07, 2);
    dos::setCursorPosition(1, 0);
    dos::writeCharAndAttribute('b', 0x07, 1);
    dos::setCursorPosition(1, 1);
    dos::writeCharAndAttribute('\xff', 0x07, 1);
    EXPECT_EQ(v.screenText(), "a\nb\u00A0\n" + std::string(23, '\n'));
}

// The screen's cells as the adapter's memory from B800:0000, row after
// row in the screen's width, a character and an attribute each: moves of
// every length and place, in both widths, land where single bytes would,
// and read back byte by byte; beyond the page nothing is kept.
TEST_F(VideoServices, CellsAreTheAdaptersMemoryFromB800) {
    for (int width : {80, 40}) {
        // A machine of its own for each case below: the fixture's is gone after the first.
        dos::host::resetMachine().video.columns = width;
        EXPECT_EQ(dos::videoMode(), width == 80 ? 3 : 1);
        const uint16_t page = static_cast<uint16_t>(25 * width * 2);
        for (uint16_t count : {1, 2, 15, 16, 17, 38, 48, 49, 200}) {
            for (uint16_t at : {uint16_t{0}, uint16_t{1}, uint16_t(width * 2 - 20), uint16_t(24 * width * 2),
                                uint16_t(page - 40), uint16_t(page - 1), page}) {
                std::vector<uint8_t> bytes(count);
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(0x41 + (i + at) % 50);
                dos::host::resetMachine().video.columns = width;
                dos::copyToFar(0xB800, at, bytes.data(), count);
                Video moved = dos::host::machine().video;
                dos::host::resetMachine().video.columns = width;
                for (uint16_t i = 0; i < count; ++i) dos::pokeByte(0xB800, static_cast<uint16_t>(at + i), bytes[i]);
                const Video& poked = dos::host::machine().video;
                ASSERT_EQ(std::memcmp(moved.cells, poked.cells, sizeof moved.cells), 0)
                    << width << ": " << count << " at " << at;
                for (uint16_t i = 0; i < count; ++i) {
                    uint16_t offset = static_cast<uint16_t>(at + i);
                    uint8_t expected = offset < page ? bytes[i] : 0xFF;
                    ASSERT_EQ(dos::peekByte(0xB800, offset), expected) << width << ": " << count << " at " << at;
                    if (offset >= page) continue;
                    const dos::host::Cell& cell = poked.cells[offset / 2 / width][offset / 2 % width];
                    ASSERT_EQ(offset % 2 ? cell.attribute : cell.character, bytes[i]);
                }
            }
        }
        EXPECT_TRUE(dos::host::machine().arena.writes.empty());  // the screen is their record
    }
    // The same address by another segment, and words.
    dos::host::resetMachine();
    dos::pokeWord(0xB000, 0x8000 + 160, 0x7041);
    EXPECT_EQ(dos::host::machine().video.cells[1][0].character, 'A');
    EXPECT_EQ(dos::host::machine().video.cells[1][0].attribute, 0x70);
    EXPECT_EQ(dos::peekWord(0xB800, 160), 0x7041);
}

// Frames moved in one call land as one move after another: the screen
// shows each in turn (a draw made between them sees it whole) and then
// the last, in both widths and for moves of every kind. With no draw due
// between them only the last is seen.
std::vector<std::string> framesSeen;
void seeFrame() { framesSeen.push_back(dos::host::machine().video.rowText(24)); }

TEST_F(VideoServices, FramesMoveInTurnAsMovesOneByOne) {
    for (int width : {80, 40}) {
        for (uint16_t count : {2, 16, 38, 48, 60}) {
            const int frames = 5;
            std::vector<uint8_t> bytes(static_cast<size_t>(count) * frames);
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 2 ? 0x07 : static_cast<uint8_t>('a' + i / count);
            const auto at = static_cast<uint16_t>(24 * width * 2);
            dos::host::resetMachine().video.columns = width;
            framesSeen.clear();
            dos::host::periodicDraw = seeFrame;
            dos::host::drawDue = 1;
            dos::copyFramesToFar(0xB800, at, bytes.data(), count, frames);
            dos::host::periodicDraw = nullptr;
            dos::host::drawDue = 0;
            std::vector<std::string> expected;
            for (int f = 0; f < frames; ++f) {
                std::string row(static_cast<size_t>(width), ' ');
                row.replace(0, std::min<size_t>(count / 2u, row.size()), std::min<size_t>(count / 2u, row.size()),
                            static_cast<char>('a' + f));
                expected.push_back(row);
            }
            EXPECT_EQ(framesSeen, expected) << width << " columns, " << count << " bytes";
            // With no draw due the screen ends as the moves one by one leave it.
            dos::host::resetMachine().video.columns = width;
            for (int f = 0; f < frames; ++f) dos::copyToFar(0xB800, at, bytes.data() + count * f, count);
            Video oneByOne = dos::host::machine().video;
            dos::host::resetMachine().video.columns = width;
            dos::host::machine().video.dirty = false;
            dos::copyFramesToFar(0xB800, at, bytes.data(), count, frames);
            const Video& inOneCall = dos::host::machine().video;
            EXPECT_EQ(std::memcmp(inOneCall.cells, oneByOne.cells, sizeof oneByOne.cells), 0) << width << ", " << count;
            EXPECT_TRUE(inOneCall.dirty);
        }
    }
}

TEST(HeadlessWidth, FortyOnlyWhenColumnsSaysFortyToSeventyNine) {
    struct Case {
        const char* columns;
        int width;
    };
    const Case cases[] = {{nullptr, 80}, {"", 80},    {"39", 80}, {"40", 40},  {"79", 40},
                          {"80", 80},    {"132", 80}, {"4O", 80}, {"-50", 80}, {"99999999999", 80}};
    for (const Case& c : cases) {
        EXPECT_EQ(dos::host::headlessColumns(c.columns), c.width) << (c.columns ? c.columns : "unset");
    }
}

}  // namespace

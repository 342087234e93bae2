#include "hexconv/instructions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hexconv/testing/converter_fixture.h"

namespace hexconv {
namespace {

const std::vector<std::string> pageLines = {
    "Select desired option from menu:",
    " C converts a file from HEX to binary",
    "   (COM or EXE) format",
    " H converts a file from binary",
    "   (COM or EXE) to HEX format",
    " D switches the default drive and",
    "   displays the directory below",
    "   the command list",
    " X exits the program to DOS",
    "",
    "All filenames must be entered with",
    "  extensions.  Drive may be specified.",
    "  If not, the default drive will be used",
};

class Instructions : public testing::ConverterFixture {
protected:
    Instructions() { addFiles(*driveB, {"PROG.COM"}); }
};

TEST_F(Instructions, PageInEightyColumns) {
    EXPECT_EQ(runWithKeys("i"), 1);  // the keys ran out while the page waited
    std::vector<std::string> expected = pageLines;
    expected.resize(25);
    expected[15] = "press any key to return to menu";
    EXPECT_EQ(trimmedScreen(), expected);
    EXPECT_EQ(cursorRow(), 16);
    EXPECT_EQ(cursorColumn(), 32);
    EXPECT_EQ(attributeAt(1, 1), 0x07);
}

TEST_F(Instructions, FortyColumnsWrapTheFullLineThirteenAndTheLastLineMovesToRowSeventeen) {
    setWidth(40);
    EXPECT_EQ(runWithKeys("I"), 1);
    std::vector<std::string> expected = pageLines;
    expected.resize(25);
    expected[16] = "press any key to return to menu";
    EXPECT_EQ(trimmedScreen(), expected);
    EXPECT_EQ(row(13), "  If not, the default drive will be used");
    EXPECT_EQ(cursorRow(), 17);
}

TEST_F(Instructions, AnyKeyReturnsToTheMenu) {
    for (const std::string& key : {std::string("z"), std::string("\0\x48", 2), std::string("\0\x3b", 2)}) {
        m.keyboard.script("i");
        m.keyboard.script(key);
    }
    EXPECT_EQ(runWithKeys(""), 1);
    EXPECT_EQ(menusDrawn(), 4u);
    EXPECT_EQ(trimmedRow(25), "Enter Function Code:");
}

}  // namespace
}  // namespace hexconv

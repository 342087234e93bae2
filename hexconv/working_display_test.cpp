#include "hexconv/working_display.h"

#include <gtest/gtest.h>

#include <string>

#include "hexconv/converter_state.h"
#include "hexconv/file_prompts.h"
#include "hexconv/testing/converter_fixture.h"
#include "hexconv/text_console.h"

namespace hexconv {
namespace {

using WorkingDisplay = testing::ConverterFixture;

TEST_F(WorkingDisplay, WorkingAlternatesItsColoursAndClearsTheRest) {
    for (int width : {80, 40}) {
        startAsTheMenuLeaves(width);
        moveCursor(25, 1);
        writeText(std::string(static_cast<size_t>(width), '#').c_str());
        showStatusLine();  // as the prompts leave it
        const uint8_t expected[] = {0x07, 0x70, 0x07};
        for (int call = 0; call < 3; ++call) {
            state.byteCount = 32u * static_cast<uint64_t>(call) * 1000;
            showWorking();
            std::string text = " Working   " + std::to_string(state.byteCount) + " ";
            EXPECT_EQ(row(25).substr(0, text.size()), text);
            EXPECT_EQ(row(25).substr(text.size(), static_cast<size_t>(width - 1) - text.size()),
                      std::string(static_cast<size_t>(width - 1) - text.size(), ' '));
            EXPECT_EQ(row(25)[static_cast<size_t>(width - 1)], '#');  // the last column is never cleared
            for (int column = 1; column < width; ++column) {
                uint8_t attribute = column <= static_cast<int>(text.size()) ? expected[call] : 0x07;
                EXPECT_EQ(attributeAt(25, column), attribute) << width << " call " << call << " column " << column;
            }
            EXPECT_EQ(cursorColumn(), static_cast<int>(text.size()) + 1);
        }
    }
}

TEST_F(WorkingDisplay, CountsOfEightDigitsAndMoreArePlainDigits) {
    startAsTheMenuLeaves(80);
    for (uint64_t count : {9999968ull, 10000000ull, 99999999ull, 4294967296ull, 123456789012ull}) {
        state.byteCount = count;
        showWorking();
        EXPECT_EQ(trimmedRow(25), " Working   " + std::to_string(count));
    }
    // Counting on by 32 from a shown count, across new digits.
    state.byteCount = 9952;
    showWorking();
    for (int i = 0; i < 3; ++i) {
        state.byteCount += 32;
        showWorking();
    }
    EXPECT_EQ(trimmedRow(25), " Working   10048");
}

// The shown number is kept and counted on by the step between two displays
// where it can be; every display must still show the count as written anew.
TEST_F(WorkingDisplay, CountsCountedOnShowAsWrittenAnew) {
    struct Case {
        uint64_t first;
        int64_t step;
        int displays;
    };
    const Case cases[] = {
        {0, 32, 400},         // the conversions' step, across 10, 100, 1000 and 10000
        {99968, 32, 3},       // a carry into a new first digit
        {9989, 1, 25},        // steps of one across 9999
        {10, 99, 30},         // the largest step counted on
        {999900, 100, 3},     // a step written anew
        {123456789, -32, 3},  // a count that shrinks
        {9, 1, 3},            // from one digit to two
        {9999936, 32, 6},     // across 10,000,000
        {19968, 32, 700},     // across ten thousands, and the cells of each colour with them
        {49984, 64, 5},       // every other display in one colour
    };
    for (const Case& c : cases) {
        startAsTheMenuLeaves(80);
        state.byteCount = c.first;
        for (int i = 0; i < c.displays; ++i) {
            if (i % 7 == 6) {
                // Another text on row 25 between two displays.
                clearStatusLine();
                writeText(" Checksum found...and verified. <enter>");
            }
            showWorking();
            ASSERT_EQ(trimmedRow(25), " Working   " + std::to_string(state.byteCount)) << c.first << " by " << c.step;
            ASSERT_EQ(cursorColumn(), static_cast<int>(std::to_string(state.byteCount).size()) + 13);
            state.byteCount += static_cast<uint64_t>(c.step);
        }
    }
}

}  // namespace
}  // namespace hexconv

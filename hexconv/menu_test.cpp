#include "hexconv/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hexconv/testing/converter_fixture.h"
#include "hexconv/converter_state.h"

namespace hexconv {
namespace {

using testing::textsAt;

// The menu with drive B holding PROG.COM, README and DATA.HEX.
std::vector<std::string> menuScreen80(const char* drive = "B:") {
    std::vector<std::string> rows(25);
    rows[3] = textsAt({{26, "HEX FILE CONVERSION PROGRAM"}});
    rows[5] = textsAt({{10, "I - Instructions"}});
    rows[6] = textsAt({{10, "C - Convert file FROM Hex Format"}});
    rows[7] = textsAt({{10, "H - Convert file TO Hex Format"}});
    rows[8] = textsAt({{10, std::string("D - Switch Default Drive (Current=") + drive + ")"}});
    rows[9] = textsAt({{10, "X - EXIT to DOS"}});
    rows[11] = textsAt({{1, "PROG    .COM"}, {14, "README"}, {27, "DATA    .HEX"}});
    rows[24] = "Enter Function Code:";
    return rows;
}

std::vector<std::string> menuScreen40() {
    std::vector<std::string> rows(25);
    rows[0] = textsAt({{6, "HEX FILE CONVERSION PROGRAM"}});
    rows[2] = textsAt({{2, "I - Instructions"}});
    rows[3] = textsAt({{2, "C - Convert file FROM Hex Format"}});
    rows[4] = textsAt({{2, "H - Convert file TO Hex Format"}});
    rows[5] = textsAt({{2, "D - Switch Default Drive (Current=B:)"}});
    rows[6] = textsAt({{2, "X - EXIT to DOS"}});
    rows[8] = textsAt({{1, "PROG    .COM"}, {14, "README"}, {27, "DATA    .HEX"}});
    rows[24] = "Enter Function Code:";
    return rows;
}

class Menu : public testing::ConverterFixture {
protected:
    Menu() {
        addFiles(*driveB, {"PROG.COM", "README", "DATA.HEX"});
        addFiles(*driveA, {"ON.A"});
    }
    void expectAllLightGreyOnBlack() {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= m.video.columns; ++c) ASSERT_EQ(attributeAt(r, c), 0x07) << r << ", " << c;
    }
};

TEST_F(Menu, EightyColumnLayout) {
    EXPECT_EQ(runWithKeys(""), 1);  // the keys ran out at the function prompt
    EXPECT_EQ(trimmedScreen(), menuScreen80());
    EXPECT_EQ(row(25).substr(0, 21), "Enter Function Code: ");
    EXPECT_EQ(cursorRow(), 25);
    EXPECT_EQ(cursorColumn(), 22);
    EXPECT_TRUE(m.video.cursorVisible);
    expectAllLightGreyOnBlack();
    EXPECT_EQ(state.topRow, 4);
    EXPECT_EQ(state.centreColumn, 40);
    EXPECT_EQ(state.menuColumn, 10);
    EXPECT_EQ(state.clearWidth, 79);
    EXPECT_EQ(state.workingBackground, 7);
    EXPECT_STREQ(state.defaultDrive, "B:");
    EXPECT_EQ(state.fieldColumn, 1);
}

TEST_F(Menu, FortyColumnLayout) {
    setWidth(40);
    EXPECT_EQ(runWithKeys(""), 1);
    EXPECT_EQ(trimmedScreen(), menuScreen40());
    EXPECT_EQ(cursorRow(), 25);
    EXPECT_EQ(cursorColumn(), 22);
    expectAllLightGreyOnBlack();
    EXPECT_EQ(state.topRow, 1);
    EXPECT_EQ(state.centreColumn, 20);
    EXPECT_EQ(state.menuColumn, 2);
    EXPECT_EQ(state.clearWidth, 39);
}

TEST_F(Menu, BreakKeyAndDiskErrorsAreTakenOverWhileItRuns) {
    runWithKeys("");
    EXPECT_TRUE(m.breakTakenOver);
    EXPECT_TRUE(m.diskErrorsTakenOver);
}

TEST_F(Menu, DriveSwitchesToA) {
    runWithKeys("d");
    std::vector<std::string> onA = menuScreen80("A:");
    onA[11] = "ON      .A";
    EXPECT_EQ(trimmedScreen(), onA);
    EXPECT_STREQ(state.defaultDrive, "A:");
}

TEST_F(Menu, SecondDriveSwitchGoesBackToB) {
    runWithKeys("dd");
    EXPECT_EQ(trimmedScreen(), menuScreen80("B:"));
    EXPECT_STREQ(state.defaultDrive, "B:");
    EXPECT_EQ(menusDrawn(), 3u);
}

// What a key at the function prompt leads to.
enum class Effect { redraw, instructions, driveA, exit };
struct KeyCase {
    const char* name;
    std::string keys;
    Effect effect;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyAtThePrompt : public Menu, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyAtThePrompt, HasItsEffect) {
    const KeyCase& c = GetParam();
    int code = runWithKeys(c.keys);
    switch (c.effect) {
        case Effect::redraw:  // the whole menu drawn again, listing included, and nothing else
            EXPECT_EQ(code, 1);
            EXPECT_EQ(menusDrawn(), 2u);
            EXPECT_EQ(trimmedScreen(), menuScreen80());
            EXPECT_STREQ(state.defaultDrive, "B:");
            break;
        case Effect::instructions:
            EXPECT_EQ(code, 1);
            EXPECT_EQ(menusDrawn(), 1u);
            EXPECT_EQ(trimmedRow(1), "Select desired option from menu:");
            break;
        case Effect::driveA:
            EXPECT_EQ(code, 1);
            EXPECT_EQ(menusDrawn(), 2u);
            EXPECT_EQ(trimmedRow(9), textsAt({{10, "D - Switch Default Drive (Current=A:)"}}));
            break;
        case Effect::exit:  // a clear screen, the cursor at the start of row 2, everything given back
            EXPECT_EQ(code, 0);
            EXPECT_EQ(m.video.screenText(), std::string(25, '\n'));
            EXPECT_EQ(cursorRow(), 2);
            EXPECT_EQ(cursorColumn(), 1);
            EXPECT_TRUE(m.video.cursorVisible);
            EXPECT_FALSE(m.breakTakenOver);
            EXPECT_FALSE(m.diskErrorsTakenOver);
            EXPECT_FALSE(m.inputEnded);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyAtThePrompt,
                         ::testing::Values(KeyCase{"i", "i", Effect::instructions},
                                           KeyCase{"I", "I", Effect::instructions}, KeyCase{"d", "d", Effect::driveA},
                                           KeyCase{"D", "D", Effect::driveA}, KeyCase{"x", "x", Effect::exit},
                                           KeyCase{"X", "X", Effect::exit}, KeyCase{"digit", "1", Effect::redraw},
                                           KeyCase{"enter", "\r", Effect::redraw},
                                           KeyCase{"esc", "\x1b", Effect::redraw},
                                           KeyCase{"blank", " ", Effect::redraw},
                                           KeyCase{"letterNotAFunction", "q", Effect::redraw},
                                           KeyCase{"F1", std::string("\0\x3b", 2), Effect::redraw},
                                           KeyCase{"arrowUp", std::string("\0\x48", 2), Effect::redraw},
                                           // an extended key whose scan code is a function letter's code
                                           KeyCase{"extendedI", std::string("\0i", 2), Effect::redraw}),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(Menu, BreakKeyRedrawsTheMenuTwiceAndNeverEnds) {
    // Code 3, then the extended key 0, 0: neither selects a function.
    EXPECT_EQ(runWithKeys("\x03"), 1);
    EXPECT_EQ(menusDrawn(), 3u);
    EXPECT_EQ(trimmedScreen(), menuScreen80());
    EXPECT_TRUE(m.inputEnded);
}

}  // namespace
}  // namespace hexconv

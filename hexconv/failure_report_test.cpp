#include "hexconv/failure_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dos/dos.h"
#include "dos/host/volume.h"
#include "hexconv/testing/converter_fixture.h"
#include "hexconv/text_console.h"

namespace hexconv {
namespace {

using testing::textsAt;

class FailureReport : public testing::ConverterFixture {
protected:
    // A report from row `row`, column 5, after the console has started.
    int reportFrom(int row, uint8_t code, int line) {
        return dos::host::runProgram([&] {
            dos::takeOverBreakKey();
            dos::takeOverDiskErrors();
            startConsole();
            moveCursor(row, 5);
            writeText("step");
            reportFailure(code, line);
        });
    }
};

TEST_F(FailureReport, MessageOnARowOfItsOwnThenAnEmptyRow) {
    EXPECT_EQ(reportFrom(5, failDiskFull, 730), 0);
    EXPECT_EQ(trimmedRow(5), "    step");
    EXPECT_EQ(trimmedRow(6), "Disk full in line 730");
    EXPECT_EQ(trimmedRow(7), "");
    EXPECT_EQ(cursorRow(), 8);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_TRUE(m.video.cursorVisible);
    EXPECT_FALSE(m.breakTakenOver);
    EXPECT_FALSE(m.diskErrorsTakenOver);
}

TEST_F(FailureReport, NearTheBottomTheRowsAboveScroll) {
    EXPECT_EQ(reportFrom(24, failFileAlreadyOpen, 210), 0);
    // Each of the three line ends from row 24 scrolled rows 1 to 24 once.
    EXPECT_EQ(trimmedRow(21), "    step");
    EXPECT_EQ(trimmedRow(22), "File already open in line 210");
    EXPECT_EQ(trimmedRow(23), "");
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(cursorRow(), 24);
}

TEST_F(FailureReport, TakesTheColoursInForce) {
    dos::host::runProgram([] {
        startConsole();
        setColours(0, 7);
        reportFailure(failDiskNotReady, 970);
    });
    EXPECT_EQ(trimmedRow(2), "Disk not Ready in line 970");
    EXPECT_EQ(attributeAt(2, 1), 0x70);
}

TEST(FailureMessages, Table) {
    struct Case {
        uint8_t code;
        const char* message;
    };
    const Case cases[] = {
        {2, "Syntax error"},
        {5, "Illegal function call"},
        {24, "Device Timeout"},
        {52, "Bad file number"},
        {53, "File not found"},
        {55, "File already open"},
        {57, "Device I/O Error"},
        {61, "Disk full"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {69, "Communication buffer overflow"},
        {70, "Disk Write Protect"},
        {71, "Disk not Ready"},
        {72, "Disk Media Error"},
        // codes without a text of their own
        {0, "Unprintable error"},
        {3, "Unprintable error"},
        {19, "Unprintable error"},
        {50, "Unprintable error"},
        {73, "Unprintable error"},
        {255, "Unprintable error"},
    };
    for (const Case& c : cases) EXPECT_STREQ(failureMessage(c.code), c.message) << int(c.code);
}

TEST(FailureMessages, DiskErrorsOfTheSystem) {
    EXPECT_EQ(diskFailureCode(dos::errWriteProtect), 70);
    EXPECT_EQ(diskFailureCode(dos::errNotReady), 71);
    EXPECT_EQ(diskFailureCode(dos::errDiskFull), 61);  // a held write that found no room at the close
    for (uint16_t other : {dos::errGeneralFailure, dos::errAccessDenied, dos::errInvalidDrive, dos::errPathNotFound})
        EXPECT_EQ(diskFailureCode(other), 72) << other;
}

class ListingFailure : public testing::ConverterFixture {};

TEST_F(ListingFailure, DriveWithoutOrdinaryFilesEndsTheRunWithFileNotFound) {
    driveB->addDirectory("SUB");
    driveB->addFile("HIDDEN", dos::attrHidden);
    EXPECT_EQ(runWithKeys(""), 0);
    EXPECT_FALSE(m.inputEnded);
    std::vector<std::string> expected(25);
    expected[3] = textsAt({{26, "HEX FILE CONVERSION PROGRAM"}});
    expected[5] = textsAt({{10, "I - Instructions"}});
    expected[6] = textsAt({{10, "C - Convert file FROM Hex Format"}});
    expected[7] = textsAt({{10, "H - Convert file TO Hex Format"}});
    expected[8] = textsAt({{10, "D - Switch Default Drive (Current=B:)"}});
    expected[9] = textsAt({{10, "X - EXIT to DOS"}});
    expected[12] = "File not found in line 970";
    EXPECT_EQ(trimmedScreen(), expected);
    EXPECT_EQ(cursorRow(), 15);
    EXPECT_EQ(cursorColumn(), 1);
    EXPECT_TRUE(m.video.cursorVisible);
    EXPECT_FALSE(m.breakTakenOver);
    EXPECT_FALSE(m.diskErrorsTakenOver);
}

TEST_F(ListingFailure, AfterTheSwitchToAnEmptyDrive) {
    driveB->addFile("ON.B");
    EXPECT_EQ(runWithKeys("d"), 0);
    EXPECT_EQ(trimmedRow(9), textsAt({{10, "D - Switch Default Drive (Current=A:)"}}));
    EXPECT_EQ(trimmedRow(13), "File not found in line 970");
}

TEST_F(ListingFailure, DriveOnAMissingDirectoryIsNotReady) {
    m.drives[1].volume = std::make_shared<dos::host::HostVolume>("/nonexistent/hexconv-test");
    setWidth(40);
    EXPECT_EQ(runWithKeys(""), 0);
    EXPECT_EQ(trimmedRow(10), "Disk not Ready in line 970");
    EXPECT_EQ(trimmedRow(11), "");
    EXPECT_EQ(cursorRow(), 12);
}

}  // namespace
}  // namespace hexconv

#include "hexconv/drive_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "dos/dos.h"
#include "hexconv/testing/converter_fixture.h"

namespace hexconv {
namespace {

using testing::textsAt;

class Listing : public testing::ConverterFixture {};

TEST_F(Listing, CellsShowNamePartDotAndExtension) {
    addFiles(*driveB, {"PROG.COM", "README", "A.B", "ABCDEFGH.XYZ", "X.TX"});
    runWithKeys("");
    EXPECT_EQ(row(12).substr(0, 78),
              "PROG    .COM README       A       .B   ABCDEFGH.XYZ X       .TX               ");
    EXPECT_EQ(trimmedRow(13), "");
}

TEST_F(Listing, OrdinaryFilesOnlyInDirectoryOrder) {
    driveB->setLabel("VOLUME");
    driveB->addDirectory("SUB");
    driveB->addFile("ZED.TXT");
    driveB->addFile("HIDDEN.TXT", dos::attrHidden);
    driveB->addFile("SYSTEM.TXT", dos::attrSystem);
    driveB->addFile("RO.TXT", dos::attrReadOnly);
    driveB->addFile("AR.TXT", dos::attrArchive);
    driveB->addFile("ALPHA.TXT");
    runWithKeys("");
    EXPECT_EQ(trimmedRow(12), textsAt({{1, "ZED     .TXT"}, {14, "RO      .TXT"}, {27, "AR      .TXT"},
                                       {40, "ALPHA   .TXT"}}));
}

TEST_F(Listing, OneFileEndsWithALineEnd) {
    addNumberedFiles(*driveB, 1);
    runWithKeys("");
    EXPECT_EQ(trimmedRow(12), "F001    .COM");
    EXPECT_EQ(trimmedRow(13), "");
    EXPECT_EQ(trimmedRow(25), "Enter Function Code:");
}

TEST_F(Listing, SixFilesFillARowOfEightyAndTheSeventhStartsTheNext) {
    addNumberedFiles(*driveB, 7);
    runWithKeys("");
    EXPECT_EQ(row(12).substr(0, 78),
              "F001    .COM F002    .COM F003    .COM F004    .COM F005    .COM F006    .COM ");
    EXPECT_EQ(trimmedRow(13), "F007    .COM");
    EXPECT_EQ(trimmedRow(14), "");
}

TEST_F(Listing, SixFilesLeaveNoEmptyRowBehind) {
    addNumberedFiles(*driveB, 6);
    runWithKeys("");
    EXPECT_EQ(trimmedRow(12).size(), 77u);
    EXPECT_EQ(trimmedRow(13), "");
    EXPECT_EQ(trimmedRow(14), "");
}

TEST_F(Listing, ThreeCellsToARowInFortyColumns) {
    setWidth(40);
    addNumberedFiles(*driveB, 4);
    runWithKeys("");
    EXPECT_EQ(trimmedRow(9), "F001    .COM F002    .COM F003    .COM");
    EXPECT_EQ(trimmedRow(10), "F004    .COM");
}

TEST_F(Listing, MoreThanSeventyTwoFilesScrollTheMenuUp) {
    // Rows 12 to 23 hold 72 cells; the 13th and 14th listing rows each
    // scroll rows 1 to 24 up by one.
    addNumberedFiles(*driveB, 80);
    runWithKeys("");
    EXPECT_EQ(trimmedRow(2), textsAt({{26, "HEX FILE CONVERSION PROGRAM"}}));
    EXPECT_EQ(trimmedRow(4), textsAt({{10, "I - Instructions"}}));
    EXPECT_EQ(trimmedRow(8), textsAt({{10, "X - EXIT to DOS"}}));
    EXPECT_EQ(row(10).substr(0, 12), "F001    .COM");
    EXPECT_EQ(row(21).substr(65, 12), "F072    .COM");
    EXPECT_EQ(row(22).substr(0, 12), "F073    .COM");
    EXPECT_EQ(row(22).substr(65, 12), "F078    .COM");
    EXPECT_EQ(trimmedRow(23), "F079    .COM F080    .COM");
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(trimmedRow(25), "Enter Function Code:");
    EXPECT_EQ(trimmedRow(1), "");
}

TEST_F(Listing, MoreThanFortyFiveFilesScrollInFortyColumns) {
    setWidth(40);
    addNumberedFiles(*driveB, 46);
    runWithKeys("");
    // The title on row 1 has scrolled out of sight.
    EXPECT_EQ(trimmedRow(1), "");
    EXPECT_EQ(trimmedRow(2), textsAt({{2, "I - Instructions"}}));
    EXPECT_EQ(row(8).substr(0, 12), "F001    .COM");
    EXPECT_EQ(row(22).substr(26, 12), "F045    .COM");
    EXPECT_EQ(trimmedRow(23), "F046    .COM");
    EXPECT_EQ(trimmedRow(24), "");
    EXPECT_EQ(trimmedRow(25), "Enter Function Code:");
}

TEST_F(Listing, SearchesTheDefaultDriveForAllFiles) {
    addNumberedFiles(*driveB, 1);
    runWithKeys("");
    EXPECT_EQ(m.calls[0x214E], 1u);
    EXPECT_EQ(m.calls[0x214F], 1u);
}

}  // namespace
}  // namespace hexconv

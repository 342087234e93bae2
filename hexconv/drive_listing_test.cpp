#include "hexconv/drive_listing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "hexconv/testing/converter_fixture.h"
#include "testsupport/dosbox.h"

namespace hexconv {
namespace {

using testing::textsAt;

class Listing : public testing::ConverterFixture {};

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
    EXPECT_EQ(trimmedRow(12),
              textsAt({{1, "ZED     .TXT"}, {14, "RO      .TXT"}, {27, "AR      .TXT"}, {40, "ALPHA   .TXT"}}));
}

// The cells of F<first>.COM to F<last>.COM on one row, as the listing puts them.
std::string cells(int first, int last) {
    std::string row;
    for (int i = first; i <= last; ++i) {
        std::string digits = std::to_string(i);
        row += (row.empty() ? "F" : " F") + std::string(3 - digits.size(), '0') + digits + "    .COM";
    }
    return row;
}

const std::string prompt = "Enter Function Code:";

struct ListingCase {
    const char* what;
    int width;
    std::vector<std::string> names;  // the files; none: `numbered` of them, F001.COM on
    int numbered;
    std::vector<std::pair<int, std::string>> rows;  // rows as they end, trailing blanks trimmed
};

const ListingCase listingCases[] = {
    {"cells show the name part, a dot and the type",
     80,
     {"PROG.COM", "README", "A.B", "ABCDEFGH.XYZ", "X.TX"},
     0,
     {{12, "PROG    .COM README       A       .B   ABCDEFGH.XYZ X       .TX"}, {13, ""}}},
    {"one file ends with a line end", 80, {}, 1, {{12, cells(1, 1)}, {13, ""}, {25, prompt}}},
    {"six files fill a row and leave no empty row behind", 80, {}, 6, {{12, cells(1, 6)}, {13, ""}, {14, ""}}},
    {"the seventh file starts the next row", 80, {}, 7, {{12, cells(1, 6)}, {13, cells(7, 7)}, {14, ""}}},
    {"three cells to a row in forty columns", 40, {}, 4, {{9, cells(1, 3)}, {10, cells(4, 4)}}},
    // Rows 12 to 23 hold 72 cells; the 13th and 14th listing rows each
    // scroll rows 1 to 24 up by one.
    {"more than 72 files scroll the menu up",
     80,
     {},
     80,
     {{1, ""},
      {2, textsAt({{26, "HEX FILE CONVERSION PROGRAM"}})},
      {4, textsAt({{10, "I - Instructions"}})},
      {8, textsAt({{10, "X - EXIT to DOS"}})},
      {10, cells(1, 6)},
      {21, cells(67, 72)},
      {22, cells(73, 78)},
      {23, cells(79, 80)},
      {24, ""},
      {25, prompt}}},
    // The title on row 1 scrolls out of sight.
    {"more than 45 files scroll in forty columns",
     40,
     {},
     46,
     {{1, ""},
      {2, textsAt({{2, "I - Instructions"}})},
      {8, cells(1, 3)},
      {22, cells(43, 45)},
      {23, cells(46, 46)},
      {24, ""},
      {25, prompt}}},
};

class ListingRows : public testing::ConverterFixture, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(ListingRows, FillRowsOfCellsAndScrollTheMenu) {
    const ListingCase& c = GetParam();
    setWidth(c.width);
    addFiles(*driveB, c.names);
    addNumberedFiles(*driveB, c.numbered);
    runWithKeys("");
    for (const auto& [r, text] : c.rows) EXPECT_EQ(trimmedRow(r), text) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(Files, ListingRows, ::testing::ValuesIn(listingCases),
                         [](const ::testing::TestParamInfo<ListingCase>& info) {
                             return testsupport::testName(info.param.what);
                         });

TEST_F(Listing, SearchesTheDefaultDriveForAllFiles) {
    addNumberedFiles(*driveB, 1);
    runWithKeys("");
    EXPECT_EQ(m.calls[0x214E], 1u);
    EXPECT_EQ(m.calls[0x214F], 1u);
}

}  // namespace
}  // namespace hexconv

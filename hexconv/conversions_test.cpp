#include "hexconv/conversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "hexconv/testing/built_converter.h"
#include "hexconv/converter_files.h"
#include "hexconv/converter_state.h"
#include "hexconv/testing/disk_fixture.h"
#include "hexconv/failure_report.h"
#include "hexconv/text_console.h"
#include "testsupport/blackbox.h"
#include "testsupport/process_counts.h"
#include "testsupport/small_disk.h"

namespace hexconv {
namespace {

namespace fs = std::filesystem;
using testing::patternBytes;

std::string repeat(const std::string& s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

const std::string crlf = "\r\n";
const std::string mark = "\x1a";

// The text of bytes as H writes it, line by line, for inputs that are
// already whole 128-byte blocks.
std::string dataLines(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 15];
        if (i % 32 == 31) text += crlf;
    }
    return text;
}

std::string readHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Conversions : public testing::DiskFixture {
protected:
    // Row 25 at the waits for a key after a checksum or completion report.
    std::vector<std::string> reportsAtWaits() const {
        std::vector<std::string> reports;
        for (const std::string& row : statusRowsAtWaits()) {
            if (row.rfind(" Checksum found", 0) == 0 || row.find(" created. ") != std::string::npos) {
                reports.push_back(row);
            }
        }
        return reports;
    }

    std::vector<std::string> hostNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(tree / "disk")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// --- H: the text written ---------------------------------------------------------

struct WrittenText {
    const char* name;
    std::string input;
    std::string text;  // up to and including the end-of-text mark
    size_t stored;
    const char* count;
};

void PrintTo(const WrittenText& c, std::ostream* os) { *os << c.name; }

class TextWritten : public Conversions, public ::testing::WithParamInterface<WrittenText> {};

TEST_P(TextWritten, IsTheExactRecordsWithMarkAndFiller) {
    const WrittenText& c = GetParam();
    put("IN.BIN", c.input);
    EXPECT_EQ(runWithKeys("hin.bin\rout.hex\r"), 1);  // the keys run out at the report's wait
    std::string stored = get("OUT.HEX");
    ASSERT_EQ(stored.size(), c.stored);
    EXPECT_EQ(stored.substr(0, c.text.size()), c.text);
    EXPECT_EQ(stored.substr(c.text.size()), std::string(c.stored - c.text.size(), '\x1a'));  // the filler
    EXPECT_EQ(trimmedRow(25), std::string("B:OUT.HEX created. ") + c.count + " bytes loaded: <enter>");
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, TextWritten,
    ::testing::Values(WrittenText{"empty", "", crlf + ";checksum 0 " + crlf + mark, 128, " 0 "},
                      // 1, 171 and 255 and the zeros that complete the block: checksum 427.
                      WrittenText{"threeBytes", std::string("\x01\xab\xff", 3),
                                  "01ABFF" + std::string(58, '0') + crlf + repeat(std::string(64, '0') + crlf, 3) +
                                      crlf + ";checksum 427 " + crlf + mark,
                                  384, " 128 "},
                      WrittenText{"hundredBytes", std::string(100, '\x5a'),
                                  repeat(repeat("5A", 32) + crlf, 3) + "5A5A5A5A" + repeat("00", 28) + crlf + crlf +
                                      ";checksum 808 " + crlf + mark,
                                  384, " 128 "},
                      WrittenText{"oneBlock", std::string(128, '\xff'),
                                  repeat(repeat("FF", 32) + crlf, 4) + crlf + ";checksum 1920 " + crlf + mark, 384,
                                  " 128 "},
                      WrittenText{"oneByteMore", std::string(128, '\x11') + "\x22",
                                  repeat(repeat("11", 32) + crlf, 4) + "22" + repeat("00", 31) + crlf +
                                      repeat(repeat("00", 32) + crlf, 3) + crlf + ";checksum 162 " + crlf + mark,
                                  640, " 256 "}),
    [](const ::testing::TestParamInfo<WrittenText>& info) { return std::string(info.param.name); });

TEST_F(Conversions, TheTextOf283BytesForABlockWithChecksum427) {
    put("IN.BIN", std::string("\x01\xab\xff", 3) + std::string(125, '\0'));
    runWithKeys("hin.bin\rout.hex\r");
    std::string stored = get("OUT.HEX");
    EXPECT_EQ(stored.find('\x1a'), 282u);
    EXPECT_EQ(stored.size(), 384u);
}

TEST_F(Conversions, AnyNamesWorkForEitherFile) {
    put("PROG.HEX", "binary after all");
    runWithKeys("hprog.hex\rprog.com\r");
    EXPECT_EQ(get("PROG.COM").substr(0, 6), "62696E");  // "bin" as pairs: read as blocks whatever the name
}

// --- H then C ------------------------------------------------------------------------

TEST_F(Conversions, RoundTripIsVerifiedAndPadsTheInputTo128) {
    std::string input(1000, 0);
    std::mt19937 random(5);
    for (char& c : input) c = static_cast<char>(random());
    put("IN.BIN", input);
    EXPECT_EQ(runWithKeys("hin.bin\rout.hex\r\rcout.hex\rback.bin\r\r\rx"), 0);
    EXPECT_EQ(reportsAtWaits(), (std::vector<std::string>{"B:OUT.HEX created.  1024  bytes loaded: <enter>",
                                                          " Checksum found...and verified. <enter>",
                                                          "B:BACK.BIN created.  1024  bytes loaded: <enter>"}));
    EXPECT_EQ(get("BACK.BIN"), input + std::string(24, '\0'));
}

// The converter searches its drives and never changes into a directory:
// on a drive of subdirectories none is opened ahead of it, nor a thread
// started to do so, whatever it lists and converts.
TEST_F(Conversions, OpensNoDirectoryItIsNotAskedFor) {
    for (int i = 0; i < 20; ++i) tree.file("disk/d" + std::to_string(i) + "/e/x.hex");
    put("IN.BIN", std::string(1000, 'x'));
    int descriptors = testsupport::openDescriptors(), threads = testsupport::threadCount();
    EXPECT_EQ(runWithKeys("dhin.bin\rout.hex\r\rcout.hex\rback.bin\r\r\rdx"), 0);
    EXPECT_EQ(get("BACK.BIN"), std::string(1000, 'x') + std::string(24, '\0'));
    EXPECT_EQ(dos::host::called(0x213B), 0u);
    EXPECT_EQ(testsupport::threadCount(), threads);
    EXPECT_LE(testsupport::openDescriptors(), descriptors + 1);  // the root's listing, kept open
}

TEST_F(Conversions, EveryByteValueSurvivesTheRoundTrip) {
    std::string input;
    for (int i = 0; i < 4 * 256; ++i) input += static_cast<char>(i % 256 ^ i / 256);
    put("ALL.BIN", input);
    EXPECT_EQ(runWithKeys("hall.bin\rall.hex\r\rcall.hex\rall.out\r\r\rx"), 0);
    EXPECT_EQ(get("ALL.OUT"), input);
}

// --- C ---------------------------------------------------------------------------------

TEST_F(Conversions, ThirtyThreeBytesWithoutAChecksumLine) {
    std::string bytes;
    for (int i = 1; i <= 33; ++i) bytes += static_cast<char>(i);
    put("IN.HEX", dataLines(bytes) + crlf);  // 32 bytes a line, then the 33rd
    runWithKeys("cin.hex\rout.bin\r");
    EXPECT_EQ(get("OUT.BIN"), bytes + std::string(95, '\0'));
    EXPECT_EQ(reportsAtWaits(), std::vector<std::string>{"B:OUT.BIN created.  33  bytes loaded: <enter>"});
    EXPECT_EQ(state.workingBackground, 7);  // shown twice: at 0 and at 32
}

TEST_F(Conversions, LinesOfSixtyFourDigitsAnywhereConvertAsByteByByte) {
    std::string bytes = patternBytes(160);
    auto digits = [&](size_t from, size_t count) { return dataLines(bytes.substr(from, count)); };
    std::string lower = digits(33, 32);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bytes[159] = 0x0A;  // the single "A" that ends the last line
    uint32_t sum = 0;
    for (char b : bytes) sum += static_cast<uint8_t>(b);
    put("IN.HEX", digits(0, 1) + crlf + digits(1, 32) +  // 64 digits that do not begin at a multiple of 32
                      lower +                            // lower case, the same
                      digits(65, 31) + crlf +            // 62: up to 96
                      digits(96, 32) +                   // 64 at 96
                      "," + digits(128, 31).substr(0, 62) + "A" + crlf +  // 64 characters with a separator
                      ";checksum " + std::to_string(sum % 2048) + crlf);
    runWithKeys("cin.hex\rout.bin\r\r");
    EXPECT_EQ(get("OUT.BIN"), bytes + std::string(96, '\0'));
    EXPECT_EQ(reportsAtWaits(), (std::vector<std::string>{" Checksum found...and verified. <enter>",
                                                          "B:OUT.BIN created.  160  bytes loaded: <enter>"}));
    EXPECT_EQ(state.workingBackground, 7);  // 1 + 5 displays
}

// Every state row 25 passes through while it shows the progress display,
// with the colour of its second column: looked at on each change of the
// screen.
std::vector<std::pair<std::string, int>> workingStates;
void takeWorkingState() {
    const dos::host::Video& v = dos::host::machine().video;
    std::string text = v.rowText(24);
    if (text.rfind(" Working", 0) != 0) return;
    text.erase(text.find_last_not_of(' ') + 1);
    // The display's colour, or -1 where its cells (the blank after the
    // number too) are not all in one.
    int attribute = v.cells[24][0].attribute;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (v.cells[24][i].attribute != attribute) attribute = -1;
    }
    std::pair<std::string, int> now(text, attribute);
    // Other changes (the cursor placed) leave it as it was.
    if (workingStates.empty() || workingStates.back() != now) workingStates.push_back(now);
}

// Each display of a long H and C shows the count of the bytes so far, 32
// on from the last, in the other colour, across the ten thousands and
// into six digits (109,984 to 110,016, 199,968 to 200,000 carry into the
// leading digits). C also reads the text with a byte 0 in every 37th line,
// which that line's reader drops, so that lines of both readers alternate.
TEST_F(Conversions, EveryDisplayShowsTheCountInTurnsOfColour) {
    const size_t lines = 6400;
    std::string bytes = patternBytes(lines * 32);
    put("IN.BIN", bytes);
    std::string broken = dataLines(bytes);
    for (size_t line = 5; line < lines; line += 37) broken.insert(line * 66 + line / 37 + 10, 1, '\0');
    put("BROKEN.HEX", broken);
    std::vector<std::pair<std::string, int>> expected;
    for (size_t k = 0; k <= lines; ++k)
        expected.emplace_back(" Working   " + std::to_string(32 * k), k % 2 ? 0x70 : 0x07);
    auto displaysOf = [&](const char* keys) {
        workingStates.clear();
        dos::host::periodicDraw = takeWorkingState;
        dos::host::drawDue = 1;
        runWithKeys(keys);
        dos::host::periodicDraw = nullptr;
        dos::host::drawDue = 0;
        return workingStates;
    };
    EXPECT_EQ(displaysOf("hin.bin\rout.hex\r\rx"), expected);
    EXPECT_EQ(displaysOf("cout.hex\rback.bin\r\r\rx"), expected);
    EXPECT_TRUE(get("BACK.BIN") == bytes);
    EXPECT_EQ(displaysOf("cbroken.hex\ragain.bin\r\rx"), expected);
    EXPECT_TRUE(get("AGAIN.BIN") == bytes);
}

TEST_F(Conversions, NoDataLinesGiveAnEmptyFile) {
    put("IN.HEX", ";a remark" + crlf + crlf + ";Checksum 1" + crlf);
    runWithKeys("cin.hex\rout.bin\r");
    EXPECT_EQ(get("OUT.BIN"), "");
    EXPECT_TRUE(exists("OUT.BIN"));
    EXPECT_EQ(trimmedRow(25), "B:OUT.BIN created.  0  bytes loaded: <enter>");
}

TEST_F(Conversions, EachChecksumLineIsCheckedAgainstTheBytesBeforeIt) {
    put("IN.HEX", ";checksum" + crlf + "01FF" + crlf + ";CHECKSUM 256" + crlf + ";checksum &h100" + crlf +
                      ";Checksum 0" + crlf + "01" + crlf + ";checksum 256" + crlf + " ;checksum 1" + crlf);
    runWithKeys("cin.hex\rout.bin\r\r\r\r\r");
    EXPECT_EQ(reportsAtWaits(), (std::vector<std::string>{
                                    " Checksum found...and verified. <enter>",  // nothing counted yet: 0
                                    " Checksum found...and verified. <enter>",
                                    " Checksum found...and verified. <enter>",
                                    " Checksum found...and invalid. <enter>",  // 257 by then
                                    "B:OUT.BIN created.  9  bytes loaded: <enter>",
                                }));
    // The data line with a blank in front decodes as 0, 0, 12, 0, 0, 1.
    EXPECT_EQ(get("OUT.BIN"), std::string("\x01\xff\x01\0\0\x0c\0\0\x01", 9) + std::string(119, '\0'));
}

TEST_F(Conversions, TheChecksumReportFitsFortyColumns) {
    setWidth(40);
    put("IN.HEX", "01" + crlf + ";checksum 1" + crlf + ";checksum 2" + crlf);
    runWithKeys("cin.hex\rout.bin\r\r");
    EXPECT_EQ(reportsAtWaits(), (std::vector<std::string>{" Checksum found...and verified. <enter>",
                                                          " Checksum found...and invalid. <enter>"}));
    for (const auto& screen : screensAtWaits) EXPECT_EQ(screen[23].find("<enter>"), std::string::npos);
}

TEST_F(Conversions, AnExistingOutputIsReplacedEntirely) {
    put("OUT.BIN", std::string(1000, 'x'));
    put("IN.HEX", "41" + crlf);
    runWithKeys("cin.hex\rout.bin\r");
    EXPECT_EQ(get("OUT.BIN"), "A" + std::string(127, '\0'));
}

TEST_F(Conversions, FortyThousandBytesConvertCompletely) {
    std::string bytes = patternBytes(40000);
    put("IN.HEX", dataLines(bytes));
    runWithKeys("cin.hex\rout.bin\r");
    EXPECT_EQ(get("OUT.BIN"), bytes + std::string(64, '\0'));
    EXPECT_EQ(state.byteCount, 40000u);
    EXPECT_EQ(state.workingBackground, 0);  // 1 + 1250 displays
}

// Lines ended by a line feed alone, by a carriage return alone or by both
// decode alike, however long the text, and their checksum line is checked;
// a line feed once ended no line, and the cuts at 255 characters fell
// inside pairs. Lines ended by a line feed and a carriage return read as
// they did: each carriage return begins the next line, so the checksum
// line there is a data line.
TEST_F(Conversions, LinesEndedByALineFeedAloneDecodeAsLinesEndedByAReturn) {
    const std::string bytes = patternBytes(1024);
    unsigned sum = 0;
    for (char b : bytes) sum += static_cast<uint8_t>(b);
    const std::string number = std::to_string(sum % 2048);
    ASSERT_EQ(number.size(), 4u);
    struct Case {
        const char* what;
        std::string end;
    };
    for (const Case& c : {Case{"carriage return, line feed", "\r\n"}, Case{"line feed", "\n"},
                          Case{"carriage return", "\r"}, Case{"line feed, carriage return", "\n\r"}}) {
        SCOPED_TRACE(c.what);
        std::string text = dataLines(bytes);
        std::string ended;
        for (char ch : text.substr(0, text.size() - 2) + "\r\n\r\n;checksum " + number + " \r\n") {
            if (ch == '\n') continue;
            ended += ch == '\r' ? c.end : std::string(1, ch);
        }
        put("IN.HEX", ended);
        screensAtWaits.clear();
        runWithKeys("cin.hex\rout.bin\r\r\r");
        if (c.end != "\n\r") {
            EXPECT_EQ(get("OUT.BIN"), bytes);
            EXPECT_EQ(reportsAtWaits(), (std::vector<std::string>{" Checksum found...and verified. <enter>",
                                                                  "B:OUT.BIN created.  1024  bytes loaded: <enter>"}));
            continue;
        }
        // The checksum line's characters after the carriage return: ";c",
        // "he", "ck", "su", "m " and the number's two pairs.
        std::string tail = {0,
                            0,
                            12,
                            0,
                            0,
                            static_cast<char>(std::stoi(number.substr(0, 2), nullptr, 16)),
                            static_cast<char>(std::stoi(number.substr(2), nullptr, 16))};
        EXPECT_EQ(get("OUT.BIN"), bytes + tail + std::string(121, '\0'));
        EXPECT_EQ(reportsAtWaits(), std::vector<std::string>{"B:OUT.BIN created.  1031  bytes loaded: <enter>"});
    }
}

// A text of lines ended by a line feed and a carriage return that is short
// enough for no cut: its bytes are those of the whole text read as one
// line, as such a text was read before lone line feeds ended lines.
TEST_F(Conversions, LinesEndedByALineFeedAndAReturnDecodeAsBefore) {
    put("IN.HEX", "0A0B\n\r;checksum 21\n\rF\n\r\n\r;checksum 9\n\rFF\n\r");
    runWithKeys("cin.hex\rout.bin\r\r");
    // 0A, 0B; ";c", "he", "ck", "su", "m ", "21"; "F" and the line feed;
    // ";c", "he", "ck", "su", "m ", "9" and the line feed; FF.
    std::string decoded = {10, 11, 0, 0, 12, 0, 0, 0x21, 15, 0, 0, 12, 0, 0, 9, static_cast<char>(0xFF)};
    EXPECT_EQ(get("OUT.BIN"), decoded + std::string(128 - decoded.size(), '\0'));
    EXPECT_EQ(reportsAtWaits(), std::vector<std::string>{"B:OUT.BIN created.  16  bytes loaded: <enter>"});
}

// --- the completion report -----------------------------------------------------------

class CompletionReport : public Conversions {
protected:
    // The report on its own, as a conversion of `count` bytes into `name` leaves it.
    void show(int width, const char* name, uint64_t count) {
        setWidth(width);
        m.keyboard.script("\r");
        dos::host::runProgram([&] {
            startConsole();
            state = ConverterState{};
            state.clearWidth = width - 1;
            for (int r = 1; r <= 24; ++r) {
                moveCursor(r, 1);
                writeText(("row " + std::to_string(r)).c_str());
            }
            std::snprintf(state.outputName, sizeof state.outputName, "%s", name);
            state.byteCount = count;
            showCompletionReport();
        });
    }
};

TEST_F(CompletionReport, OnRowTwentyFiveInEightyColumns) {
    show(80, "B:TEST.COM", 128);
    EXPECT_EQ(trimmedRow(25), "B:TEST.COM created.  128  bytes loaded: <enter>");
    EXPECT_EQ(trimmedRow(25).size(), 47u);  // 10 + 10 + 5 + 14 + 8
    EXPECT_EQ(trimmedRow(24), "row 24");
    EXPECT_EQ(cursorRow(), 25);
    EXPECT_EQ(cursorColumn(), 48);
}

TEST_F(CompletionReport, EnterGoesOnARowOfItsOwnInFortyColumns) {
    show(40, "B:TEST.COM", 128);
    EXPECT_EQ(trimmedRow(25), "B:TEST.COM created.  128  bytes loaded:");
    EXPECT_EQ(trimmedRow(24), " <enter>");
    EXPECT_EQ(trimmedRow(23), "row 24");  // rows 1 to 24 scrolled up by one
    EXPECT_EQ(trimmedRow(1), "row 2");
    EXPECT_EQ(cursorRow(), 24);
    EXPECT_EQ(cursorColumn(), 9);
}

TEST_F(CompletionReport, ALongNameAndCountWrapAsWholeTexts) {
    show(40, "A:ABCDEFGH.COM", 12345678);
    // "A:ABCDEFGH.COM created. " is 24 columns; " 12345678 " fits, " bytes
    // loaded:" does not and goes on below: row 25 itself never scrolls.
    EXPECT_EQ(trimmedRow(25), "A:ABCDEFGH.COM created.  12345678");
    EXPECT_EQ(trimmedRow(24), " bytes loaded: <enter>");
    EXPECT_EQ(trimmedRow(23), "row 24");
}

TEST_F(CompletionReport, CountsOfEightDigitsAndMoreArePlainDigits) {
    show(80, "B:BIG.BIN", 10000000);
    EXPECT_EQ(trimmedRow(25), "B:BIG.BIN created.  10000000  bytes loaded: <enter>");
    show(80, "B:BIG.BIN", 5000000000ull);
    EXPECT_EQ(trimmedRow(25), "B:BIG.BIN created.  5000000000  bytes loaded: <enter>");
}

// --- failures --------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    std::string keys;
    uint8_t code;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class CreateFailures : public Conversions, public ::testing::WithParamInterface<FailureCase> {
protected:
    CreateFailures() {
        put("X.COM", "program");
        tree.dir("disk/SUB");
        put("RO.HEX", "read only");
        fs::permissions(tree / "disk/RO.HEX", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        tree.file("outside.hex", "outside");
        m.drives[2].volume = std::make_shared<dos::host::MemoryVolume>();
        m.drives[3].volume = std::make_shared<dos::host::HostVolume>(tree / "missing");
    }
};

TEST_P(CreateFailures, EndTheRunAtLine210AndCreateNothing) {
    const FailureCase& c = GetParam();
    EXPECT_EQ(runWithKeys(c.keys), 0);
    EXPECT_EQ(reportRow(), report(c.code, 210));
    EXPECT_EQ(hostNames(), (std::vector<std::string>{"RO.HEX", "SUB", "X.COM"}));
    EXPECT_EQ(get("X.COM"), "program");
    EXPECT_EQ(tree.read("outside.hex"), "outside");
    EXPECT_FALSE(fs::exists(tree / "missing"));
    EXPECT_EQ(m.files.freeHandle(), 5);  // the input closed by the end of the run
    EXPECT_FALSE(m.diskErrorsTakenOver);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CreateFailures,
    ::testing::Values(FailureCase{"leadingDot", "hx.com\r.hex\r", failBadFileNumber},
                      FailureCase{"nineBeforeTheDot", "hx.com\rabcdefghi.hex\r", failBadFileNumber},
                      FailureCase{"secondDot", "hx.com\ra.b.c\r", failBadFileNumber},
                      FailureCase{"escTyped", "cx.com\ra\x1b.hex\r", failBadFileNumber},
                      FailureCase{"tabTyped", "hx.com\ra\tb\r", failBadFileNumber},
                      FailureCase{"dotDot", "hx.com\r..\r", failBadFileNumber},
                      FailureCase{"upAndOut", "hx.com\r..\\outside.hex\r", failBadFileNumber},
                      FailureCase{"slash", "hx.com\r/outside.hex\r", failBadFileNumber},
                      FailureCase{"intoADirectory", "hx.com\rsub\\x.hex\r", failBadFileNumber},
                      FailureCase{"noName", "hx.com\r\r", failBadFileNumber},
                      FailureCase{"wildcard", "hx.com\ra*b.hex\r", failBadFileNumber},
                      FailureCase{"noSuchDrive", "hx.com\rq:x.hex\r", failBadFileNumber},
                      FailureCase{"sameName", "hb:x.com\rb:x.com\r", failFileAlreadyOpen},
                      FailureCase{"sameWithTheDefaultDrive", "cx.com\rB:X.COM\r", failFileAlreadyOpen},
                      FailureCase{"sameFileOnTheOtherDrive", "ha:x.com\rb:x.com\r", failFileAlreadyOpen},
                      FailureCase{"sameFileByALongExtension", "cx.com\rx.comzz\r", failFileAlreadyOpen},
                      FailureCase{"aDirectory", "hx.com\rsub\r", failTooManyFiles},
                      FailureCase{"aReadOnlyFile", "hx.com\rro.hex\r", failTooManyFiles},
                      FailureCase{"aDevice", "hx.com\rcon\r", failTooManyFiles},
                      FailureCase{"aDriveNotReady", "hx.com\rd:x.hex\r", failDiskNotReady},
                      FailureCase{"aDriveWithoutFiles", "hx.com\rc:x.hex\r", failDiskMediaError}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(Conversions, TheReportLeavesRowTwentyFiveAsItWas) {
    put("X.COM", "program");
    runWithKeys("hx.com\r.hex\r");
    // The failure came at the prompt: row 25 still shows the status line.
    EXPECT_EQ(trimmedRow(25), testing::textsAt({{1, "BIN= X.COM"}, {20, " OUT= .HEX"}}));
}

TEST_F(Conversions, EndRunWritesWhatIsStillHeldForATextOutput) {
    int code = dos::host::runProgram([] {
        startConsole();
        createOutput("B:HELD.HEX", true);
        writeOutput("0A0B\r\n", 6);
        reportFailure(failDiskMediaError, 890);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get("HELD.HEX"), "0A0B\r\n" + std::string(122, '\x1a'));
    EXPECT_EQ(reportRow(), "Disk Media Error in line 890");
}

// --- real disks: full, read-only, out of room (root only) -----------------------------

class ConverterOnRealDisk : public Conversions {
protected:
    std::unique_ptr<testsupport::SmallDisk> small;

    // Drive A on a small disk; B keeps the input.
    bool mountSmall(size_t bytes, int files = 0) {
        small = std::make_unique<testsupport::SmallDisk>(bytes, files);
        if (!small->mounted()) return false;
        m.drives[0].volume = std::make_shared<dos::host::HostVolume>(small->path());
        m.drives[1].volume = disk;
        return true;
    }
    std::string onSmall(const std::string& name) const { return readHost(*small / name); }
};

struct FullDiskInCCase {
    size_t disk;                        // bytes
    size_t taken;                       // of them, by a file there before
    size_t decoded;                     // bytes the text decodes into
    std::vector<size_t> checksumLines;  // the counts they stand at, rising
};
void PrintTo(const FullDiskInCCase& c, std::ostream* os) {
    *os << c.decoded << " bytes onto " << c.disk - c.taken << " free, " << c.checksumLines.size() << " checksum lines";
}

class FullDiskInC : public ConverterOnRealDisk, public ::testing::WithParamInterface<FullDiskInCCase> {};

// A writer of each byte at once meets the full disk at the first byte past
// the whole records that fit: "Disk full" at line 730 under row 25 as it
// stood before that byte (the display of the count of the records that
// fit, in the colours of its place in the run, or the checksum report
// shown at that count), no checksum report after it, and the file holds
// those records.
TEST_P(FullDiskInC, StopsAtTheFirstByteThatDidNotFit) {
    const FullDiskInCCase& c = GetParam();
    if (!mountSmall(c.disk)) GTEST_SKIP() << small->why();
    if (c.taken > 0) std::ofstream(*small / "FILL.BIN") << std::string(c.taken, 'f');
    const std::string bytes = patternBytes(c.decoded);
    put("IN.HEX", testing::textWithChecksumLines(bytes, c.checksumLines));
    testing::FullDiskInC expected = testing::fullDiskInC(c.decoded, c.checksumLines, c.disk - c.taken);
    std::vector<std::string> reports = expected.reports;
    EXPECT_EQ(runWithKeys("cin.hex\ra:out.bin\r" + std::string(reports.size(), '\r') + (expected.fits ? "\rx" : "")),
              0);
    std::string padded = bytes + std::string((c.decoded + 127) / 128 * 128 - c.decoded, '\0');
    std::string kept = onSmall("OUT.BIN");
    EXPECT_EQ(kept.size(), expected.kept);
    EXPECT_TRUE(kept == padded.substr(0, expected.kept)) << "not the first " << kept.size() << " bytes";
    if (expected.fits) {
        reports.push_back("A:OUT.BIN created.  " + std::to_string(c.decoded) + "  bytes loaded: <enter>");
        EXPECT_EQ(reportsAtWaits(), reports);
        return;
    }
    EXPECT_EQ(reportsAtWaits(), reports);
    EXPECT_EQ(reportRow(), report(failDiskFull, 730));
    EXPECT_EQ(trimmedRow(25), expected.lastRow);
    // A display's cells and their blank in its colours, the rest light grey on black.
    std::vector<int> colours, colour;
    for (int column = 1; column <= m.video.columns; ++column) {
        colours.push_back(attributeAt(25, column));
        colour.push_back(expected.inverse && column <= static_cast<int>(expected.lastRow.size()) + 1 ? 0x70 : 0x07);
    }
    EXPECT_EQ(colours, colour);
}

INSTANTIATE_TEST_SUITE_P(Converter, FullDiskInC,
                         ::testing::Values(
                             // The last record, in part, is the one that does not fit.
                             FullDiskInCCase{4096, 0, 5000, {}},
                             // Lines of 64 digits taken many at once, a full buffer at a time.
                             FullDiskInCCase{64 * 1024, 0, 100000, {}}, FullDiskInCCase{136 * 1024, 0, 270000, {}},
                             // A checksum line right at the records that fit is reported, and its
                             // report is what row 25 holds; one after it is not reported.
                             FullDiskInCCase{4096, 0, 4196, {4096, 4100}},
                             FullDiskInCCase{16384, 0, 16416, {100, 16384}},
                             // Checksum lines within a record that fits, and one inside the first
                             // record that does not.
                             FullDiskInCCase{4096, 0, 4200, {1000, 4000, 4097}},
                             FullDiskInCCase{8192, 0, 40000, {8256, 20000}},
                             // No room at all: the display of 0, or a report before any byte.
                             FullDiskInCCase{4096, 4096, 100, {}}, FullDiskInCCase{4096, 4096, 100, {0, 1}},
                             // A text that fills the disk to its last byte is written whole.
                             FullDiskInCCase{4096, 0, 4096, {4096}}, FullDiskInCCase{8192, 0, 8100, {8100}}));

struct FullDiskInHCase {
    size_t disk;   // bytes, all free
    size_t input;  // bytes of the binary file
    int line;      // the step that filled the first record that did not fit; 0: none
};
void PrintTo(const FullDiskInHCase& c, std::ostream* os) { *os << c.input << " bytes onto " << c.disk; }

class FullDiskInH : public ConverterOnRealDisk, public ::testing::WithParamInterface<FullDiskInHCase> {};

// The report, the display above it and the file are what a writer of one
// record at a time leaves, whatever size the writes to the system have.
TEST_P(FullDiskInH, StopsAtTheStepThatFilledTheRecordThatDidNotFit) {
    const FullDiskInHCase& c = GetParam();
    if (!mountSmall(c.disk)) GTEST_SKIP() << small->why();
    put("IN.BIN", patternBytes(c.input));
    std::string whole = patternBytes(c.input);
    whole.resize((c.input + 127) / 128 * 128, '\0');
    testing::RefusedRecordStep step = testing::stepOfRefusedRecord(whole, c.disk / 128);
    ASSERT_EQ(step.line, c.line);
    EXPECT_EQ(runWithKeys("hin.bin\ra:out.hex\r\rx"), 0);
    std::string text = testing::hexTextOf(whole);
    std::string kept = onSmall("OUT.HEX");
    if (c.line == 0) {
        EXPECT_EQ(reportRow(), "");
        EXPECT_EQ(kept.size(), c.disk);
        EXPECT_TRUE(kept.substr(0, text.size()) == text);
        return;
    }
    EXPECT_EQ(reportRow(), report(failDiskFull, c.line));
    std::string shown = " Working   " + std::to_string(step.shownCount) + " ";
    EXPECT_EQ(row(25).substr(0, shown.size() + 1), shown + " ");
    // The first display of a conversion is light grey on black, the second
    // black on light grey, and so on; the rest of the row stays light grey.
    std::vector<int> colours, expected;
    for (int column = 1; column <= m.video.columns; ++column) {
        colours.push_back(attributeAt(25, column));
        expected.push_back(column > static_cast<int>(shown.size()) ? 0x07 : step.display % 2 == 1 ? 0x07 : 0x70);
    }
    EXPECT_EQ(colours, expected);
    EXPECT_EQ(kept.size(), c.disk);  // every record that fitted, and no more
    EXPECT_TRUE(kept == text.substr(0, kept.size())) << "not the first " << kept.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Converter, FullDiskInH,
                         ::testing::Values(
                             // The whole text held until the close, the records beyond the first
                             // 32 filled by the line end of data line 64.
                             FullDiskInHCase{4096, 4096, 900},
                             // 31 blocks: only the last record, with the end mark, is left out.
                             FullDiskInHCase{8192, 3900, 760},
                             // 47 blocks: the record after the 96th is filled by the checksum line.
                             FullDiskInHCase{12288, 5900, 910}, FullDiskInHCase{8192, 40000, 890},
                             FullDiskInHCase{16384, 100000, 890},  // as much as one write of the buffer
                             FullDiskInHCase{64 * 1024, 40000, 890}, FullDiskInHCase{136 * 1024, 270000, 900},
                             FullDiskInHCase{512 * 1024, 270000, 890},
                             // A text that fills the disk to its last byte is written whole.
                             FullDiskInHCase{4096, 1920, 0}));

TEST_F(ConverterOnRealDisk, AReadOnlyDiskIsWriteProtected) {
    if (!mountSmall(64 * 1024)) GTEST_SKIP() << small->why();
    ASSERT_TRUE(small->makeReadOnly());
    put("X.COM", "program");
    EXPECT_EQ(runWithKeys("hx.com\ra:x.hex\r"), 0);
    EXPECT_EQ(reportRow(), report(failDiskWriteProtect, 210));
}

TEST_F(ConverterOnRealDisk, NoRoomForAnotherFileIsTooManyFiles) {
    if (!mountSmall(64 * 1024, 2)) GTEST_SKIP() << small->why();
    std::ofstream(*small / "ONE.BIN") << "takes the last entry";
    put("X.COM", "program");
    EXPECT_EQ(runWithKeys("hx.com\ra:x.hex\r"), 0);
    EXPECT_EQ(reportRow(), report(failTooManyFiles, 210));
}

// --- the built program ------------------------------------------------------------------

TEST(HeadlessConversion, HThenCFromPipedKeys) {
    testsupport::TempTree tree;
    std::string input = patternBytes(300);
    tree.file("prog.com", input);
    testsupport::RunOptions options;
    options.env = {{"DOS_DRIVE_B", tree.path()}};
    testsupport::RunResult r =
        testsupport::run(testsupport::binary("hexconv"), "hprog.com\rprog.hex\r\rcprog.hex\rprog.out\r\r\rx", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree.read("PROG.OUT"), input + std::string(84, '\0'));
    EXPECT_EQ(tree.read("PROG.HEX").size(), 896u);
    EXPECT_EQ(r.out, std::string(25, '\n'));  // X clears the screen
}

}  // namespace
}  // namespace hexconv

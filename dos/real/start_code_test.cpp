// The start-up code of every .COM must run on an 8086 as far as the test
// of the processor and the refusal that follows it, so that an older
// machine gets a message instead of a crash. Its instructions there are
// read back from the built program and checked against the 8086's set.
// And no .COM needs a maths coprocessor: none of its instructions is one.
// And the files a user copies hold no test machinery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef DOS_DIR
#define DOS_DIR "build/dos"
#endif

namespace {

std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::optional<unsigned long> symbolValue(const std::string& elf, const std::string& name) {
    std::istringstream lines(output("nm " + elf));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, kind, found;
        if (words >> address >> kind >> found && found == name) return std::stoul(address, nullptr, 16);
    }
    return std::nullopt;
}

unsigned long symbol(const std::string& elf, const std::string& name) { return symbolValue(elf, name).value_or(0); }

// The first byte of each instruction from `from` to `to`.
std::vector<int> firstBytes(const std::string& elf, unsigned long from, unsigned long to) {
    char range[64];
    snprintf(range, sizeof range, " --start-address=%lu --stop-address=%lu ", from, to);
    std::istringstream lines(output("objdump -d -Mi8086" + std::string(range) + elf));
    std::vector<int> bytes;
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        bytes.push_back(std::stoi(line.substr(colon + 2, 2), nullptr, 16));
    }
    return bytes;
}

// Prefixes and opcodes that the 8086 does not have: operand and address
// size, the two-byte opcodes, and those the 186 added.
bool after8086(int b) {
    return b == 0x66 || b == 0x67 || b == 0x0F || (b >= 0x60 && b <= 0x62) || (b >= 0x68 && b <= 0x6F) || b == 0xC0 ||
           b == 0xC1 || b == 0xC8 || b == 0xC9;
}

class StartUpCode : public testing::TestWithParam<const char*> {};

TEST_P(StartUpCode, RunsOnAn8086UntilItKnowsTheProcessor) {
    std::string elf = std::string(DOS_DIR) + "/" + GetParam() + ".elf";
    unsigned long start = symbol(elf, "_start"), known = symbol(elf, "processorKnown"),
                  refusals = symbol(elf, "refusals"), end = symbol(elf, "refusalsEnd");
    ASSERT_NE(start, 0u);
    ASSERT_GT(known, start);
    ASSERT_GT(end, refusals);
    for (auto [from, to] : {std::pair{start, known}, std::pair{refusals, end}}) {
        std::vector<int> bytes = firstBytes(elf, from, to);
        ASSERT_FALSE(bytes.empty());
        for (int b : bytes) EXPECT_FALSE(after8086(b)) << std::hex << "an instruction beginning " << b;
    }
    // Past the test, the code is the compiler's 32-bit code in 16-bit mode.
    std::vector<int> rest = firstBytes(elf, known, refusals);
    EXPECT_TRUE(std::any_of(rest.begin(), rest.end(), after8086));
}

INSTANTIATE_TEST_SUITE_P(Programs, StartUpCode, testing::Values("hexconv", "ramixout", "subdirs"));

// Each instruction's bytes without its prefixes (segment, operand and
// address size, lock and repeat).
std::vector<std::vector<int>> opcodes(const std::string& elf) {
    std::istringstream lines(output("objdump -d -Mi8086 " + elf));
    std::vector<std::vector<int>> instructions;
    for (std::string line; std::getline(lines, line);) {
        size_t colon = line.find(":\t");
        if (colon == std::string::npos) continue;
        size_t bytesEnd = line.find('\t', colon + 2);
        if (bytesEnd == std::string::npos) continue;  // the rest of a long instruction's bytes
        std::istringstream hex(line.substr(colon + 2, bytesEnd - colon - 2));
        std::vector<int> bytes;
        for (std::string b; hex >> b;) bytes.push_back(std::stoi(b, nullptr, 16));
        static const std::vector<int> prefixes = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3};
        while (!bytes.empty() && std::find(prefixes.begin(), prefixes.end(), bytes.front()) != prefixes.end())
            bytes.erase(bytes.begin());
        if (!bytes.empty()) instructions.push_back(bytes);
    }
    return instructions;
}

class ProgramCode : public testing::TestWithParam<const char*> {};

TEST_P(ProgramCode, NeedsNoMathsCoprocessor) {
    std::vector<std::vector<int>> instructions = opcodes(std::string(DOS_DIR) + "/" + GetParam() + ".elf");
    ASSERT_GT(instructions.size(), 100u);
    for (const std::vector<int>& bytes : instructions) {
        // The coprocessor's escapes D8 to DF, and WAIT, which waits for it.
        bool coprocessor = (bytes[0] >= 0xD8 && bytes[0] <= 0xDF) || bytes[0] == 0x9B;
        EXPECT_FALSE(coprocessor) << std::hex << "an instruction beginning " << bytes[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramCode, testing::Values("hexconv", "ramixout", "subdirs", "numprobe"));

// The keyboard of a script, which ends a run at the word FFFFh, is in the
// programs' test builds and in no file a user copies.
TEST(ShippedPrograms, HoldNoScriptKeyboard) {
    for (const char* program : {"hexconv", "ramixout", "subdirs"})
        EXPECT_FALSE(symbolValue(std::string(DOS_DIR) + "/" + program + ".elf", "scriptKeysRanOut")) << program;
    for (const char* program : {"hexconv", "subdirs"})
        EXPECT_TRUE(symbolValue(std::string(DOS_DIR) + "/test/" + program + ".elf", "scriptKeysRanOut")) << program;
}

}  // namespace

// The remover's command line in DOSBox and on the emulation, byte for
// byte: usage lines, drives beyond the last, drives that no ramix serves.
// No stand-in driver is loaded, so one DOSBox start serves every case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/blackbox.h"
#include "testsupport/dosbox_suite.h"

namespace {

const std::vector<std::string> commandLines = {
    "",      "?",   "/?", "-?",  "c",   "c:",     "C:",   "z",  "q!",    "-!", "/!",  "c: !",
    "c!",    "c:!", "!!", "! !", "c d", "--x",    "-c",   "ab", "[",     "[:", "a:b", "c:\t!",
    "c: /!", "-",   "/",  "v",   "c::", "c: ! d", "\xE9", "`",  "c: -!", "!c",
};

class RemoverCommandLine : public testsupport::DosboxSuite<RemoverCommandLine> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch&) {
        std::vector<testsupport::DosCase> runs;
        for (const std::string& words : commandLines) runs.push_back({.command = "RAMIXOUT.COM " + words});
        return runs;
    }
};

// The host's words as a DOS command line gives them: split at blanks and tabs.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    for (char c : line + ' ') {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

void expectAsEmulation(size_t i, const testsupport::DosOutcome& dos) {
    testsupport::RunResult host = testsupport::run(testsupport::binary("ramixout"), "",
                                                   {.args = words(commandLines[i]), .env = {}, .directory = {}});
    EXPECT_EQ(dos.code, host.status);
    EXPECT_EQ(dos.out, host.out);
}

TEST_F(RemoverCommandLine, EveryLineIsAnsweredAsTheEmulationDoes) {
    everyCase([](size_t i) { return "\"" + commandLines[i] + "\""; },
              [](size_t i) { expectAsEmulation(i, outcome()); });
}

class RemoverCommandLineInDosboxX
    : public testsupport::DosboxSuite<RemoverCommandLineInDosboxX, testsupport::Emulator::dosboxX> {
public:
    static std::vector<testsupport::DosCase> runs(testsupport::DosBatch& batch) {
        return RemoverCommandLine::runs(batch);
    }
};

TEST_F(RemoverCommandLineInDosboxX, EveryLineIsAnsweredAsTheEmulationDoes) {
    everyCase([](size_t i) { return "\"" + commandLines[i] + "\""; },
              [](size_t i) { expectAsEmulation(i, outcome()); });
}

}  // namespace

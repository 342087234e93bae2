// Any words into the remover's command-line parser, on a fresh machine.
// A zero byte ends a word (so empty words occur); blanks and tabs separate
// words as the command line does. The outcome must be the options that the
// accepted word forms give, or the usage line with code 3, and nothing else
// of the machine may have been touched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/host/machine.h"
#include "ramixout/remover_options.h"

namespace {

const std::string usageLine = "Usage: ramixout [<drive>] [v] [!]\r\n";

std::vector<std::string> splitWords(const uint8_t* data, size_t size) {
    std::vector<std::string> words{"RAMIXOUT"};
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == 0 || c == ' ' || c == '\t') {
            if (inWord || c == 0) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word.push_back(c);
        inWord = true;
    }
    if (inWord) words.push_back(word);
    return words;
}

struct Expected {
    bool usage = false;
    int16_t drive = 25;  // the last of the 26 logical drives
    uint16_t askFirst = 1;
};

// The command line as a list of accepted word forms: "!", "-!", "/!" ask
// nothing; "x", "x:", "x!", "x:!" name the drive x (x neither "-" nor "/",
// and "x" and "x!" not "?"); at most one of each kind. Anything else is
// the usage line.
Expected expectedOutcome(const std::vector<std::string>& words) {
    Expected e;
    int bangs = 0, drives = 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool bang = w == "!" || w == "-!" || w == "/!";
        char letter = 0;
        if (!bang && !w.empty() && w[0] != '-' && w[0] != '/') {
            std::string rest = w.substr(1);
            if (rest == "" || rest == ":" || rest == "!" || rest == ":!") letter = w[0];
            if (w[0] == '?' && (rest == "" || rest == "!")) letter = 0;
            bang = letter && rest.size() > 0 && rest.back() == '!';
        }
        if (!bang && !letter) return {true};
        if (bang && ++bangs > 1) return {true};
        if (letter && ++drives > 1) return {true};
        if (bang) e.askFirst = 0;
        if (letter) {
            unsigned char c = static_cast<unsigned char>(letter);
            if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
            e.drive = static_cast<int16_t>(c - 65);
        }
    }
    return e;
}

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = splitWords(data, size);
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    pointers.push_back(nullptr);

    dos::host::Machine& m = dos::host::resetMachine();
    uint8_t driveBefore = m.currentDrive;
    ramixout::RemoverOptions options{0x5A5A, 0x5A5A};
    int code = dos::host::runProgram(
        [&] { ramixout::parseCommandLine(static_cast<int>(words.size()), pointers.data(), &options); });

    Expected expected = expectedOutcome(words);
    if (expected.usage) {
        require(code == 3);
        require(m.output.captured == usageLine);
    } else {
        require(code == -1);  // returned
        require(m.output.captured.empty());
        require(options.drive == expected.drive);
        require(options.askFirst == expected.askFirst);
    }
    // Only the drive count was asked for, and nothing was changed.
    require(m.currentDrive == driveBefore);
    for (uint32_t service = 0; service < m.calls.size(); ++service)
        if (m.calls[service] != 0)
            require(service == 0x2119 || service == 0x210E || service == 0x2109 || service == 0x214C);
    return 0;
}

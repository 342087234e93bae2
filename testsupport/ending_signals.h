// For the tests that end a program from outside by SIGTERM, SIGHUP or
// SIGINT: the cases of each signal in every place a test names, the host's
// own wiring of the signals for a test's length, and the terminal's mode
// compared before and after.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dos/host/machine.h"

namespace testsupport {

template <typename Place>
struct SignalCase {
    std::string name;  // the signal's and the place's, as "TermAtDrivePrompt"
    int signal;
    Place place;
};

template <typename Place>
void PrintTo(const SignalCase<Place>& c, std::ostream* os) {
    *os << c.name;
}

// Each of the three signals in each of `places` ({"AtDrivePrompt", ...}).
template <typename Place>
std::vector<SignalCase<Place>> signalCases(std::initializer_list<std::pair<const char*, Place>> places) {
    std::vector<SignalCase<Place>> cases;
    for (const auto& [signalName, signal] : {std::pair{"Term", SIGTERM}, {"Hup", SIGHUP}, {"Int", SIGINT}}) {
        for (const auto& [where, place] : places) cases.push_back({std::string(signalName) + where, signal, place});
    }
    return cases;
}

// The test name of a case, for INSTANTIATE_TEST_SUITE_P.
struct SignalCaseName {
    template <typename Place>
    std::string operator()(const testing::TestParamInfo<SignalCase<Place>>& info) const {
        return info.param.name;
    }
};

// The signals caught as the host's programs catch them, for the object's
// life; the handlers before it are given back after.
class HostSignals {
public:
    HostSignals() {
        for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &old_[i]);
        dos::host::catchEndingSignals();
    }
    ~HostSignals() {
        for (int i = 0; i < 3; ++i) sigaction(signals[i], &old_[i], nullptr);
    }
    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

private:
    static constexpr int signals[3] = {SIGTERM, SIGHUP, SIGINT};
    struct sigaction old_[3];
};

// What a program that ends must give back of the terminal's mode.
inline void expectModeKept(const termios& before, const termios& after) {
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0) << "the control characters";
}

}  // namespace testsupport

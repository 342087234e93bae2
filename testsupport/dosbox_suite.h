// A test suite whose cases all run in one batch, made before its test:
// the suite's `runs(batch)` gives the runs (and puts their disks on the
// batch's drive C). The suite is one test, which goes through `everyCase`:
// each case's failures come under its name, and the names of the cases
// that failed at the end. Without the emulator or the 16-bit build the
// test skips.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/dosbox.h"

namespace testsupport {

template <typename Suite, Emulator emulator = Emulator::dosbox>
class DosboxSuite : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!emulatorMissing(emulator).empty()) return;
        batch = std::make_unique<DosBatch>(emulator);
        outcomes = batch->run(Suite::runs(*batch));
    }
    static void TearDownTestSuite() { batch.reset(); }
    void SetUp() override {
        if (!batch) GTEST_SKIP() << emulatorMissing(emulator);
    }
    // The outcome of the case `everyCase` is at.
    static const DosOutcome& outcome() { return outcomes[current]; }

    // Calls check(i) for every case that ran, with `outcome()` its own; a
    // case that never ran fails. An ASSERT in `check` ends its case alone.
    template <typename Name, typename Check>
    static void everyCase(Name name, Check check) {
        const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
        std::string failed;
        for (current = 0; current < outcomes.size(); ++current) {
            SCOPED_TRACE(std::string(emulatorName(emulator)) + " case " + std::to_string(current) + ": " +
                         name(current));
            const int before = result->total_part_count();
            if (outcome().ran) {
                check(current);
            } else {
                ADD_FAILURE() << outcome().failure << "\n" << batch->log;
            }
            if (result->total_part_count() > before) failed += "\n  " + std::string(name(current));
        }
        if (!failed.empty()) ADD_FAILURE() << "the cases that failed:" << failed;
    }

    static inline std::unique_ptr<DosBatch> batch;
    static inline std::vector<DosOutcome> outcomes;
    static inline size_t current = 0;
};

}  // namespace testsupport

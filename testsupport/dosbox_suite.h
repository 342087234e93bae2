// A test suite whose cases all run in one batch, made before its first
// test: the suite's `runs(batch)` gives the runs (and puts their disks on
// the batch's drive C). In DOSBox each case is a test of its own, which
// looks at `outcome()`, the case of its parameter; in DOSBox-X, whose
// starts take longer, the suite is one test that goes through `everyCase`,
// each case's failures under its name. Without the emulator or the 16-bit
// build the tests skip.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/dosbox.h"

namespace testsupport {

template <typename Suite, Emulator emulator = Emulator::dosbox>
class DosboxSuite : public testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        if (!emulatorMissing(emulator).empty()) return;
        batch = std::make_unique<DosBatch>(emulator);
        outcomes = batch->run(Suite::runs(*batch));
    }
    static void TearDownTestSuite() { batch.reset(); }
    void SetUp() override {
        if (!batch) GTEST_SKIP() << emulatorMissing(emulator);
        if (testing::UnitTest::GetInstance()->current_test_info()->value_param()) {
            current = GetParam();
            ASSERT_TRUE(outcome().ran) << outcome().failure << "\n" << batch->log;
        }
    }
    static const DosOutcome& outcome() { return outcomes[current]; }

    // Calls check(i) for every case that ran, with `outcome()` its own; a
    // case that never ran fails.
    template <typename Name, typename Check>
    static void everyCase(Name name, Check check) {
        for (current = 0; current < outcomes.size(); ++current) {
            SCOPED_TRACE(std::string(emulatorName(emulator)) + " case " + std::to_string(current) + ": " + name(current));
            if (!outcome().ran) {
                ADD_FAILURE() << outcome().failure << "\n" << batch->log;
                continue;
            }
            check(current);
        }
    }

    static inline std::unique_ptr<DosBatch> batch;
    static inline std::vector<DosOutcome> outcomes;
    static inline size_t current = 0;
};

}  // namespace testsupport

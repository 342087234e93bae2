// A parameterised test suite whose cases all run in one DOSBox start, made
// before its first test: the suite's `runs(batch)` gives the runs (and
// puts their disks on the batch's drive C), each test looks at
// `outcomes[GetParam()]`. Without DOSBox or the 16-bit build the tests skip.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testsupport/dosbox.h"

namespace testsupport {

template <typename Suite>
class DosboxSuite : public testing::TestWithParam<size_t> {
protected:
    static void SetUpTestSuite() {
        if (!dosboxMissing().empty()) return;
        batch = std::make_unique<DosBatch>();
        outcomes = batch->run(Suite::runs(*batch));
    }
    static void TearDownTestSuite() { batch.reset(); }
    void SetUp() override {
        if (!batch) GTEST_SKIP() << dosboxMissing();
        ASSERT_TRUE(outcome().ran) << batch->log;
    }
    static const DosOutcome& outcome() { return outcomes[GetParam()]; }

    static inline std::unique_ptr<DosBatch> batch;
    static inline std::vector<DosOutcome> outcomes;
};

}  // namespace testsupport

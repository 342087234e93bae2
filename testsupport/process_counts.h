// What the test's own process holds at a moment: its open descriptors and
// its threads, to tell what a program run in it opened or started.
#pragma once

#include <filesystem>

namespace testsupport {

inline int openDescriptors() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink();
    return n;
}

inline int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

}  // namespace testsupport

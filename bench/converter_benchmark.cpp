// The converter's per-line work on the emulated machine, one piece at a
// time: the " Working  " display after every 32 bytes, the decoding of the
// lines H writes as C's reader takes them from its input buffer, and the
// encoding of 32 bytes into a data line. bench/hex_vs_xxd.sh times whole
// conversions; this shows where a change to one piece goes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "dos/host/machine.h"
#include "hexconv/converter_state.h"
#include "hexconv/hex_format.h"
#include "hexconv/text_console.h"
#include "hexconv/working_display.h"

namespace {

using namespace hexconv;

constexpr int lineBytes = 2 * bytesPerLine + 2;
constexpr int bufferLines = 16 * 1024 / lineBytes;

std::vector<uint8_t> randomBytes(size_t count) {
    std::mt19937 random(7);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// An input buffer of the lines H writes: 64 digits, carriage return, line feed.
std::vector<uint8_t> writtenLines(int lines) {
    std::vector<uint8_t> bytes = randomBytes(static_cast<size_t>(lines) * bytesPerLine);
    std::vector<uint8_t> text(static_cast<size_t>(lines) * lineBytes);
    for (int i = 0; i < lines; ++i) {
        char* line = reinterpret_cast<char*>(text.data()) + i * lineBytes;
        encodeLine(bytes.data() + i * bytesPerLine, line);
        line[2 * bytesPerLine] = 13;
        line[2 * bytesPerLine + 1] = 10;
    }
    return text;
}

// The screen as a conversion finds it: the first display shown.
void startDisplays() {
    dos::host::resetMachine();
    startConsole();
    state.clearWidth = 79;
    state.workingBackground = 7;
    state.byteCount = 0;
    showWorking();
}

void WorkingDisplay(benchmark::State& run) {
    startDisplays();
    for (auto _ : run) {
        state.byteCount += bytesPerLine;
        showWorking();
    }
    run.SetItemsProcessed(run.iterations());
}
BENCHMARK(WorkingDisplay);

// A buffer of the lines H writes, room for their bytes, and a reader.
struct LinesToDecode {
    std::vector<uint8_t> text = writtenLines(bufferLines);
    std::vector<uint8_t> out = std::vector<uint8_t>(static_cast<size_t>(bufferLines) * bytesPerLine);
    TextLineReader reader;
    LinesToDecode() { startReading(reader); }
    // All of them at once; returns how many.
    int takeAll(uint32_t* sum) {
        return takeDigitLines(reader, text.data(), static_cast<int>(text.size()), out.data(), bufferLines, sum);
    }
};

void DecodeWrittenLines(benchmark::State& run) {
    LinesToDecode lines;
    auto& [text, out, reader] = lines;
    for (auto _ : run) {
        int at = 0, sums = 0;
        for (int i = 0; i < bufferLines; ++i) {
            int sum;
            at += takeDigitLine(reader, text.data() + at, static_cast<int>(text.size()) - at,
                                out.data() + i * bytesPerLine, &sum);
            sums += sum;
        }
        benchmark::DoNotOptimize(sums);
        benchmark::DoNotOptimize(out.data());
    }
    run.SetItemsProcessed(run.iterations() * bufferLines);
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(DecodeWrittenLines);

void DecodeWrittenLinesAtOnce(benchmark::State& run) {
    LinesToDecode lines;
    for (auto _ : run) {
        uint32_t sum = 0;
        benchmark::DoNotOptimize(lines.takeAll(&sum));
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(lines.out.data());
    }
    run.SetItemsProcessed(run.iterations() * bufferLines);
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(lines.text.size()));
}
BENCHMARK(DecodeWrittenLinesAtOnce);

void EncodeLines(benchmark::State& run) {
    std::vector<uint8_t> bytes = randomBytes(static_cast<size_t>(bufferLines) * bytesPerLine);
    std::vector<char> text(static_cast<size_t>(bufferLines) * lineBytes);
    for (auto _ : run) {
        uint32_t sums = 0;
        for (int i = 0; i < bufferLines; ++i)
            sums += encodeLine(bytes.data() + i * bytesPerLine, text.data() + i * lineBytes);
        benchmark::DoNotOptimize(sums);
        benchmark::DoNotOptimize(text.data());
    }
    run.SetItemsProcessed(run.iterations() * bufferLines);
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(EncodeLines);

// The count on by a line and the display, `lines` times.
void countAndShow(int lines) {
    for (int i = 0; i < lines; ++i) {
        state.byteCount += bytesPerLine;
        showWorking();
    }
}

// The work of C for a buffer of lines: lines of 64 digits decoded at once,
// then for each its bytes counted and the display shown, one display at a
// time or (`inRuns`) as one run, as C makes them.
void ConvertWrittenLines(benchmark::State& run, bool inRuns) {
    LinesToDecode lines;
    startDisplays();
    for (auto _ : run) {
        uint32_t sum = 0;
        int n = lines.takeAll(&sum);
        if (inRuns) {
            showWorkingLines(n);
        } else {
            countAndShow(n);
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(lines.out.data());
    }
    run.SetItemsProcessed(run.iterations() * bufferLines);
}
BENCHMARK_CAPTURE(ConvertWrittenLines, OneByOne, false);
BENCHMARK_CAPTURE(ConvertWrittenLines, InRuns, true);

// The same for H: 32 bytes encoded as a data line, counted, the display shown.
void EncodeAndShowLines(benchmark::State& run) {
    std::vector<uint8_t> bytes = randomBytes(static_cast<size_t>(bufferLines) * bytesPerLine);
    std::vector<char> text(static_cast<size_t>(bufferLines) * lineBytes);
    startDisplays();
    for (auto _ : run) {
        uint32_t sums = 0;
        for (int i = 0; i < bufferLines; ++i) {
            sums += encodeLine(bytes.data() + i * bytesPerLine, text.data() + i * lineBytes);
            countAndShow(1);
        }
        benchmark::DoNotOptimize(sums);
        benchmark::DoNotOptimize(text.data());
    }
    run.SetItemsProcessed(run.iterations() * bufferLines);
}
BENCHMARK(EncodeAndShowLines);

}  // namespace

BENCHMARK_MAIN();

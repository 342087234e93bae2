// The 16-bit programs on a slow machine: one DOSBox start at a fixed
// speed runs H and C of a 60 KiB file, each beside DOS's own COPY of the
// same bytes, and the finder over a few hundred directories. Times come
// from the emulated machine's timer around each program. DOSBox's shell
// and its disks are its own native code, not the emulated processor's, so
// its COPY costs almost no emulated time: the ratio is the cost of the
// converter's own 16-bit code against a copy that costs next to nothing.
//
//   dos_speed [CYCLES]   (default 3000 instructions a millisecond)
#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/dos_tree.h"
#include "testsupport/dosbox.h"

using testsupport::DiskSize;
using testsupport::Tree;

namespace {

std::string bytesOf(size_t n) {
    std::string s(n, '\0');
    unsigned seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        s[i] = static_cast<char>(seed >> 16);
    }
    return s;
}

// 20 directories of 15, each holding a file; one in seven holds a match.
Tree walkTree(int* directories) {
    Tree t;
    *directories = 0;
    for (int i = 0; i < 20; ++i) {
        std::string top = "D" + std::to_string(i);
        t.directory(top);
        ++*directories;
        for (int j = 0; j < 15; ++j) {
            std::string sub = top + "\\S" + std::to_string(j);
            t.directory(sub);
            ++*directories;
            t.file(sub + ((i * 15 + j) % 7 ? "\\F.DAT" : "\\F.TXT"), "x");
        }
    }
    return t;
}

double seconds(const testsupport::DosOutcome& o) { return o.microseconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    if (std::string why = testsupport::dosboxMissing(); !why.empty()) {
        fprintf(stderr, "dos_speed: %s\n", why.c_str());
        return 1;
    }
    testsupport::DosBatch batch;
    batch.cycles = std::string("fixed ") + (argc > 1 ? argv[1] : "3000");
    const size_t size = 60 * 1024;
    testsupport::makeFatImage(Tree().file("IN.BIN", bytesOf(size)), batch.onC("B.IMG"), DiskSize::hard10M);
    int directories = 0;
    testsupport::makeFatImage(walkTree(&directories), batch.onC("W.IMG"), DiskSize::hard10M);
    const std::vector<testsupport::DosDisk> disks = {
        {'B', testsupport::mountCommand('B', "C:\\B.IMG", DiskSize::hard10M)},
        {'D', testsupport::mountCommand('D', "C:\\W.IMG", DiskSize::hard10M)}};
    // The converter's runs leave from the menu after their completion
    // report: keys that ran out would have the test build measured.
    std::vector<testsupport::DosCase> runs = {
        {.command = "HEXCONV.COM", .keys = "hin.bin\rout.hex\r\rx", .disks = disks},
        {.command = "Z:\\COMMAND.COM /C COPY B:IN.BIN B:COPY.BIN", .disks = disks},
        {.command = "HEXCONV.COM", .keys = "cout.hex\rback.bin\r\r\rx", .disks = disks},
        {.command = "Z:\\COMMAND.COM /C COPY B:OUT.HEX B:COPY.HEX", .disks = disks},
        {.command = "SUBDIRS.COM", .keys = "d*.txt\r", .disks = disks},
    };
    std::vector<testsupport::DosOutcome> o = batch.run(runs, 900);
    for (const auto& r : o) {
        if (!r.ran) {
            fprintf(stderr, "dos_speed: a run did not report back\n%s\n", batch.log.c_str());
            return 1;
        }
        if (r.keysRanOut) {
            fprintf(stderr, "dos_speed: a run's keys ran out: the shipped file was not measured\n");
            return 1;
        }
    }
    printf("DOSBox at %s instructions a millisecond\n", batch.cycles.c_str());
    printf("H of %zu bytes:   %6.2f s, COPY of them %6.3f s, ratio %5.1f\n", size, seconds(o[0]), seconds(o[1]),
           seconds(o[0]) / seconds(o[1]));
    printf("C of its text:     %6.2f s, COPY of it   %6.3f s, ratio %5.1f\n", seconds(o[2]), seconds(o[3]),
           seconds(o[2]) / seconds(o[3]));
    printf("subdirs, %d directories: %6.2f s, %.0f directories a second\n", directories, seconds(o[4]),
           directories / seconds(o[4]));
    return 0;
}

// Any text into the checksum line's number reader.
//
// The text is read from a buffer of exactly its size (a read past it is
// caught). The result must be, bit for bit, the C library's reading of
// the number the text writes: the text cleaned of blanks, tabs and line
// feeds, upper-cased, cut where the number ends and read by strtof (&H
// hexadecimal and &O octal as a 32-bit number). And the text the writer
// puts after ";checksum" reads back as the checksum, for every checksum.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hexconv/checksum_number.h"
#include "hexconv/hex_format.h"
#include "hexconv/testing/number_reference.h"
#include "hexconv/text_console.h"

namespace {

using namespace hexconv;

void require(bool holds) {
    if (!holds) std::abort();
}

Single readExact(const std::string& text) {
    std::vector<char> exact(text.begin(), text.end());
    exact.shrink_to_fit();
    return readChecksumNumber(exact.data(), static_cast<int>(exact.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool everyChecksumChecked = false;
    if (!everyChecksumChecked) {
        everyChecksumChecked = true;
        for (int checksum = 0; checksum < checksumModulus; ++checksum) {
            char number[24];
            std::string line(";checksum");
            line.append(number, static_cast<size_t>(numberText(checksum, number)));
            require(isChecksumLine(line.data(), static_cast<int>(line.size())));
            require(isChecksumValue(readExact(line.substr(checksumTextStart)), static_cast<uint16_t>(checksum)));
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    require(readExact(text) == std::bit_cast<Single>(testing::referenceSingle(text)));
    return 0;
}

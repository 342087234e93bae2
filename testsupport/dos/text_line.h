// A line of text built up and written to a handle, for the test programs
// of the 16-bit build (freestanding: no library).
#pragma once

#include <cstdint>

#include "dos/dos.h"

namespace testprograms {

class TextLine {
public:
    void add(char c) {
        if (length_ < static_cast<int>(sizeof text_)) text_[length_++] = c;
    }
    void add(const char* text) {
        while (*text) add(*text++);
    }
    void addNumber(uint32_t n) {
        char digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n);
        while (count) add(digits[--count]);
    }
    void addHex(uint32_t n, int digits) {
        while (digits--) add("0123456789ABCDEF"[n >> (4 * digits) & 15]);
    }
    // Ends the line with a carriage return and a line feed and writes it.
    void write(uint16_t handle) {
        add("\r\n");
        dos::writeFile(handle, text_, static_cast<uint16_t>(length_));
        length_ = 0;
    }

private:
    char text_[512];
    int length_ = 0;
};

constexpr uint16_t standardOutput = 1;

}  // namespace testprograms

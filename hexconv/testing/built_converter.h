// For tests of the built converter: the hex text it writes for given bytes,
// the screen a headless run leaves, and a host file's bytes and time, to
// tell whether a run left the file alone.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hexconv::testing {

// The text H writes for bytes that are whole 128-byte blocks, up to and
// including the end mark: data lines, the blank line, the checksum line.
inline std::string hexTextOf(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(bytes.size() / 32 * 66 + bytes.size() % 32 * 2, '\0');
    char* to = text.data();
    unsigned checksum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        *to++ = digits[b >> 4];
        *to++ = digits[b & 15];
        if (i % 32 == 31) *to++ = '\r', *to++ = '\n';
        checksum = (checksum + b) % 2048;
    }
    return text + "\r\n;checksum " + std::to_string(checksum) + " \r\n\x1a";
}

// H against a disk that takes only the first `records` records of the text
// of `bytes` (whole 128-byte blocks): the step at which a writer of one
// record at a time meets the refused record, which is the step that writes
// the record's last byte, and the " Working  " display standing then.
// Worked out by following H's steps character by character.
struct RefusedRecordStep {
    int line = 0;             // 0: the text fits
    uint64_t shownCount = 0;  // the count the display shows
    uint64_t display = 0;     // the display's number in the conversion, the first 1
};

inline RefusedRecordStep stepOfRefusedRecord(const std::string& bytes, uint64_t records) {
    const uint64_t last = records * 128 + 127;  // the byte that fills the refused record
    uint64_t written = 0, count = 0, display = 1;
    unsigned checksum = 0;
    for (char c : bytes) {
        written += 2;  // the two digits
        if (last < written) return {890, count - count % 32, display};
        checksum = (checksum + static_cast<uint8_t>(c)) % 2048;
        if (++count % 32 == 0) {
            written += 2;  // the line end, before the display
            if (last < written) return {900, count - 32, display};
            ++display;
        }
    }
    written += 2 + (";checksum " + std::to_string(checksum) + " \r\n").size();
    if (last < written) return {910, count, display};
    written += 1;  // the end mark, then filler to the end of its record
    if (last < (written + 127) / 128 * 128) return {760, count, display};
    return {};
}

// The text of `bytes` in lines of 32 with a checksum line at each of the
// counts (rising), which cuts the data line there; the number of every
// second one is wrong.
inline std::string textWithChecksumLines(const std::string& bytes, const std::vector<size_t>& counts) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    unsigned sum = 0;
    size_t next = 0;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        bool lineEnded = i % 32 == 0 && i > 0;
        for (; next < counts.size() && counts[next] == i; ++next) {
            if (!lineEnded) text += "\r\n";
            lineEnded = true;
            text += ";checksum " + std::to_string(sum % 2048 + next % 2) + "\r\n";
        }
        if (i == bytes.size()) break;
        auto b = static_cast<uint8_t>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 15];
        sum += b;
        if (i % 32 == 31) text += "\r\n";
    }
    return text;
}

// C of that text of `decoded` bytes onto a disk with room for `room` bytes
// (whole records), as a writer of each byte at once meets it: the first
// byte past the records that fit is refused, after the checksum reports
// before it; row 25 then holds the display of the count of those records,
// or the checksum report shown at that count. Worked out from the room.
struct FullDiskInC {
    bool fits = false;
    std::vector<std::string> reports;  // row 25 at each checksum report
    std::string lastRow;               // row 25 under "Disk full", trailing blanks removed
    bool inverse = false;              // a display in black on light grey (its number even)
    size_t kept = 0;                   // the bytes the file keeps
};

inline FullDiskInC fullDiskInC(size_t decoded, const std::vector<size_t>& counts, size_t room) {
    FullDiskInC c;
    c.fits = (decoded + 127) / 128 * 128 <= room;
    c.kept = c.fits ? (decoded + 127) / 128 * 128 : room;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (!c.fits && counts[i] > room) break;
        c.reports.push_back(std::string(" Checksum found...and ") + (i % 2 ? "invalid." : "verified.") + " <enter>");
        if (counts[i] == room) c.lastRow = c.reports.back();
    }
    if (c.fits) return c;
    if (c.lastRow.empty()) {
        c.lastRow = " Working   " + std::to_string(room);
        c.inverse = (room / 32 + 1) % 2 == 0;  // the first display, of 0, is the first
    }
    return c;
}

// The 25 rows of the screen a headless run writes when it ends.
inline std::vector<std::string> screenRows(const std::string& out) {
    std::vector<std::string> rows;
    std::istringstream in(out);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    rows.resize(25);
    return rows;
}

// The failure report's row, or empty when the screen holds none.
inline std::string reportRowOf(const std::vector<std::string>& rows) {
    for (const std::string& row : rows)
        if (row.find(" in line ") != std::string::npos) return row;
    return "";
}

// In one read: the files of the signal tests are tens of MiB.
inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "";
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// What a file holds and when it was last written (for a link or a
// directory, only the time); `exists` false when there is nothing at the
// path. A link is not followed.
struct FileStamp {
    bool exists = false;
    std::string bytes;
    long seconds = 0;
    long nanoseconds = 0;

    bool operator==(const FileStamp&) const = default;
};

inline FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.bytes = S_ISREG(st.st_mode) ? readFile(path) : S_ISLNK(st.st_mode) ? "(a link)" : "(not a file)";
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace hexconv::testing

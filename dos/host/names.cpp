#include "dos/host/names.h"

#include <cstring>
#include <ctime>

namespace dos::host {

// The ASCII characters of names: what a host name may hold as itself.
static bool asciiAllowed(unsigned char c) {
    if (c <= 32 || c >= 127) return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

bool allowedInName(unsigned char c) { return asciiAllowed(c) || c >= 128; }

static bool upperAllowed(unsigned char c) { return allowedInName(c) && !(c >= 'a' && c <= 'z'); }
static bool upperAscii(unsigned char c) { return asciiAllowed(c) && !(c >= 'a' && c <= 'z'); }

bool toFcbName(const std::string& dosName, char fcbName[11]) {
    std::memset(fcbName, ' ', 11);
    if (dosName == "." || dosName == "..") {
        std::memcpy(fcbName, dosName.data(), dosName.size());
        return true;
    }
    size_t dot = dosName.find('.');
    std::string name = dosName.substr(0, dot);
    std::string type = dot == std::string::npos ? "" : dosName.substr(dot + 1);
    if (name.empty() || name.size() > 8 || type.size() > 3) return false;
    if (dot != std::string::npos && type.empty()) return false;
    for (unsigned char c : name + type)
        if (!upperAllowed(c)) return false;
    std::memcpy(fcbName, name.data(), name.size());
    std::memcpy(fcbName + 8, type.data(), type.size());
    return true;
}

void toTemplate(const char* pattern, char templ[11]) {
    std::memset(templ, ' ', 11);
    auto fill = [&](const char*& p, int start, int size) {
        for (int i = 0; *p && *p != '.'; ++p) {
            if (*p == '*') {
                while (i < size) templ[start + i++] = '?';
                continue;
            }
            if (i < size) {
                char c = *p;
                templ[start + i++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            }
        }
    };
    const char* p = pattern;
    fill(p, 0, 8);
    if (*p == '.') {
        ++p;
        fill(p, 8, 3);
    }
}

bool matchTemplate(const char templ[11], const char fcbName[11]) {
    for (int i = 0; i < 11; ++i)
        if (templ[i] != '?' && templ[i] != fcbName[i]) return false;
    return true;
}

bool isDeviceName(const char fcbName[11]) {
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
                                          "LPT1", "LPT2", "LPT3", "CLOCK$"};
    std::string name(fcbName, 8);
    name.erase(name.find_last_not_of(' ') + 1);
    for (const char* d : devices)
        if (name == d) return true;
    return false;
}

static std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return u;
}

bool hostNameFits(const std::string& hostName, std::string* dosName) {
    std::string u = upper(hostName);
    for (unsigned char c : u)
        if (c >= 128) return false;  // UTF-8, not code page 437
    char fcb[11];
    if (!toFcbName(u, fcb) || isDeviceName(fcb) || u == "." || u == "..") return false;
    *dosName = u;
    return true;
}

std::string aliasFor(const std::string& hostName, int n) {
    std::string name = hostName;
    size_t first = name.find_first_not_of('.');
    name = first == std::string::npos ? "" : name.substr(first);
    size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string type = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto clean = [](const std::string& part) {
        std::string out;
        for (unsigned char c : upper(part)) {
            if (c == ' ' || c == '.') continue;
            out.push_back(upperAscii(c) ? static_cast<char>(c) : '_');
        }
        return out;
    };
    std::string tail = "~" + std::to_string(n);
    base = clean(base);
    if (base.empty()) base = "_";
    base = base.substr(0, 8 - tail.size()) + tail;
    type = clean(type).substr(0, 3);
    return type.empty() ? base : base + "." + type;
}

void toDosTime(int64_t seconds, uint16_t* time, uint16_t* date) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
        *time = 0;
        *date = (1 << 5) | 1;  // 1 January 1980
        return;
    }
    if (tm.tm_year > 80 + 127) tm.tm_year = 80 + 127;
    *time = static_cast<uint16_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    *date = static_cast<uint16_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

}  // namespace dos::host

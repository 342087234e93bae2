#include "dos/host/names.h"

#include <cstring>
#include <ctime>
#include <unordered_set>

namespace dos::host {

bool allowedInName(unsigned char c) {
    if (c <= 32 || c >= 127) return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

static bool upperAllowed(unsigned char c) { return allowedInName(c) && !(c >= 'a' && c <= 'z'); }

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
    char fcb[11];
    if (!toFcbName(u, fcb) || isDeviceName(fcb) || u == "." || u == "..") return false;
    *dosName = u;
    return true;
}

namespace {

// An alias's parts: the host name's base (behind any leading dots) and its
// last type, upper-cased, blanks and dots dropped, other characters DOS
// forbids as '_', and so is '~': an alias has one, before its number. The
// base is never empty, the type at most 3 characters.
void aliasParts(const std::string& hostName, std::string* base, std::string* type) {
    size_t first = hostName.find_first_not_of('.');
    std::string name = first == std::string::npos ? "" : hostName.substr(first);
    size_t dot = name.rfind('.');
    auto clean = [](const std::string& part) {
        std::string out;
        for (unsigned char c : upper(part)) {
            if (c == ' ' || c == '.') continue;
            out.push_back(upperAllowed(c) && c != '~' ? static_cast<char>(c) : '_');
        }
        return out;
    };
    *base = clean(dot == std::string::npos ? name : name.substr(0, dot));
    if (base->empty()) *base = "_";
    *type = dot == std::string::npos ? "" : clean(name.substr(dot + 1)).substr(0, 3);
}

int digitsOf(uint32_t n) {
    int d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

}  // namespace

std::vector<std::string> DirectoryNames::assign(const std::vector<std::string>& hostNames) {
    std::vector<std::string> names(hostNames.size());
    std::unordered_set<std::string> used(hostNames.size() * 2);
    // Names given earlier this run first, then names that fit as themselves:
    // an alias only ever takes a name nobody else has.
    for (size_t i = 0; i < hostNames.size(); ++i) {
        auto given = given_.find(hostNames[i]);
        if (given != given_.end() && used.insert(given->second).second) names[i] = given->second;
    }
    std::string fits;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        if (names[i].empty() && hostNameFits(hostNames[i], &fits) && used.insert(fits).second) {
            names[i] = fits;
            given_[hostNames[i]] = fits;
        }
    }
    // Each stem (its characters, its type and the number of digits behind
    // its "~") remembers the first number it has not yet seen taken, so
    // the numbers tried over the whole directory are at most one per name
    // plus one per name that was already taken.
    std::unordered_map<std::string, uint32_t> nextOfStem;
    std::string base, type, key, alias;
    for (size_t i = 0; i < hostNames.size(); ++i) {
        if (!names[i].empty()) continue;
        aliasParts(hostNames[i], &base, &type);
        uint32_t n = 1;
        for (;;) {
            int digits = digitsOf(n);
            if (digits > 7) break;  // no room for a stem character or another digit
            std::string stem = base.substr(0, 7 - digits);
            key = stem;
            key += '.';
            key += type;
            key += static_cast<char>('0' + digits);
            uint32_t& next = nextOfStem.try_emplace(key, n).first->second;
            if (next > n) {
                n = next;
                if (digitsOf(n) != digits) continue;  // the stem is one shorter now
            }
            alias = stem + "~" + std::to_string(n);
            if (!type.empty()) alias += "." + type;
            next = ++n;
            if (used.insert(alias).second) {
                names[i] = alias;
                given_[hostNames[i]] = alias;
                break;
            }
        }
    }
    return names;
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

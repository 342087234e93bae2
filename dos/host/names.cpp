#include "dos/host/names.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <unordered_set>

namespace dos::host {

namespace {

struct CharacterTable {
    bool allowed[256] = {};
    // Each character as a name that fits holds it: upper-cased where it can
    // be typed back, `dot` for the dot, 0 where it cannot.
    char inName[256] = {};
    static constexpr char dot = 1;
    constexpr CharacterTable() {
        for (int c = 33; c < 256; ++c) allowed[c] = c != 127;  // codes above 127 too, as DOS takes them
        for (const char* p = "\"*+,./:;<=>?[\\]|"; *p; ++p) allowed[static_cast<unsigned char>(*p)] = false;
        // A host name is UTF-8, not code page 437: only its ASCII fits as
        // itself, and only what the converter's name entry gives back
        // unchanged: it turns "{", "}" and "~" into "[", "]" and "^".
        for (int c = 0; c < 128; ++c) {
            int u = c >= 'a' && c <= 'z' ? c - 32 : c;
            inName[c] = allowed[u] ? static_cast<char>(u) : 0;
        }
        for (const char* p = "{}~"; *p; ++p) inName[static_cast<unsigned char>(*p)] = 0;
        inName[static_cast<unsigned char>('.')] = dot;
    }
};
constexpr CharacterTable characters;

char upperOf(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool upperAllowed(unsigned char c) { return characters.allowed[c] && !(c >= 'a' && c <= 'z'); }

}  // namespace

bool allowedInName(unsigned char c) { return characters.allowed[c]; }

bool typedAsItself(unsigned char c) {
    char in = characters.inName[c];
    return in != 0 && in != CharacterTable::dot && in == static_cast<char>(c);
}

bool toFcbName(std::string_view dosName, char fcbName[11]) {
    std::memset(fcbName, ' ', 11);
    if (dosName == "." || dosName == "..") {
        std::memcpy(fcbName, dosName.data(), dosName.size());
        return true;
    }
    size_t dot = dosName.find('.');
    size_t nameLength = dot == std::string_view::npos ? dosName.size() : dot;
    size_t typeLength = dot == std::string_view::npos ? 0 : dosName.size() - dot - 1;
    if (nameLength == 0 || nameLength > 8 || typeLength > 3) return false;
    if (dot != std::string_view::npos && typeLength == 0) return false;
    for (size_t i = 0; i < dosName.size(); ++i)
        if (i != dot && !upperAllowed(static_cast<unsigned char>(dosName[i]))) return false;
    std::memcpy(fcbName, dosName.data(), nameLength);
    if (typeLength) std::memcpy(fcbName + 8, dosName.data() + dot + 1, typeLength);
    return true;
}

void fromFcbName(const char fcbName[11], std::string* dosName) {
    int name = 8, type = 3;
    while (name > 0 && fcbName[name - 1] == ' ') --name;
    while (type > 0 && fcbName[7 + type] == ' ') --type;
    dosName->resize(name + (type ? type + 1 : 0));
    char* text = dosName->data();
    std::memcpy(text, fcbName, name);
    if (type) {
        text[name] = '.';
        std::memcpy(text + name + 1, fcbName + 8, type);
    }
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

namespace {

// 0x80 in each byte of `x` that is 0, nothing elsewhere.
uint64_t zeroBytes(uint64_t x) {
    const uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((x & low7) + low7) | x | low7);
}

}  // namespace

bool matchTemplate(const char templ[11], const char fcbName[11]) {
    // Eight bytes at a time: each must be '?' in the template or the same in both.
    auto type = [](const char* p) {
        return static_cast<uint64_t>(static_cast<uint8_t>(p[8]) | static_cast<uint8_t>(p[9]) << 8 |
                                     static_cast<uint8_t>(p[10]) << 16);
    };
    uint64_t t[2] = {0, type(templ)}, n[2] = {0, type(fcbName)};
    std::memcpy(&t[0], templ, 8);
    std::memcpy(&n[0], fcbName, 8);
    const uint64_t wild = 0x3F3F3F3F3F3F3F3Full;  // '?'
    for (int i = 0; i < 2; ++i)
        if ((zeroBytes(t[i] ^ n[i]) | zeroBytes(t[i] ^ wild)) != 0x8080808080808080ull) return false;
    return true;
}

bool isDeviceName(const char fcbName[11]) {
    static constexpr char devices[][9] = {"CON     ", "PRN     ", "AUX     ", "NUL     ", "COM1    ", "COM2    ",
                                          "COM3    ", "COM4    ", "LPT1    ", "LPT2    ", "LPT3    ", "CLOCK$  "};
    uint64_t name;
    std::memcpy(&name, fcbName, 8);
    for (const char* d : devices) {
        uint64_t device;
        std::memcpy(&device, d, 8);
        if (name == device) return true;
    }
    return false;
}

bool hostNameFits(std::string_view hostName, char fcbName[11]) {
    if (hostName.empty() || hostName.size() > 12) return false;
    std::memset(fcbName, ' ', 11);
    // Up to 8 characters, then a dot and 1 to 3 more, all of them allowed
    // once upper-cased. "." and ".." are no names of the host's.
    size_t part = 0, room = 8, length = 0;
    for (char ch : hostName) {
        char c = characters.inName[static_cast<unsigned char>(ch)];
        if (c == CharacterTable::dot) {
            if (part || length == 0) return false;
            part = 8, room = 3, length = 0;
            continue;
        }
        if (length == room || c == 0) return false;
        fcbName[part + length++] = c;
    }
    if (part && length == 0) return false;
    return !isDeviceName(fcbName);
}

namespace {

// 11-character names, each once: a table with open addressing, at most
// half full.
class NameSet {
public:
    explicit NameSet(size_t count) : slots_(room()) {
        size_t capacity = 16;
        shift_ = 60;
        while (capacity < 2 * count) capacity *= 2, --shift_;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }
    // False when the name is there already.
    bool insert(const char name[11]) {
        for (size_t i = hash(name) >> shift_;; i = (i + 1) & mask_) {
            Slot& s = slots_[i];
            if (!s.used) {
                std::memcpy(s.name, name, 11);
                s.used = true;
                return true;
            }
            if (std::memcmp(s.name, name, 11) == 0) return false;
        }
    }

private:
    struct Slot {
        char name[11];
        bool used = false;
    };
    // The high bits of a product: every byte of the name counts there.
    static uint64_t hash(const char name[11]) {
        uint64_t a;
        std::memcpy(&a, name, 8);
        uint64_t b = static_cast<uint8_t>(name[8]) | static_cast<uint8_t>(name[9]) << 8 |
                     static_cast<uint32_t>(static_cast<uint8_t>(name[10])) << 16;
        uint64_t h = (a ^ (a >> 31)) * 0x9E3779B97F4A7C15ull;
        return (h ^ b ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    }
    // The table's room, kept from one directory to the next.
    static std::vector<Slot>& room() {
        static thread_local std::vector<Slot> slots;
        return slots;
    }
    std::vector<Slot>& slots_;
    size_t mask_;
    int shift_;  // 64 less the bits of an index
};

// An alias's parts: the host name's base (behind any leading dots) and its
// last type, upper-cased, blanks and dots dropped, every other character
// that cannot be typed back as '_'. The base is never empty; only its
// first 6 characters can be in a stem.
struct AliasParts {
    char base[6];
    int baseLength;
    char type[3];
    int typeLength;
};

AliasParts aliasParts(std::string_view hostName) {
    size_t first = hostName.find_first_not_of('.');
    std::string_view name = first == std::string_view::npos ? std::string_view() : hostName.substr(first);
    size_t dot = name.rfind('.');
    std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view type = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
    auto clean = [](std::string_view part, char* out, int room) {
        int n = 0;
        for (char ch : part) {
            if (n == room) break;
            unsigned char c = static_cast<unsigned char>(upperOf(ch));
            if (c == ' ' || c == '.') continue;
            out[n++] = typedAsItself(c) ? static_cast<char>(c) : '_';
        }
        return n;
    };
    AliasParts parts;
    parts.baseLength = clean(base, parts.base, 6);
    if (parts.baseLength == 0) {
        parts.base[0] = '_';
        parts.baseLength = 1;
    }
    parts.typeLength = clean(type, parts.type, 3);
    return parts;
}

int digitsOf(uint32_t n) {
    int d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

// A stem: its characters, its type and the number of digits behind its
// mark. Every character of an alias is below 128 and not 0, so the nine of
// a stem and a type fit in 7 bits each.
struct StemKey {
    uint64_t characters;
    int digits;
    bool operator==(const StemKey&) const = default;
};

struct StemHash {
    size_t operator()(const StemKey& k) const {
        uint64_t h = (k.characters ^ static_cast<uint64_t>(k.digits) << 61) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Each stem remembers the first number it has not seen taken, so that the
// numbers tried over a whole directory are at most one per alias given
// plus one per name that was taken already.
using StemTable = std::unordered_map<StemKey, uint32_t, StemHash>;

bool makeAlias(std::string_view hostName, NameSet& used, StemTable& nextOfStem, char fcb[11]) {
    AliasParts parts = aliasParts(hostName);
    uint64_t type = 0;
    for (int i = 0; i < parts.typeLength; ++i) type |= static_cast<uint64_t>(parts.type[i]) << (42 + 7 * i);
    // Names of one base and type try the same aliases in the same order: the
    // next one goes on where the last one found a free alias (the base and
    // type stand under 0 digits).
    StemKey whole{type, 0};
    for (int i = 0; i < parts.baseLength; ++i) whole.characters |= static_cast<uint64_t>(parts.base[i]) << (7 * i);
    uint32_t& start = nextOfStem.try_emplace(whole, 1).first->second;
    for (uint32_t n = start;;) {
        int digits = digitsOf(n);
        if (digits > 7) {  // no room for another digit
            start = n;
            return false;
        }
        int stemLength = std::min(parts.baseLength, 7 - digits);
        StemKey key{type, digits};
        for (int i = 0; i < stemLength; ++i) key.characters |= static_cast<uint64_t>(parts.base[i]) << (7 * i);
        uint32_t& next = nextOfStem.try_emplace(key, n).first->second;
        if (next > n) {
            n = next;
            if (digitsOf(n) != digits) continue;  // the stem is one shorter now
        }
        std::memset(fcb, ' ', 11);
        std::memcpy(fcb, parts.base, stemLength);
        fcb[stemLength] = aliasMark;
        for (uint32_t v = n, i = static_cast<uint32_t>(stemLength + digits); v; v /= 10, --i)
            fcb[i] = static_cast<char>('0' + v % 10);
        std::memcpy(fcb + 8, parts.type, parts.typeLength);
        next = ++n;
        if (used.insert(fcb)) {
            start = n;
            return true;
        }
    }
}

}  // namespace

std::string_view DirectoryNames::Aliases::keep(std::string_view name, size_t room) {
    if (kept.empty() || keptUsed + name.size() > keptRoom) {
        keptRoom = std::max(room, name.size());
        kept.push_back(std::make_unique<char[]>(keptRoom));
        keptBytes += keptRoom;
        keptUsed = 0;
    }
    char* at = kept.back().get() + keptUsed;
    std::memcpy(at, name.data(), name.size());
    keptUsed += name.size();
    return {at, name.size()};
}

size_t DirectoryNames::memoryUsed() const {
    size_t bytes = shownFits_.capacity();
    if (!aliases_) return bytes;
    // A map node holds its key, value and next pointer, and the hash kept.
    constexpr size_t node = sizeof(std::pair<std::string_view, Given>) + 2 * sizeof(void*);
    const Aliases& a = *aliases_;
    return bytes + sizeof(Aliases) + a.map.size() * node + a.map.bucket_count() * sizeof(void*) +
           a.unmapped.capacity() * sizeof(a.unmapped[0]) + a.kept.capacity() * sizeof(a.kept[0]) + a.keptBytes;
}

void DirectoryNames::assign(const std::vector<std::string_view>& hostNames, std::vector<Name>* out) {
    const size_t count = hostNames.size();
    enum Kind : uint8_t { unnamed, fit, alias };
    std::vector<Name>& names = *out;
    names.assign(count, Name{});
    NameSet used(count);
    auto take = [&](size_t i, const char fcb[11], Kind k) {
        std::memcpy(names[i].fcb, fcb, 11);
        names[i].kind = k;
    };

    // First what was shown last time: the names shown as themselves...
    char fcb[11];
    if (!shownFits_.empty()) {
        std::unordered_set<std::string_view> shown;
        for (size_t at = 0; at < shownFits_.size();) {
            std::string_view name(shownFits_.data() + at);
            shown.insert(name);
            at += name.size() + 1;
        }
        for (size_t i = 0; i < count; ++i)
            if (shown.count(hostNames[i]) && hostNameFits(hostNames[i], fcb) && used.insert(fcb)) take(i, fcb, fit);
    }
    // ...and the aliases, then aliases given before that. Those given at
    // the last assignment go into the map only now, when a second listing
    // looks them up: most directories are listed once.
    if (aliases_ && !aliases_->unmapped.empty()) {
        aliases_->map.reserve(aliases_->map.size() + aliases_->unmapped.size());
        for (const auto& [name, g] : aliases_->unmapped) aliases_->map.emplace(name, g);
        aliases_->unmapped.clear();
    }
    std::vector<Given*> given;
    if (aliases_ && !aliases_->map.empty()) {
        given.assign(count, nullptr);
        for (size_t i = 0; i < count; ++i) {
            auto found = aliases_->map.find(hostNames[i]);
            if (found != aliases_->map.end()) given[i] = &found->second;
        }
        for (bool lastTime : {true, false})
            for (size_t i = 0; i < count; ++i)
                if (names[i].kind == unnamed && given[i] && (given[i]->shownAt == assignments_) == lastTime &&
                    used.insert(given[i]->fcb))
                    take(i, given[i]->fcb, alias);
    }
    // Names that fit are reserved before any new alias is made.
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == unnamed && hostNameFits(hostNames[i], fcb) && used.insert(fcb)) take(i, fcb, fit);
    StemTable nextOfStem;
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == unnamed && makeAlias(hostNames[i], used, nextOfStem, fcb)) take(i, fcb, alias);

    uint64_t hash = 0xCBF29CE484222325ull;
    for (std::string_view name : hostNames) {
        for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
        hash = (hash ^ 0x100) * 0x100000001B3ull;  // the end of a name
    }
    if (assignments_ == 0) firstNames_ = hash;
    changed_ |= hash != firstNames_;
    ++assignments_;
    size_t length = 0;
    for (size_t i = 0; i < count; ++i)
        if (names[i].kind == fit) length += hostNames[i].size() + 1;
    shownFits_.resize(length);
    char* at = shownFits_.data();
    for (size_t i = 0; i < count; ++i) {
        if (names[i].kind != fit) continue;
        std::memcpy(at, hostNames[i].data(), hostNames[i].size());
        at += hostNames[i].size();
        *at++ = 0;
    }
    if (length < shownFits_.capacity() / 2) shownFits_.shrink_to_fit();
    // A walk lists thousands of directories once each: the new aliases'
    // names take one piece of memory just their size.
    size_t newAliases = 0, newBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        if (names[i].kind != alias || (!given.empty() && given[i])) continue;
        ++newAliases;
        newBytes += hostNames[i].size();
    }
    if (newAliases == 0 && !aliases_) return;
    if (!aliases_) aliases_ = std::make_unique<Aliases>();
    aliases_->unmapped.reserve(newAliases);
    for (size_t i = 0; i < count; ++i) {
        if (names[i].kind != alias) continue;
        Given shown;
        std::memcpy(shown.fcb, names[i].fcb, 11);
        shown.shownAt = assignments_;
        if (!given.empty() && given[i]) {
            *given[i] = shown;
        } else {
            aliases_->unmapped.emplace_back(aliases_->keep(hostNames[i], newBytes), shown);
        }
    }
}

void toDosTime(int64_t seconds, uint16_t* time, uint16_t* date) {
    // Files of one tree tend to share their minute, and a clock is never
    // put forward or back within one: the last minute's is kept.
    static int64_t lastMinute = INT64_MIN;
    static uint16_t lastTime, lastDate;
    int64_t minute = seconds >= 0 ? seconds / 60 : (seconds - 59) / 60;
    if (minute == lastMinute) {
        *time = static_cast<uint16_t>(lastTime | (seconds - minute * 60) / 2);
        *date = lastDate;
        return;
    }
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
    if (tm.tm_year < 80 + 127 && tm.tm_sec < 60) {  // neither clamped nor a leap second
        lastMinute = minute;
        lastTime = static_cast<uint16_t>(*time & ~0x1F);
        lastDate = *date;
    }
}

}  // namespace dos::host

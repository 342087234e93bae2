// DOS file names: the characters a name may hold, the 11-character template
// that searches compare, and the short names of a host directory's entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dos::host {

// A character DOS allows in a name part or type part: codes 128 to 255
// among them. A host name is ASCII to fit: one with bytes above 127 is
// UTF-8, and gets an alias.
bool allowedInName(unsigned char c);

// A character that a name holding it can be typed back with: the
// converter's name entry gives it unchanged (a lower-case letter is typed
// as its upper case). The finder's pattern takes each of them but "'" and
// "`", which its "?" stands for.
bool typedAsItself(unsigned char c);

// What stands between an alias's stem and its number: a character DOS
// allows that the converter's name entry and the finder's pattern both
// take as themselves and that no pattern treats as a wildcard; rare in
// real names.
constexpr char aliasMark = '^';

// "NAME.EXT" -> "NAME    EXT"; false when it is not a plain 8+3 name of
// allowed characters (upper case expected).
bool toFcbName(std::string_view dosName, char fcbName[11]);

// "NAME    EXT" -> "NAME.EXT".
void fromFcbName(const char fcbName[11], std::string* dosName);

// A pattern's last component turned into an 11-character template the way
// DOS does it: letters upper-cased, '*' fills the rest of its part with '?',
// a missing type is blank (so "????????" matches only names without a type).
void toTemplate(const char* pattern, char templ[11]);

// '?' matches any character; everything else only itself.
bool matchTemplate(const char templ[11], const char fcbName[11]);

// Names the system keeps for devices; never file names.
bool isDeviceName(const char fcbName[11]);

// The host name as DOS shows it, when it fits 8+3 after upper-casing and
// every character of it can be typed back as itself.
bool hostNameFits(std::string_view hostName, char fcbName[11]);

// The DOS names of one host directory's entries, kept for the run. The
// names shown at the last assignment stay, then aliases given before; of
// the rest, a name that fits 8+3 takes itself where that is free, and every
// other one the first free NAME^N.EXT alias of its stem (ABCDEF^1 to
// ABCDEF^9, ABCDE^10 to ABCDE^99, ...). Each assignment takes time linear
// in the directory's size.
class DirectoryNames {
public:
    struct Name {
        char fcb[11];  // "NAME    EXT"
        uint8_t kind;  // fit (the host name itself), alias, or none: the rare name no
                       // alias is left for (ten million names of one type whose stems ran out)
        bool none() const { return kind == 0; }
    };
    // The DOS name of each host name, in the order given (which decides who
    // gets a free name first); the host names are distinct.
    void assign(const std::vector<std::string_view>& hostNames, std::vector<Name>* names);
    // About the bytes of memory the names kept take.
    size_t memoryUsed() const;
    // Whether every assignment was of the same host names, so that a new
    // set of names would give each the name it has.
    bool namesOnlyTheirEntries() const { return !changed_; }

private:
    struct Given {
        char fcb[11];
        uint32_t shownAt;  // the assignment that last showed it
    };
    // The aliases given, kept for the run. Made with the first: a walk
    // keeps the names of every directory it lists, and most need none.
    struct Aliases {
        std::unordered_map<std::string_view, Given> map;           // host name -> alias, every one given
        std::vector<std::pair<std::string_view, Given>> unmapped;  // those of the last assignment, not yet in the map
        // A copy of the name for the run, in a new piece of at least `room`
        // bytes when the last one is full.
        std::string_view keep(std::string_view name, size_t room);
        std::vector<std::unique_ptr<char[]>> kept;
        size_t keptUsed = 0, keptRoom = 0;
        size_t keptBytes = 0;  // of all the pieces
    };
    std::unique_ptr<Aliases> aliases_;
    std::string shownFits_;  // the names shown as themselves last time, each ended by 0
    uint32_t assignments_ = 0;
    uint64_t firstNames_ = 0;  // a hash of the host names of the first assignment
    bool changed_ = false;
};

// DOS date and time of a host modification time.
void toDosTime(int64_t seconds, uint16_t* time, uint16_t* date);

}  // namespace dos::host

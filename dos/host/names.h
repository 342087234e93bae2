// DOS file names: the characters a name may hold, the 11-character template
// that searches compare, and the short alias of a host name that does not fit.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos::host {

// A character DOS allows in a name part or type part (ASCII only: a host
// name with bytes above 127 gets an alias).
bool allowedInName(unsigned char c);

// "NAME.EXT" -> "NAME    EXT"; false when it is not a plain 8+3 name of
// allowed characters (upper case expected).
bool toFcbName(const std::string& dosName, char fcbName[11]);

// A pattern's last component turned into an 11-character template the way
// DOS does it: letters upper-cased, '*' fills the rest of its part with '?',
// a missing type is blank (so "????????" matches only names without a type).
void toTemplate(const char* pattern, char templ[11]);

// '?' matches any character; everything else only itself.
bool matchTemplate(const char templ[11], const char fcbName[11]);

// Names the system keeps for devices; never file names.
bool isDeviceName(const char fcbName[11]);

// The host name as DOS shows it, when it fits 8+3 after upper-casing.
bool hostNameFits(const std::string& hostName, std::string* dosName);

// The DOS names of one host directory's entries, kept for the run. Names
// given before stay; of the rest, a name that fits 8+3 takes itself where
// that is free, and every other one the first free NAME~N.EXT alias of its
// stem (ABCDEF~1 to ABCDEF~9, ABCDE~10 to ABCDE~99, ...). Each assignment
// takes time linear in the directory's size.
class DirectoryNames {
public:
    // The DOS name of each host name, in the order given (the host names
    // distinct); empty for the rare name no alias is left for (ten million
    // names of one type whose stems all ran out).
    std::vector<std::string> assign(const std::vector<std::string>& hostNames);

private:
    std::unordered_map<std::string, std::string> given_;  // host name -> DOS name
};

// DOS date and time of a host modification time.
void toDosTime(int64_t seconds, uint16_t* time, uint16_t* date);

}  // namespace dos::host

// DOS file names: the characters a name may hold, the 11-character template
// that searches compare, and the short alias of a host name that does not fit.
#pragma once

#include <cstdint>
#include <string>

namespace dos::host {

// A character DOS allows in a name part or type part: codes 128 to 255
// among them. A host name is ASCII to fit: one with bytes above 127 is
// UTF-8, and gets an alias.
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

// The NAME~N.EXT alias of a host name, for a given N.
std::string aliasFor(const std::string& hostName, int n);

// DOS date and time of a host modification time.
void toDosTime(int64_t seconds, uint16_t* time, uint16_t* date);

}  // namespace dos::host

#include "dos/host/names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

using namespace dos::host;

namespace {

using Names = std::vector<std::string>;

// Every DOS name distinct, a plain 8+3 name that can be typed back as it
// stands, never a device.
void expectValidAndDistinct(const Names& names) {
    std::unordered_set<std::string> seen;
    for (const std::string& name : names) {
        char fcb[11];
        EXPECT_TRUE(toFcbName(name, fcb)) << name;
        for (char c : name) EXPECT_TRUE(c == '.' || typedAsItself(static_cast<unsigned char>(c))) << name;
        EXPECT_FALSE(isDeviceName(fcb)) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
}

// The DOS names of the host names, as text.
Names assign(DirectoryNames& directory, const Names& hostNames) {
    std::vector<std::string_view> views(hostNames.begin(), hostNames.end());
    std::vector<DirectoryNames::Name> shortNames;
    directory.assign(views, &shortNames);
    Names names;
    for (const DirectoryNames::Name& n : shortNames) {
        std::string text;
        if (!n.none()) fromFcbName(n.fcb, &text);
        names.push_back(text);
    }
    return names;
}

// "abcdefgh 1.txt" ... "abcdefgh <count>.txt"
Names numbered(const std::string& prefix, int count, const std::string& suffix) {
    Names names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i) + suffix);
    return names;
}

}  // namespace

// --- one assignment ---------------------------------------------------------------

struct NamingCase {
    const char* what;
    Names hostNames;
    Names dosNames;
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.what; }

class Naming : public testing::TestWithParam<NamingCase> {};

TEST_P(Naming, NamesThatFitAreKeptAndAliasesTakeOnlyFreeNames) {
    DirectoryNames directory;
    Names names = assign(directory, GetParam().hostNames);
    EXPECT_EQ(names, GetParam().dosNames);
    expectValidAndDistinct(names);
}

INSTANTIATE_TEST_SUITE_P(
    Host, Naming,
    testing::Values(NamingCase{"FitsAsItself",
                               {"readme.txt", "Makefile", "a^1", "!#$%&()-.@_^"},
                               {"README.TXT", "MAKEFILE", "A^1", "!#$%&()-.@_^"}},
                    // Names DOS allows, but the converter's name entry folds "~", "{" and
                    // "}": it could not type them, so they are shown under aliases.
                    NamingCase{"CharactersThatCannotBeTypedBack",
                               {"ab~1.bin", "{x}.txt", "AB~1", "a.b~", "it's", "`q`"},
                               {"AB_1^1.BIN", "_X_^1.TXT", "AB_1^1", "A^1.B_", "IT'S", "`Q`"}},
                    // The long name comes first in byte order, yet the real AB^1 keeps its name.
                    NamingCase{"RealNameBeforeAlias", {"A B", "AB^1"}, {"AB^2", "AB^1"}},
                    NamingCase{"RealNamesAllAlongTheWay",
                               {"long name 1.txt", "long name 2.txt", "LONGNA^1.TXT", "LONGNA^3.TXT"},
                               {"LONGNA^2.TXT", "LONGNA^4.TXT", "LONGNA^1.TXT", "LONGNA^3.TXT"}},
                    // Two host names that upper-case alike: the first in byte order keeps it.
                    NamingCase{"CaseVariants", {"README.TXT", "readme.txt"}, {"README.TXT", "README^1.TXT"}},
                    NamingCase{"DotsAndForbiddenCharacters",
                               {".profile", "a+b.c", "v1.2.3", "...", "x.longtype", "a~b c"},
                               {"PROFIL^1", "A_B^1.C", "V12^1.3", "_^1", "X^1.LON", "A_BC^1"}},
                    // A name that fits as a type of its own, and a device name.
                    NamingCase{"DevicesNeverFit", {"con", "aux.txt"}, {"CON^1", "AUX^1.TXT"}}));

TEST(Naming, TheStemShortensAsTheNumberGrows) {
    Names host = numbered("abcdefgh ", 1200, ".txt");
    // Real names in the way, each at a place where the stem changes.
    for (const char* real : {"ABCDEF^9.TXT", "ABCDE^10.TXT", "ABCD^100.TXT", "ABC^1000.TXT"}) host.push_back(real);
    DirectoryNames directory;
    Names names = assign(directory, host);
    expectValidAndDistinct(names);
    EXPECT_EQ(names[0], "ABCDEF^1.TXT");
    EXPECT_EQ(names[7], "ABCDEF^8.TXT");
    EXPECT_EQ(names[8], "ABCDE^11.TXT");  // ^9 and ^10 are real names
    EXPECT_EQ(names[96], "ABCDE^99.TXT");
    EXPECT_EQ(names[97], "ABCD^101.TXT");
    EXPECT_EQ(names[995], "ABCD^999.TXT");
    EXPECT_EQ(names[996], "ABC^1001.TXT");
    EXPECT_EQ(names[1199], "ABC^1204.TXT");
    for (size_t i = 1200; i < host.size(); ++i) EXPECT_EQ(names[i], host[i]);
}

TEST(Naming, StemsThatCutAlikeShareTheirNumbers) {
    // Both cut to ABCDEF; the second's numbers go on where the first's stopped.
    DirectoryNames directory;
    Names names = assign(directory, {"abcdefghi.a", "abcdefxyz.a", "abcdefghi.ab", "abcde.a"});
    EXPECT_EQ(names, (Names{"ABCDEF^1.A", "ABCDEF^2.A", "ABCDEF^1.AB", "ABCDE.A"}));
}

// --- over the run -----------------------------------------------------------------

TEST(Naming, NamesStayWhatTheyWereWhenTheDirectoryChanges) {
    DirectoryNames directory;
    EXPECT_EQ(assign(directory, {"A B", "long file name.txt", "readme.txt"}),
              (Names{"AB^1", "LONGFI^1.TXT", "README.TXT"}));
    // New host names that would have taken those names, had they been there.
    EXPECT_EQ(
        assign(directory, {"A B", "AB^1", "README.TXT", "long file name.txt", "long file,name.txt", "readme.txt"}),
        (Names{"AB^1", "AB^1^1", "README^1.TXT", "LONGFI^1.TXT", "LONGFI^2.TXT", "README.TXT"}));
    // A name gone and back keeps what it had, and nobody took it meanwhile.
    EXPECT_EQ(assign(directory, {"long file,name.txt"}), (Names{"LONGFI^2.TXT"}));
    EXPECT_EQ(assign(directory, {"long file name.txt", "long file,name.txt", "long file;name.txt"}),
              (Names{"LONGFI^1.TXT", "LONGFI^2.TXT", "LONGFI^3.TXT"}));
}

TEST(Naming, WhatWasShownLastTimeGoesBeforeAnAliasGivenEarlier) {
    DirectoryNames directory;
    EXPECT_EQ(assign(directory, {"long file name.txt"}), (Names{"LONGFI^1.TXT"}));
    // The long name gone, a real LONGFI^1.TXT comes and is shown as itself...
    EXPECT_EQ(assign(directory, {"LONGFI^1.TXT"}), (Names{"LONGFI^1.TXT"}));
    // ...and keeps its name when the long one is back.
    EXPECT_EQ(assign(directory, {"LONGFI^1.TXT", "long file name.txt"}), (Names{"LONGFI^1.TXT", "LONGFI^2.TXT"}));
}

// --- templates ----------------------------------------------------------------------

TEST(TemplateMatch, EachPlaceMatchesItsOwnByteOrAnyUnderAQuestionMark) {
    for (int place = 0; place < 11; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            char templ[11], name[11];
            std::memset(templ, '?', 11);
            std::memcpy(name, "ABCDEFGHXYZ", 11);
            templ[place] = static_cast<char>(byte);
            for (int other : {byte, byte ^ 1, byte ^ 0x80, int{'?'}}) {
                name[place] = static_cast<char>(other);
                EXPECT_EQ(matchTemplate(templ, name), byte == '?' || other == byte)
                    << "place " << place << ", template byte " << byte << ", name byte " << other;
            }
        }
    }
    EXPECT_TRUE(matchTemplate("README  TXT", "README  TXT"));
    EXPECT_FALSE(matchTemplate("README  TXT", "README  TXU"));
    EXPECT_FALSE(matchTemplate("????????   ", "README  TXT"));
}

// --- times ------------------------------------------------------------------------

// DOS time and date as the host's local time gives them, second by second
// across a change of the clock (the last Sunday of March 2024, 01:00 UTC,
// in the central European rule).
TEST(DosTime, FollowsTheLocalClockAcrossItsChanges) {
    const char* before = getenv("TZ");
    std::string saved = before ? before : "";
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        setenv("TZ", zone, 1);
        tzset();
        const int64_t change = 1711846800;  // 2024-03-31 01:00:00 UTC
        for (int64_t t = change - 7200 + (zone[0] == 'U' ? 1 : 0); t < change + 7200; t += 7) {
            time_t host = static_cast<time_t>(t);
            struct tm tm;
            ASSERT_TRUE(localtime_r(&host, &tm));
            uint16_t time, date;
            toDosTime(t, &time, &date);
            EXPECT_EQ(time, tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2) << zone << " at " << t;
            EXPECT_EQ(date, (tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday) << zone << " at " << t;
        }
    }
    uint16_t time, date;
    toDosTime(315532800 - 86400 * 2, &time, &date);  // 1979: the earliest DOS date instead
    EXPECT_EQ(time, 0);
    EXPECT_EQ(date, 1 << 5 | 1);
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

#include "differential/campaign.h"

#include <sstream>

#include "differential/random_tree.h"

namespace differential {

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        line += c;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

std::string partDifference(const std::string& part, const std::string& host, const std::string& dos) {
    if (host == dos) return {};
    std::vector<std::string> h = linesOf(host), d = linesOf(dos);
    std::ostringstream text;
    text << "  " << part << " differs";
    if (h.size() != d.size()) text << " (" << h.size() << " lines on the emulation, " << d.size() << " in DOSBox)";
    text << ":\n";
    int shown = 0;
    for (size_t i = 0; i < std::max(h.size(), d.size()) && shown < 4; ++i) {
        std::string a = i < h.size() ? h[i] : "", b = i < d.size() ? d[i] : "";
        if (a == b) continue;
        ++shown;
        text << "    line " << i + 1 << ", emulation: " << quoted(a) << "\n";
        text << "    line " << i + 1 << ", DOSBox:    " << quoted(b) << "\n";
    }
    return text.str();
}

std::string report(const Campaign& c) {
    std::ostringstream text;
    text << c.cases << " cases, " << c.cases - c.leftOut << " compared, " << c.leftOut
         << " left out (DOSBox known not to be DOS), " << c.differences.size() << " differ\n";
    for (const Difference& d : c.differences) {
        text << "\n" << d.program << " seed " << d.seed << ":\n" << d.what << "  reproduction:\n" << d.reproduction << "\n";
    }
    if (!c.differences.empty() && !c.log.empty()) text << "\nDOSBox:\n" << c.log << "\n";
    return text.str();
}

}  // namespace differential

// The remover's generated cases: a ramix driver (or none) with a control
// block of any lead, flags, stub and signature, a RAM disk of labels, files
// and directories, a command line and an answer to the files question.
// The emulation runs it in-process with the model driver and the disk as a
// memory volume; DOSBox with RAMIXTSR, the resident stand-in, and the disk
// as a FAT image, under CHAINCHK, which reports the memory chain and the
// control block afterwards. Compared: the return code, all that was
// written, the control block's bytes (segments by whether they are 0, and
// the driver's own count of control reads), which of the disk's and the
// stub's blocks were given back, and whether the memory chain is sound.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "differential/campaign.h"
#include "differential/random_tree.h"
#include "dos/host/machine.h"
#include "ramixout/remover.h"
#include "ramixout/testing/ramix_model.h"
#include "testsupport/dosbox.h"
#include "testsupport/temp_tree.h"

namespace differential {

using testsupport::DiskSize;
using testsupport::Tree;

namespace {

constexpr uint64_t removerProgram = 3;
constexpr DiskSize ramDisk = DiskSize::floppy360K;

struct Driver {
    bool present = false;
    char drive = 'D';
    uint8_t lead = 1;
    uint8_t flags = 0x05;
    bool stub = false, empty = false, failRead = false;
    std::string signature = "RMIX1.0";
    int leadOff = 0;         // the lead recorded less the one the disk lies at: a wrong segment released
    bool strayStub = false;  // a stub segment that starts no block
};

struct RemoverCase {
    uint64_t seed;
    Driver driver;
    char diskDrive = 'D';  // the RAM disk's: the driver's when there is one
    Tree disk;
    char otherDrive = 0;  // a drive of another disk and no driver, or none
    std::vector<std::string> words;
    std::string answer;  // standard input
};

// A RAM disk's root: a label, ordinary, hidden and system files, a
// directory, or nothing at all.
Tree ramDiskTree(Random& r) {
    Tree t;
    std::vector<std::string> taken;
    TreeRules rules{.highCodes = false};
    if (r.percent(60)) t.label("RAMDISK");
    int entries = r.percent(35) ? 0 : r.between(1, 4);
    for (int i = 0; i < entries; ++i) {
        std::string name = randomName(r, rules, taken);
        switch (r.below(5)) {
            case 0:
                t.file(name, "notes\r\n");
                break;
            case 1:
                t.file(name, "", dos::attrHidden);
                break;
            case 2:
                t.file(name, "s", dos::attrSystem | dos::attrReadOnly);
                break;
            case 3:
                t.directory(name);
                break;
            default:
                t.directory(name, dos::attrHidden);
                break;
        }
    }
    return t;
}

std::string driveWord(Random& r, char drive) {
    std::string letter(1, r.percent(50) ? drive : static_cast<char>(drive + 32));
    static const std::vector<std::string> forms = {"", ":", "", ":", "", ":", "!", ":!"};
    return letter + r.pick(forms);
}

std::vector<std::string> removerWords(Random& r, const RemoverCase& c) {
    static const std::vector<std::string> others = {"c", "q:", "z", "[", "1", "@", "a", "Y:!", "!!", "v"};
    static const std::vector<std::string> usage = {"?",  "-?", "/?", "-c", "/c:", "cd", "c:x",
                                                   "c;", "--", "-",  "/",  "-d!", "-v", "?!"};
    static const std::vector<std::string> bangs = {"!", "-!", "/!"};
    std::vector<std::string> words;
    int kind = r.below(100);
    char target = c.driver.present && r.percent(85) ? c.driver.drive : c.otherDrive ? c.otherDrive : c.diskDrive;
    if (kind < 10) return words;  // the last drive
    if (kind < 55) {
        words.push_back(driveWord(r, target));
    } else if (kind < 75) {
        words.push_back(driveWord(r, target).substr(0, 1));
        words.push_back(r.pick(bangs));
        if (r.percent(30)) std::swap(words[0], words[1]);
    } else if (kind < 85) {
        words.push_back(r.pick(others));
    } else {
        words.push_back(r.pick(usage));
    }
    if (r.percent(8)) words.push_back(r.percent(50) ? r.pick(bangs) : driveWord(r, target));  // one too many
    return words;
}

RemoverCase removerCase(uint64_t seed) {
    Random r(caseSeed(seed, removerProgram));
    RemoverCase c{seed, {}, 'D', {}, 0, {}, {}};
    Driver& d = c.driver;
    d.present = r.percent(85);
    d.drive = r.percent(70) ? 'D' : r.pick(std::string("EFGH"));
    static const std::vector<int> leads = {0, 1, 3, 16, 127, 128, 253, 255};
    d.lead = static_cast<uint8_t>(r.percent(70) ? r.pick(leads) : static_cast<int>(r.below(256)));
    d.flags = static_cast<uint8_t>(r.percent(50) ? 0x05 : r.below(256));
    d.stub = r.percent(40);
    d.empty = r.percent(12);
    d.failRead = r.percent(12);
    static const std::vector<std::string> signatures = {"rmix1.0", "RMIX1.1", "XMIX1.0", "RMIX1.O", "RMIX1.0"};
    if (r.percent(15)) d.signature = r.pick(signatures);
    if (r.percent(8)) d.leadOff = r.percent(50) ? r.between(1, 3) : -r.between(1, 3);
    d.strayStub = r.percent(8);
    c.diskDrive = d.present ? d.drive : r.percent(70) ? 'D' : 'E';
    c.disk = ramDiskTree(r);
    if (r.percent(20)) c.otherDrive = c.diskDrive == 'D' ? 'E' : 'D';
    c.words = removerWords(r, c);
    // Each ends in a carriage return: DOS waits for ever at the end of a
    // redirected input (the host takes the end for an answer that is no "Y").
    // None has a line feed of its own: on DOS that is a character of the
    // line, on the host the end of a line, as in a host's text.
    static const std::vector<std::string> answers = {"y\r\n",  "Y\r",    "yes\r\n",   "Yes\r\n", "n\r\n",       "\r\n",
                                                     " y\r\n", "no\r\n", "y\x1a\r\n", "\ty\r",   "yes, all\r\n"};
    c.answer = r.pick(answers);
    return c;
}

std::string driverWords(const Driver& d) {
    if (!d.present) return "-";
    char text[16];
    std::string w = std::string(1, d.drive) + ": SIZE=10";
    std::snprintf(text, sizeof text, " LEAD=%d", d.lead);
    w += text;
    std::snprintf(text, sizeof text, " FLAGS=%02X", d.flags);
    w += text;
    if (d.stub) w += " STUB";
    if (d.empty) w += " EMPTY";
    if (d.failRead) w += " FAILREAD";
    if (d.signature != "RMIX1.0") w += " SIGN=" + d.signature;
    if (d.leadOff) w += " RECORDLEAD=" + std::to_string(static_cast<uint8_t>(d.lead + d.leadOff));
    if (d.strayStub) w += " STRAYSTUB";
    return w;
}

// What a run left: the control block in the terms both machines share.
struct Outcome {
    int code = -1;
    std::string output;
    std::string block;   // bytes 11 to 35, segments as "0" or "seg", reads counted, the driver told
    std::string memory;  // the disk's and the stub's blocks given back or kept, and the chain
};

std::string hex(uint8_t b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

// The control block's bytes 11 to 35 as both machines can show them.
std::string blockText(const std::vector<uint8_t>& bytes, int reads, bool told) {
    std::string text;
    for (int offset = 11; offset <= 35; ++offset) {
        uint8_t b = bytes[static_cast<size_t>(offset - 11)];
        if (offset == 19 || offset == 23) {
            bool zero = b == 0 && bytes[static_cast<size_t>(offset - 10)] == 0;
            text += zero ? "segment 0 " : "segment " + std::string("set ");
            ++offset;
            continue;
        }
        if (offset == 25) {
            text += "reads " + std::to_string(reads) + " ";
            continue;
        }
        if (offset == 26) {
            text += told ? "told " : "not told ";
            continue;
        }
        text += hex(b) + " ";
    }
    return text;
}

// A pipe of the answer as standard input, the way a redirected file
// reaches the host's line input; put back at the end.
class StandardInput {
public:
    explicit StandardInput(const std::string& bytes) {
        saved_ = dup(0);
        int p[2];
        if (pipe(p) != 0) return;
        ssize_t written = write(p[1], bytes.data(), bytes.size());
        (void)written;
        close(p[1]);
        dup2(p[0], 0);
        close(p[0]);
    }
    ~StandardInput() {
        dup2(saved_, 0);
        close(saved_);
    }

private:
    int saved_ = -1;
};

Outcome onEmulation(const RemoverCase& c) {
    dos::host::Machine& m = dos::host::resetMachine();
    m.drives[2].volume = std::make_shared<dos::host::MemoryVolume>();
    m.currentDrive = 2;
    std::shared_ptr<ramixmodel::RamixModel> model;
    const Driver& d = c.driver;
    if (d.present) {
        ramixmodel::RamixSetup setup;
        setup.drive = d.drive - 'A';
        setup.diskParagraphs = 0x10;
        setup.leadParagraphs = d.lead;
        setup.stub = d.stub;
        setup.flags = d.flags;
        model = ramixmodel::RamixModel::install(m, setup);
        testsupport::fillMemoryVolume(c.disk, *model->root);
        if (d.empty) m.arena.pokeWord(model->residentSegment, 19, 0);
        for (int i = 0; i < 7; ++i)
            m.arena.pokeByte(model->residentSegment, static_cast<uint16_t>(11 + i),
                             static_cast<uint8_t>(d.signature[i]));
        model->laterReads.fails = d.failRead;
        if (d.leadOff) m.arena.pokeByte(model->residentSegment, 21, static_cast<uint8_t>(d.lead + d.leadOff));
        // Inside the control block's own block: no block starts there.
        if (d.strayStub)
            m.arena.pokeWord(model->residentSegment, 23, static_cast<uint16_t>(model->residentSegment + 1));
    } else {
        auto volume = std::make_shared<dos::host::MemoryVolume>();
        testsupport::fillMemoryVolume(c.disk, *volume);
        m.drives[c.diskDrive - 'A'].volume = volume;
    }
    if (c.otherDrive) m.drives[c.otherDrive - 'A'].volume = std::make_shared<dos::host::MemoryVolume>();

    std::vector<std::string> words = {"RAMIXOUT"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<const char*> pointers;
    for (const std::string& w : words) pointers.push_back(w.c_str());
    Outcome o;
    {
        StandardInput input(c.answer);
        m.lineInput.fromHost = true;
        o.code =
            dos::host::runProgram([&] { ramixout::runRemover(static_cast<int>(pointers.size()), pointers.data()); });
    }
    o.output = m.output.captured;
    if (model) {
        std::vector<uint8_t> bytes = model->block();
        o.block = blockText(std::vector<uint8_t>(bytes.begin() + 11, bytes.begin() + 36), model->reads, model->told);
        auto given = [&](uint16_t segment, bool exists) {
            auto b = exists ? m.arena.block(segment) : std::nullopt;
            return b && b->owner == 0 ? "given back " : "kept ";
        };
        o.memory =
            std::string("disk ") + given(model->diskBlock, !d.empty) + "stub " + given(model->stubSegment, d.stub);
    }
    o.memory += m.arena.intact() ? "chain intact" : "chain broken";
    return o;
}

// CHAINCHK's report: a line's first word -> the rest.
std::map<std::string, std::string> reportLines(const std::string& text) {
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t blank = line.find(' ');
        lines[line.substr(0, blank)] = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return lines;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Outcome inDosbox(const RemoverCase& c, const testsupport::DosOutcome& run, const std::string& folder) {
    Outcome o{run.code, run.out, {}, {}};
    std::map<std::string, std::string> chain = reportLines(readFile(folder + "/CHAIN.TXT"));
    if (c.driver.present) {
        std::vector<uint8_t> bytes;
        std::istringstream in(chain["BYTES"]);
        for (std::string b; in >> b;) bytes.push_back(static_cast<uint8_t>(std::stoi(b, nullptr, 16)));
        if (bytes.size() == 25) o.block = blockText(bytes, bytes[25 - 11], bytes[26 - 11] != 0);
        auto given = [&](const std::string& name) {
            const std::string& state = chain[name];  // "ssss FREE", "ssss OWNED oooo", "ssss NONE"
            return state.find("FREE") != std::string::npos ? "given back " : "kept ";
        };
        o.memory = std::string("disk ") + given("DISK") + "stub " + given("STUB");
    }
    o.memory += chain["CHAIN"].rfind("INTACT", 0) == 0 ? "chain intact" : "chain broken";
    return o;
}

std::string reproduction(const RemoverCase& c) {
    std::ostringstream text;
    text << "    driver: RAMIXTSR " << driverWords(c.driver) << "\n    RAM disk " << c.diskDrive << ": "
         << describeTree(c.disk) << "\n";
    if (c.otherDrive) text << "    another disk, no driver, on " << c.otherDrive << ":\n";
    text << "    words:";
    for (const std::string& w : c.words) text << " " << quoted(w);
    text << "\n    answer: " << quoted(c.answer) << "\n";
    return text.str();
}

// Each case on both machines, the DOSBox side in batches.
std::vector<Verdict> judge(const std::vector<RemoverCase>& cases, std::string* log) {
    std::vector<std::string> failures(cases.size());
    std::vector<Outcome> dos(cases.size());
    auto folder = [](size_t i) { return "R" + std::to_string(i); };
    runInDosbox(
        cases.size(),
        [&](testsupport::DosBatch& batch, size_t i) {
            const RemoverCase& c = cases[i];
            std::string command = "CHAINCHK.COM C:\\RAMIXOUT.COM";
            for (const std::string& w : c.words) command += " " + w;
            testsupport::DosCase run{.command = command, .input = c.answer, .inputFromFile = true};
            std::filesystem::create_directories(batch.onC(folder(i)));
            try {
                std::string image = folder(i) + "\\DISK.IMG";
                testsupport::makeFatImage(c.disk, batch.onC(folder(i) + "/DISK.IMG"), ramDisk);
                run.disks.push_back({c.diskDrive, testsupport::mountCommand(c.diskDrive, "C:\\" + image, ramDisk)});
                if (c.otherDrive) {
                    testsupport::makeFatImage(Tree(), batch.onC(folder(i) + "/OTHER.IMG"), ramDisk);
                    run.disks.push_back({c.otherDrive, testsupport::mountCommand(
                                                           c.otherDrive, "C:\\" + folder(i) + "\\OTHER.IMG", ramDisk)});
                }
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
            // The case's folder is current: RAMIXTSR writes RAMIX.TXT there,
            // CHAINCHK reads it and writes CHAIN.TXT.
            run.before = {"CD \\" + folder(i), "C:\\RAMIXTSR.COM " + driverWords(c.driver) + " > DRIVER.TXT"};
            run.after = {"CD \\"};
            return run;
        },
        [&](testsupport::DosBatch& batch, size_t i, const testsupport::DosOutcome& o) {
            dos[i] = inDosbox(cases[i], o, batch.onC(folder(i)));
            if (!o.ran) failures[i] = "DOSBox gave no outcome";
        },
        2, log, 30);

    std::vector<Verdict> verdicts(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const RemoverCase& c = cases[i];
        std::string& what = verdicts[i].what;
        if (!failures[i].empty()) {
            what = "  " + failures[i] + "\n";
        } else {
            Outcome host = onEmulation(c);
            what += codeDifference(host.code, dos[i].code);
            what += partDifference("output", host.output, dos[i].output);
            what += partDifference("control block", host.block, dos[i].block);
            what += partDifference("memory", host.memory, dos[i].memory);
        }
        if (showEveryCase())
            std::fprintf(stderr, "ramixout seed %llu: code %d, %s\n%s\n%s %s\n",
                         static_cast<unsigned long long>(c.seed), dos[i].code, reproduction(c).c_str(),
                         dos[i].output.c_str(), dos[i].block.c_str(), dos[i].memory.c_str());
    }
    return verdicts;
}

// The case with the fewest of its RAM disk's entries that still differs.
RemoverCase reduced(const RemoverCase& c, std::string* log) {
    auto withParts = [](const RemoverCase& k, const std::vector<size_t>& kept) {
        RemoverCase r = k;
        r.disk = treeOf(k.disk, kept);
        return r;
    };
    return reducedCase(c, c.disk.entries.size(), withParts, judge, log);
}

}  // namespace

Campaign runRemoverCases(const std::vector<uint64_t>& seeds) {
    std::vector<RemoverCase> cases;
    for (uint64_t s : seeds) cases.push_back(removerCase(s));
    return campaignOf("ramixout", cases, judge, reduced, reproduction);
}

}  // namespace differential

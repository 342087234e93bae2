#include "testsupport/dosbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos/host/keyboard.h"
#include "testsupport/blackbox.h"
#include "testsupport/temp_tree.h"

#ifndef DOS_DIR
#define DOS_DIR "build/dos"
#endif

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string; DosBatch::run relies on this to tell that
// a case never reported.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// As fast as the host allows, no sound, no devices beyond the DOS ones.
std::string configuration(const std::string& cycles) {
    return "[cpu]\ncycles=" + cycles + "\n" + quietMachine() + "[dos]\nkeyboardlayout=none\n";
}

}  // namespace

std::string quietMachine() {
    return "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[sblaster]\nsbtype=none\n"
           "[gus]\ngus=false\n"
           "[midi]\nmpu401=none\nmididevice=none\n"
           "[serial]\nserial1=disabled\nserial2=disabled\n";
}

BatchRun runDosboxBatch(const std::string& directory, const std::vector<std::string>& commands, int timeoutSeconds,
                        const std::string& cycles) {
    TempTree home;  // DOSBox keeps its own files under HOME
    std::ofstream(home / "dosbox.conf") << configuration(cycles);
    {
        std::ofstream batch(directory + "/RUN.BAT", std::ios::binary);
        for (const std::string& c : commands) batch << c << "\r\n";
        batch << "EXIT\r\n";
    }
    RunOptions options;
    options.args = {"-conf", home / "dosbox.conf", "-c", "mount c \"" + directory + "\"", "-c", "c:", "-c", "RUN.BAT"};
    options.env = {{"HOME", home.path()}, {"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
    options.timeoutSeconds = timeoutSeconds;
    RunResult r = run(findProgram("dosbox"), "", options);
    return {r.status, r.timedOut, r.out + r.err};
}

std::string dosboxMissing() {
    if (findProgram("dosbox").empty()) return "DOSBox is not installed";
    // build/dos is also the build's folder of dos/: the programs tell.
    if (std::string(DOS_DIR).empty() || !std::filesystem::exists(dosProgram("KEYFEED.COM")))
        return "this build makes no 16-bit programs";
    return {};
}

std::string dosProgram(const std::string& name) { return std::string(DOS_DIR) + "/" + name; }

std::string testName(const std::string& what) {
    std::string name;
    for (char c : what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Each key becomes a 16-bit word, low byte first. The bytes 00h 48h make the key 4800h, stored as
// 00h 48h; the byte 3 makes FF03h, stored as 03h FFh. A zero with no byte after it is taken as an
// ordinary key.
std::string keyWords(const std::string& keys) {
    std::string words;
    for (size_t i = 0; i < keys.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(keys[i]);
        uint16_t key;
        if (c == 0 && i + 1 < keys.size()) {
            key = static_cast<uint16_t>(static_cast<uint8_t>(keys[++i]) << 8);
        } else if (c == 3) {
            key = 0xFF03;  // the break key, as the host takes Ctrl-C
        } else {
            key = static_cast<uint16_t>(dos::host::scanCodeOf(c) << 8 | c);
        }
        words += static_cast<char>(key & 0xFF);
        words += static_cast<char>(key >> 8);
    }
    return words;
}

const char* emulatorName(Emulator emulator) { return emulator == Emulator::dosbox ? "DOSBox" : "DOSBox-X"; }

std::string emulatorMissing(Emulator emulator) {
    return emulator == Emulator::dosbox ? dosboxMissing() : dosboxXMissing();
}

DosBatch::DosBatch(Emulator emulator) : emulator_(emulator) {
    char pattern[] = "/tmp/dosbox-batch.XXXXXX";
    folder_ = mkdtemp(pattern) ? pattern : "";
    if (!folder_.empty()) fs::create_directories(folder_ + "/c");
}

// Setting KEEP_DOSBOX_BATCH in the environment leaves the folder behind, with RUN.BAT and the
// files of each case to look at.
DosBatch::~DosBatch() {
    if (!folder_.empty() && !getenv("KEEP_DOSBOX_BATCH")) fs::remove_all(folder_);
}

void DosBatch::addFile(const std::string& name, const std::string& content) {
    writeAll(folder_ + "/c/" + name, content);
}

namespace {

// The host path of a disk's image when it lies on drive C: ("imgmount D
// C:\T3.IMG ..."), else empty.
std::string imageOnC(const DosDisk& disk, const std::string& c) {
    std::istringstream words(disk.mount);
    std::string command, drive, image;
    words >> command >> drive >> image;
    if (image.size() < 4 || image.compare(0, 3, "C:\\") != 0) return {};
    std::string path = image.substr(3);
    for (char& ch : path) ch = ch == '\\' ? '/' : ch;
    return c + "/" + path;
}

std::string caseId(size_t index) {
    char id[24];
    snprintf(id, sizeof id, "%04zu", index);
    return id;
}

}  // namespace

void DosBatch::addCase(size_t index, const DosCase& k, bool testBuild, std::vector<std::string>& lines) const {
    const std::string c = folder_ + "/c";
    const std::string id = caseId(index);
    auto line = [&lines](const std::string& text) { lines.push_back(text); };
    writeAll(c + "/K" + id + ".KEY", keyWords(k.keys));
    writeAll(c + "/I" + id + ".IN", k.input);
    for (const DosDisk& d : k.disks) line(d.mount + " >NUL");
    for (const std::string& b : k.before) line(b);
    line(k.startDrive + ":");
    std::string program = k.command.substr(0, k.command.find(' '));
    std::string arguments = k.command.size() > program.size() ? k.command.substr(program.size()) : "";
    // DOSBox runs a program that reads the keyboard with a file as its
    // standard input only as far as the first key: only a program that
    // reads no keys gets the input file, through the shell.
    std::string input = k.input.empty() && !k.inputFromFile ? "" : " <C:\\I" + id + ".IN";
    if (program.find(':') == std::string::npos) program = (testBuild ? "C:\\TEST\\" : "C:\\") + program;
    if (k.fed) {
        line("C:\\KEYFEED.COM C:\\K" + id + ".KEY C:\\S" + id + ".SCR C:\\R" + id + ".RC - " +
             std::to_string(k.columns) + " " + program + arguments + input + " >C:\\O" + id + ".OUT");
    } else {
        line(program + arguments + input + " >C:\\O" + id + ".OUT");
        // The shell opens a line's redirection whatever its IF finds: each
        // code not below the program's is added, the first is its own.
        for (int code = 0; code < 255; ++code)
            line("IF NOT ERRORLEVEL " + std::to_string(code + 1) + " ECHO " + std::to_string(code) + " 0 0 >>C:\\R" +
                 id + ".RC");
        line("ECHO 255 0 0 >>C:\\R" + id + ".RC");
    }
    line("C:");
    for (const std::string& a : k.after) line(a);
    for (const DosDisk& d : k.disks) line(std::string("IMGMOUNT -u ") + d.drive + " >NUL");
}

void DosBatch::collect(size_t index, bool testBuild, DosOutcome& o) const {
    const std::string c = folder_ + "/c";
    const std::string id = caseId(index);
    o = DosOutcome{};
    o.folder = c;
    o.testBuild = testBuild;
    std::string code = readAll(c + "/R" + id + ".RC");
    fs::remove(c + "/R" + id + ".RC");  // a second run of the case writes its own
    o.ran = !code.empty();
    std::istringstream numbers(code);
    int vectors = 0, ranOut = 0;
    if (!(numbers >> o.code >> o.microseconds >> vectors)) o.code = -1;
    numbers >> ranOut;  // the feeder's; a program started by the shell leaves none
    o.vectorsKept = vectors == 1;
    o.keysRanOut = ranOut == 1;
    o.out = readAll(c + "/O" + id + ".OUT");
    o.screen = readAll(c + "/S" + id + ".SCR");
}

std::vector<DosOutcome> DosBatch::run(const std::vector<DosCase>& cases, int timeoutSeconds) {
    if (folder_.empty()) return std::vector<DosOutcome>(cases.size());
    const std::string c = folder_ + "/c";
    // Every program of the 16-bit build, the test programs among them, and
    // the programs' test builds in C:\TEST.
    for (const std::string& from : {std::string(), std::string("/test")}) {
        if (!fs::is_directory(DOS_DIR + from)) continue;
        fs::create_directories(c + from);
        for (const auto& entry : fs::directory_iterator(DOS_DIR + from)) {
            if (entry.path().extension() == ".COM")
                fs::copy_file(entry.path(), c + from + "/" + entry.path().filename().string(),
                              fs::copy_options::overwrite_existing);
        }
    }
    auto hasTestBuild = [&](const DosCase& k) {
        std::string program = k.command.substr(0, k.command.find(' '));
        return k.fed && program.find(':') == std::string::npos && fs::exists(c + "/test/" + program);
    };
    // A case whose keys run out runs again with the test build of its
    // program, which ends there as the host's run does, on its disks as they
    // were before the first run.
    std::vector<std::vector<std::pair<std::string, std::string>>> kept(cases.size());  // image, its copy
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!hasTestBuild(cases[i])) continue;
        for (const DosDisk& d : cases[i].disks) {
            std::string image = imageOnC(d, c);
            if (image.empty() || !fs::exists(image)) continue;
            std::string copy = folder_ + "/kept" + caseId(i) + d.drive;
            fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
            kept[i].push_back({image, copy});
        }
    }

    std::vector<DosOutcome> outcomes(cases.size());
    auto runCases = [&](const std::vector<size_t>& which, bool testBuilds) {
        if (emulator_ == Emulator::dosboxX) return runDosboxX(cases, which, testBuilds, timeoutSeconds, outcomes);
        std::vector<std::string> batch = {"@ECHO OFF"};
        for (size_t i : which) addCase(i, cases[i], testBuilds, batch);
        BatchRun r = runDosboxBatch(c, batch, timeoutSeconds, cycles);
        log += r.log + (r.timedOut ? "\n(DOSBox timed out)\n" : "");
        for (size_t i : which) collect(i, testBuilds, outcomes[i]);
    };

    log.clear();
    std::vector<size_t> all(cases.size()), again;
    for (size_t i = 0; i < cases.size(); ++i) all[i] = i;
    runCases(all, false);
    for (size_t i = 0; i < cases.size(); ++i) {
        if (!outcomes[i].keysRanOut || !hasTestBuild(cases[i])) continue;
        for (const auto& [image, copy] : kept[i]) fs::copy_file(copy, image, fs::copy_options::overwrite_existing);
        again.push_back(i);
    }
    for (size_t i = 0; i < cases.size(); ++i)
        for (const auto& [image, copy] : kept[i]) fs::remove(copy);
    if (!again.empty()) runCases(again, true);
    return outcomes;
}

}  // namespace testsupport

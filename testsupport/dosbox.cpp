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

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// As fast as the host allows, no sound, no devices beyond the DOS ones.
std::string configuration(const std::string& cycles) {
    return "[cpu]\ncycles=" + cycles +
           "\n"
           "[mixer]\nnosound=true\n"
           "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
           "[sblaster]\nsbtype=none\n"
           "[gus]\ngus=false\n"
           "[midi]\nmpu401=none\nmididevice=none\n"
           "[serial]\nserial1=disabled\nserial2=disabled\n"
           "[dos]\nkeyboardlayout=none\n";
}

}  // namespace

BatchRun runDosboxBatch(const std::string& directory, const std::vector<std::string>& commands,
                        int timeoutSeconds, const std::string& cycles) {
    TempTree home;  // DOSBox keeps its own files under HOME
    std::ofstream(home / "dosbox.conf") << configuration(cycles);
    {
        std::ofstream batch(directory + "/RUN.BAT", std::ios::binary);
        for (const std::string& c : commands) batch << c << "\r\n";
        batch << "EXIT\r\n";
    }
    RunOptions options;
    options.args = {"-conf", home / "dosbox.conf", "-c", "mount c \"" + directory + "\"", "-c", "c:", "-c",
                    "RUN.BAT"};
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

DosBatch::DosBatch() {
    char pattern[] = "/tmp/dosbox-batch.XXXXXX";
    folder_ = mkdtemp(pattern) ? pattern : "";
    if (!folder_.empty()) fs::create_directories(folder_ + "/c");
}

DosBatch::~DosBatch() {
    if (!folder_.empty() && !getenv("KEEP_DOSBOX_BATCH")) fs::remove_all(folder_);
}

void DosBatch::addFile(const std::string& name, const std::string& content) { writeAll(folder_ + "/c/" + name, content); }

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

}  // namespace

std::vector<DosOutcome> DosBatch::run(const std::vector<DosCase>& cases, int timeoutSeconds) {
    std::vector<DosOutcome> outcomes(cases.size());
    if (folder_.empty()) return outcomes;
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
    auto idOf = [](size_t i) {
        char id[24];
        snprintf(id, sizeof id, "%04zu", i);
        return std::string(id);
    };
    auto programOf = [](const DosCase& k) { return k.command.substr(0, k.command.find(' ')); };
    // A case whose keys run out runs again with the test build of its
    // program, which ends there as the host's run does, on its disks as they
    // were before the first run.
    auto hasTestBuild = [&](const DosCase& k) {
        std::string program = programOf(k);
        return program.find(':') == std::string::npos && fs::exists(c + "/test/" + program);
    };
    std::vector<std::vector<std::pair<std::string, std::string>>> kept(cases.size());  // image, its copy
    for (size_t i = 0; i < cases.size(); ++i) {
        const DosCase& k = cases[i];
        writeAll(c + "/K" + idOf(i) + ".KEY", keyWords(k.keys));
        writeAll(c + "/I" + idOf(i) + ".IN", k.input);
        if (!hasTestBuild(k)) continue;
        for (const DosDisk& d : k.disks) {
            std::string image = imageOnC(d, c);
            if (image.empty() || !fs::exists(image)) continue;
            std::string copy = folder_ + "/kept" + idOf(i) + d.drive;
            fs::copy_file(image, copy, fs::copy_options::overwrite_existing);
            kept[i].push_back({image, copy});
        }
    }

    auto runCases = [&](const std::vector<size_t>& which, bool testBuilds) {
        std::vector<std::string> batch = {"@ECHO OFF"};
        auto line = [&batch](const std::string& text) { batch.push_back(text); };
        for (size_t i : which) {
            const DosCase& k = cases[i];
            std::string id = idOf(i);
            for (const DosDisk& d : k.disks) line(d.mount + " >NUL");
            for (const std::string& b : k.before) line(b);
            line(k.startDrive + ":");
            std::string program = programOf(k);
            std::string arguments = k.command.substr(program.size());
            // DOSBox runs a program that reads the keyboard with a file as its
            // standard input only as far as the first key: only a program that
            // reads no keys gets the input file, through the shell.
            std::string input = k.input.empty() && !k.inputFromFile ? "" : " <C:\\I" + id + ".IN";
            if (program.find(':') == std::string::npos) program = (testBuilds ? "C:\\TEST\\" : "C:\\") + program;
            line("C:\\KEYFEED.COM C:\\K" + id + ".KEY C:\\S" + id + ".SCR C:\\R" + id + ".RC - " +
                 std::to_string(k.columns) + " " + program + arguments + input + " >C:\\O" + id + ".OUT");
            line("C:");
            for (const std::string& a : k.after) line(a);
            for (const DosDisk& d : k.disks) line(std::string("IMGMOUNT -u ") + d.drive + " >NUL");
        }
        BatchRun r = runDosboxBatch(c, batch, timeoutSeconds, cycles);
        log += r.log + (r.timedOut ? "\n(DOSBox timed out)\n" : "");
        for (size_t i : which) {
            std::string id = idOf(i);
            DosOutcome& o = outcomes[i];
            o = DosOutcome{};
            o.folder = c;
            o.testBuild = testBuilds;
            std::string code = readAll(c + "/R" + id + ".RC");
            fs::remove(c + "/R" + id + ".RC");
            o.ran = !code.empty();
            std::istringstream numbers(code);
            int vectors = 0, ranOut = 0;
            if (!(numbers >> o.code >> o.microseconds >> vectors >> ranOut)) o.code = -1;
            o.vectorsKept = vectors == 1;
            o.keysRanOut = ranOut == 1;
            o.out = readAll(c + "/O" + id + ".OUT");
            o.screen = readAll(c + "/S" + id + ".SCR");
        }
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

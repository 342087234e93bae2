// Running the .COM programs inside DOSBox: a batch of cases in one DOSBox
// start, each with its disks mounted, its keys fed to interrupt 16h by the
// key feeder, its standard input and output redirected, and its return
// code and last screen collected in the format of the host's headless run.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// A disk image mounted for one case and unmounted after it.
struct DosDisk {
    char drive;          // 'A' to 'Y' ('C' is the batch's own folder)
    std::string mount;   // the DOSBox command that mounts it (dos_tree.h's mountCommand)
};

struct DosCase {
    std::string command;               // "SUBDIRS.COM", "RAMIXOUT.COM D: !": a program of build/dos or of C:
    std::string keys = {};                  // as the host's standard input: a byte a key, 0 and a byte an extended key
    std::string input = {};                 // the program's standard input, from a file
    std::vector<DosDisk> disks = {};
    std::vector<std::string> before = {};   // DOS command lines before the run (a resident test driver)
    std::vector<std::string> after = {};    // and after it
    std::string startDrive = "C";      // the current drive when the program starts
};

struct DosOutcome {
    bool ran = false;     // the feeder reported back
    int code = -1;        // the program's return code
    int ticks = 0;        // how long it ran, in the BIOS clock's ticks (18.2 a second)
    bool vectorsKept = false;  // it gave the break and disk-error vectors back
    std::string out;      // what it wrote to standard output
    std::string screen;   // the text screen at its end, 25 lines as the host's headless dump
    std::string folder;   // the host folder of drive C:, where the case's own files are
};

// Whether DOSBox and the 16-bit build are here to run cases.
bool dosboxAvailable();

// A file of the 16-bit build (build/dos/NAME).
std::string dosBuild(const std::string& name);

// Runs the cases, one DOSBox start for all, within the time limit; the
// batch's folder is kept while the batch lives.
class DosBatch {
public:
    DosBatch();
    ~DosBatch();
    DosBatch(const DosBatch&) = delete;
    DosBatch& operator=(const DosBatch&) = delete;

    // A file put on drive C: before the run.
    void addFile(const std::string& name, const std::string& content);
    // The host path of a file of drive C:.
    std::string onC(const std::string& name) const { return folder_ + "/c/" + name; }
    std::vector<DosOutcome> run(const std::vector<DosCase>& cases, int timeoutSeconds = 300);
    const std::string& folder() const { return folder_; }
    std::string log;  // what DOSBox itself wrote
    // DOSBox's speed: as fast as it can, or a fixed number of instructions
    // a millisecond for a slow machine ("fixed 3000").
    std::string cycles = "max";

private:
    std::string folder_;
};

// A case's description as a test name: letters and digits, the rest '_'.
std::string testName(const std::string& what);

// The host's key script as the BIOS key words the feeder gives out.
std::string keyWords(const std::string& keys);

}  // namespace testsupport

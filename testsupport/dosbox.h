// Running the .COM programs inside DOSBox or DOSBox-X: a batch of DOS
// commands in one headless start, and on it a batch of program runs
// (cases), each with its disks mounted, its keys fed to interrupt 16h by
// the key feeder, its standard input and output redirected, and its return
// code and last screen collected in the format of the host's headless run.
// DOSBox runs a batch in one start; DOSBox-X, which dies now and then, in
// small starts side by side, each start that died tried again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A disk image mounted for one case and unmounted after it.
struct DosDisk {
    char drive;         // 'A' to 'Y' ('C' is the batch's own folder)
    std::string mount;  // the DOSBox command that mounts it (dos_tree.h's mountCommand)
};

struct DosCase {
    std::string command;         // "SUBDIRS.COM", "RAMIXOUT.COM D: !": a program of build/dos or of C:
    std::string keys = {};       // as the host's standard input: a byte a key, 0 and a byte an extended key
    std::string input = {};      // the program's standard input, from a file
    bool inputFromFile = false;  // from the file even when it is empty (else the console)
    std::vector<DosDisk> disks = {};
    std::vector<std::string> before = {};  // DOS command lines before the run (a resident test driver)
    std::vector<std::string> after = {};   // and after it
    std::string startDrive = "C";          // the current drive when the program starts
    int columns = 80;                      // the text screen's width: 80 or 40
    bool fed = true;  // through the key feeder; else started by the shell, which reads no keys for it,
                      // its return code taken from ERRORLEVEL (on a machine the feeder cannot run on)
};

struct DosOutcome {
    bool ran = false;           // the feeder reported back
    std::string failure;        // when it did not: why (the emulator died in every start of it)
    int code = -1;              // the program's return code
    uint32_t microseconds = 0;  // how long it ran, by the emulated machine's timer
    bool vectorsKept = false;   // it gave the break and disk-error vectors back
    bool keysRanOut = false;    // it waited for a key after the last (the feeder's FFFFh)
    bool testBuild = false;     // the run of the program's test build (build/dos/test/),
                                // made for a case whose keys ran out; else the shipped file's
    std::string out;            // what it wrote to standard output
    std::string screen;         // the text screen at its end, 25 lines as the host's headless dump
    std::string folder;         // the host folder of drive C:, where the case's own files are
};

struct BatchRun {
    int status = -1;
    bool timedOut = false;
    std::string log;  // DOSBox's own messages
};

// Writes the commands as C:\RUN.BAT into `directory` (EXIT after the last)
// and runs it, C: current, at the speed `cycles` gives: as fast as it can
// ("max") or a fixed number of instructions a millisecond for a slow
// machine ("fixed 3000"). A start that runs out of time is ended.
BatchRun runDosboxBatch(const std::string& directory, const std::vector<std::string>& commands, int timeoutSeconds = 60,
                        const std::string& cycles = "max");

// The configuration's sections of both emulators for a machine without
// sound, MIDI or serial ports.
std::string quietMachine();

// Why DOSBox tests cannot run here (no DOSBox, or a build without the
// 16-bit programs); empty when they can.
std::string dosboxMissing();

// The DOS a batch runs on: Debian's DOSBox, or DOSBox-X from the npm
// package `emulators` (WebAssembly, headless in node).
enum class Emulator { dosbox, dosboxX };
const char* emulatorName(Emulator emulator);

// As runDosboxBatch, in DOSBox-X; `machine` is lines of its [cpu]
// section ("cputype=8086", "fpu=false"). Status 0 when the batch ended,
// and only then are drive C:'s files written back into `directory`;
// otherwise the emulator died (2) or ran out of time (124).
BatchRun runDosboxXBatch(const std::string& directory, const std::vector<std::string>& commands,
                         int timeoutSeconds = 60, const std::string& cycles = "max", const std::string& machine = "");

// As dosboxMissing, for DOSBox-X (no node, or no npm package).
std::string dosboxXMissing();
std::string emulatorMissing(Emulator emulator);

// The path of a built 16-bit program ("RAMIXOUT.COM") in build/dos.
std::string dosProgram(const std::string& name);

// Runs the cases, one DOSBox start for all, or in DOSBox-X a few cases a
// start, within the time limit; the batch's folder is kept while the
// batch lives. Every case runs the shipped program; a case whose keys ran
// out in that run, when its program has a test build, runs again with it,
// in a second round of starts, on its disk images as they were before the
// batch: so the outcome of such a case is an end as the host's when its
// input runs out. (A case that runs out of keys should have images of its
// own, or find them as the batch began.)
class DosBatch {
public:
    explicit DosBatch(Emulator emulator = Emulator::dosbox);
    ~DosBatch();
    DosBatch(const DosBatch&) = delete;
    DosBatch& operator=(const DosBatch&) = delete;

    // A file put on drive C: before the run.
    void addFile(const std::string& name, const std::string& content);
    // The host path of a file of drive C:.
    std::string onC(const std::string& name) const { return folder_ + "/c/" + name; }
    std::vector<DosOutcome> run(const std::vector<DosCase>& cases, int timeoutSeconds = 300);
    const std::string& folder() const { return folder_; }
    std::string log;             // what DOSBox itself wrote
    std::string cycles = "max";  // as runDosboxBatch takes it
    std::string machine;         // DOSBox-X's processor, as runDosboxXBatch takes it
    size_t casesPerStart = 4;    // DOSBox-X: a batch of many cases dies more often
    int attempts = 3;            // DOSBox-X: starts of a case before it counts as died
    // DOSBox-X: starts that died on their own, tried again uncounted. Such a
    // death comes a second or so in, and far more often on a loaded
    // machine: six in a row were seen there.
    int deathsForgiven = 12;

private:
    // Writes case `index`'s key and input files on drive C: and adds its
    // command lines; reads back what it left.
    // `testBuild` runs the program's test build (C:\TEST) instead.
    void addCase(size_t index, const DosCase& run, bool testBuild, std::vector<std::string>& lines) const;
    void collect(size_t index, bool testBuild, DosOutcome& outcome) const;
    // The cases `which` of `cases`, into their outcomes.
    void runDosboxX(const std::vector<DosCase>& cases, const std::vector<size_t>& which, bool testBuilds,
                    int timeoutSeconds, std::vector<DosOutcome>& outcomes);

    Emulator emulator_;
    std::string folder_;
};

// A case's description as a test name: letters and digits, the rest '_'.
std::string testName(const std::string& what);

// The host's key script as the key words the feeder gives out: the BIOS's,
// and for the byte 3 the break key (FF03h), which the feeder gives as the
// PC's break to a program that has taken the break over and as Ctrl-C's
// key 2E03h to one that has not, as the host does with Ctrl-C.
std::string keyWords(const std::string& keys);

}  // namespace testsupport

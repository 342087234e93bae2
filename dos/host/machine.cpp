// The machine itself and the small services that need nothing else:
// version, character and string output, drives, transfer area, the break
// and disk-error vectors, and the end of a program.
#include "dos/host/machine.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace dos::host {

namespace {

bool inProcess = false;
bool ending = false;
std::vector<ExitHook>& hooks() {
    static std::vector<ExitHook> list;
    return list;
}

// The machine's own closing work, once: hooks in reverse order of
// registration (the last front end set up is the first taken down), then
// what is still held for standard output.
void closeDown() {
    if (ending) return;
    ending = true;
    for (auto it = hooks().rbegin(); it != hooks().rend(); ++it) (*it)();
    machine().output.flush();
    // As DOS does when a program ends: its handles are closed.
    machine().files.closeAll();
}

void onSignal(int signal) { pendingSignal = signal; }

// The program's end routine, once, when the system ends it from outside.
// The signals that end a program are held off meanwhile: one that comes
// now (a terminal that hangs up sends one as its input ends) must not cut
// the closing short.
void runEndRoutine() {
    void (*routine)() = machine().endRoutine;
    if (!routine) return;
    machine().endRoutine = nullptr;
    sigset_t ending, old;
    sigemptyset(&ending);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&ending, s);
    sigprocmask(SIG_BLOCK, &ending, &old);
    pendingSignal = 0;
    routine();
    pendingSignal = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

volatile int pendingSignal = 0;

Machine* currentMachine = nullptr;

Machine& firstMachine() {
    currentMachine = new Machine;
    return *currentMachine;
}

Machine& resetMachine() {
    delete currentMachine;
    currentMachine = new Machine;
    inProcess = true;
    ending = false;
    pendingSignal = 0;
    return *currentMachine;
}

void addExitHook(ExitHook hook) { hooks().push_back(hook); }

void setInProcess(bool value) { inProcess = value; }

[[noreturn]] static void leave(int code) {
    closeDown();
    if (inProcess) {
        ending = false;
        throw ProgramEnded{code};
    }
    std::exit(code);
}

void inputRanOut() {
    const char message[] = "input ended while the program waited for a key\n";
    machine().inputEnded = true;
    runEndRoutine();
    closeDown();
    if (!inProcess) {
        ssize_t ignored = write(2, message, sizeof message - 1);
        (void)ignored;
    }
    leave(1);
}

void endBySignal() {
    int signal = pendingSignal;
    pendingSignal = 0;
    runEndRoutine();
    leave(128 + signal);
}

void Output::flush() {
    size_t done = 0;
    while (done < pending.size()) {
        ssize_t n = ::write(1, pending.data() + done, pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nowhere to write: what is held is dropped
        done += static_cast<size_t>(n);
    }
    pending.clear();
}

void catchEndingSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaction(s, &action, nullptr);
}

void bootFromEnvironment() {
    inProcess = false;
    Machine& m = machine();
    m.output.capture = false;
    m.lineInput.fromHost = true;
    m.keyboard.fromHost = true;
    char cwd[PATH_MAX];
    std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
    std::map<std::string, std::shared_ptr<Volume>> volumes;  // one volume per host directory
    for (int i = 0; i < maxDrives; ++i) {
        std::string variable = std::string("DOS_DRIVE_") + static_cast<char>('A' + i);
        const char* mount = getenv(variable.c_str());
        std::string root = mount && *mount ? mount : here;
        if (root[0] != '/') root = here + "/" + root;
        auto& volume = volumes[root];
        if (!volume) volume = std::make_shared<HostVolume>(root);
        m.drives[i].volume = volume;
    }
    catchEndingSignals();
    signal(SIGPIPE, SIG_IGN);
    // A file grown to the size limit set for the process fails the write
    // as a full disk does, instead of ending the program on the spot.
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace dos::host

namespace dos {

using namespace dos::host;

Version getVersion() {
    logCall(0x2130);
    return machine().version;
}

void displayChar(char c) {
    logCall(0x2102);
    machine().output.put(c);
}

void printString(const char* text) {
    logCall(0x2109);
    for (const char* p = text; *p != '$'; ++p) machine().output.put(*p);
}

uint8_t getCurrentDrive() {
    logCall(0x2119);
    return machine().currentDrive;
}

uint8_t selectDrive(uint8_t drive) {
    logCall(0x210E);
    Machine& m = machine();
    if (drive < m.logicalDrives && m.drive(drive)) m.currentDrive = drive;
    return m.logicalDrives;
}

void setTransferArea(void* area) {
    logCall(0x211A);
    machine().transferArea = area;
}

void takeOverBreakKey() {
    logCall(0x2523);
    machine().breakTakenOver = true;
}

void releaseBreakKey() {
    logCall(0x2523);
    machine().breakTakenOver = false;
}

void takeOverDiskErrors() {
    logCall(0x2524);
    machine().diskErrorsTakenOver = true;
}

void releaseDiskErrors() {
    logCall(0x2524);
    machine().diskErrorsTakenOver = false;
}

void setEndRoutine(void (*routine)()) {
    logCall(0x2522);
    machine().endRoutine = routine;
}

void terminate(uint8_t returnCode) {
    // A version 1 system has no 4Ch: a program ends through 20h, which
    // knows no return code.
    if (machine().version.major < 2) {
        logCall(0x2000);
        leave(0);
    }
    logCall(0x214C);
    leave(returnCode);
}

}  // namespace dos

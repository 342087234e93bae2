// The screen model drawn on the terminal with ncurses. The model changes at
// every step of a program; the terminal is brought up to date a few dozen
// times a second and always before a wait for a key. Drawing happens on the
// terminal's main screen, not on an alternate one, so what the program
// showed last stays there when it ends, with the shell's prompt following
// at the program's cursor.
#define NCURSES_WIDECHAR 1
#include "dos/host/terminal_screen.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/cp437.h"
#include "dos/host/keyboard.h"
#include "dos/host/machine.h"
#include "dos/host/terminal_type.h"
#include "dos/host/video.h"

// Last: its macros would otherwise meet the names of the headers above.
#include <curses.h>

namespace dos::host {

namespace {

// The PC's colour numbers 0 to 7 in curses' numbering.
const short cursesColours[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

SCREEN* terminal = nullptr;
bool unicode = false;  // the terminal takes UTF-8: every glyph can be drawn
bool colours = false;
bool pairMade[64] = {};
int cursorShown = -1;
int64_t lastDraw = 0;

// A few dozen draws a second at most.
constexpr int drawIntervalMs = 30;

// The next draw falls due when a one-shot timer, started at a draw or at
// the end of a wait, runs out: its signal, aimed at the program's thread,
// sets drawDue. Without a timer (the system would not make one) every
// change of the screen looks at the clock instead.
timer_t drawTimer;
bool drawTimed = false;
void onDrawTimer(int) { drawDue = 1; }

// The terminal's size changed (SIGWINCH): noted here, acted on at the next
// draw. Installed before ncurses starts, so that ncurses keeps out of it.
volatile sig_atomic_t resized = 0;
void onResize(int) { resized = 1; }

int64_t milliseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

[[noreturn]] void refuse(const std::string& message) {
    std::string line = message + "\n";
    ssize_t ignored = ::write(2, line.data(), line.size());
    (void)ignored;
    std::exit(1);
}

attr_t attributesOf(uint8_t attribute, short* pair) {
    int foreground = attribute & 0x07, background = (attribute >> 4) & 0x07;
    attr_t result = A_NORMAL;
    if (attribute & 0x08) result |= A_BOLD;
    if (attribute & 0x80) result |= A_BLINK;
    *pair = 0;
    if (colours) {
        int index = foreground * 8 + background;
        if (!pairMade[index]) {
            init_pair(static_cast<short>(index + 1), cursesColours[foreground], cursesColours[background]);
            pairMade[index] = true;
        }
        *pair = static_cast<short>(index + 1);
    } else if (background != 0) {
        result |= A_REVERSE;
    }
    return result;
}

// Puts the terminal's cursor by its address, outside ncurses' own drawing.
void moveTerminalCursor(int row, int column) {
    char* move = tigetstr("cup");
    if (!move || move == reinterpret_cast<char*>(-1)) return;
    putp(tiparm(move, row, column));
    std::fflush(stdout);
}

void draw() {
    if (resized) {
        // What the terminal shows after a resize, and where its cursor is,
        // are no longer what ncurses believes: it learns the new size, the
        // cursor is put by its address where ncurses believes it, and the
        // whole screen is drawn anew (what fits, while the terminal is
        // smaller).
        resized = 0;
        winsize size{};
        if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resizeterm(size.ws_row, size.ws_col);
        int believedRow, believedColumn;
        getyx(curscr, believedRow, believedColumn);
        moveTerminalCursor(believedRow, believedColumn);
        clearok(curscr, TRUE);
    }
    Video& v = machine().video;
    for (int r = 0; r < Video::rows; ++r) {
        for (int c = 0; c < v.columns; ++c) {
            const Cell& cell = v.cells[r][c];
            short pair;
            attr_t attributes = attributesOf(cell.attribute, &pair);
            wchar_t text[2] = {static_cast<wchar_t>(cp437Glyphs[cell.character]), 0};
            if (!unicode && (text[0] < 0x20 || text[0] > 0x7E)) text[0] = cell.character ? L'?' : L' ';
            cchar_t shown;
            setcchar(&shown, text, attributes, pair, nullptr);
            mvwadd_wch(stdscr, r, c, &shown);
        }
    }
    bool onScreen = v.cursorRow < Video::rows && v.cursorColumn < v.columns;
    int visible = v.cursorVisible && onScreen ? 1 : 0;
    if (visible != cursorShown) {
        curs_set(visible);
        cursorShown = visible;
    }
    wmove(stdscr, std::min<int>(v.cursorRow, Video::rows - 1), std::min<int>(v.cursorColumn, v.columns - 1));
    wrefresh(stdscr);
    v.dirty = false;
    lastDraw = milliseconds();
}

void startDrawTimer() {
    struct sigaction due {};
    due.sa_handler = onDrawTimer;
    sigemptyset(&due.sa_mask);
    due.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &due, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = gettid();
    drawTimed = timer_create(CLOCK_MONOTONIC, &event, &drawTimer) == 0;
    if (!drawTimed) drawDue = 1;
}

void restartDrawInterval() {
    if (!drawTimed) return;
    itimerspec once{};
    once.it_value.tv_nsec = drawIntervalMs * 1000000L;
    timer_settime(drawTimer, 0, &once, nullptr);
    // After the call: a signal of the last interval still on its way has
    // been taken by now.
    drawDue = 0;
}

void drawWhenDue() {
    if (!drawTimed && milliseconds() - lastDraw < drawIntervalMs) return;
    draw();
    restartDrawInterval();
}

void drawBeforeWait() {
    if (machine().video.dirty || resized) draw();
}

// A key or the end of a pause has just come: what follows (a menu drawn
// anew, say) has a whole interval before it is drawn, so that it is not
// drawn half done.
void afterWait() { restartDrawInterval(); }

// newterm has already switched to the alternate screen where the terminal
// has one: switch back at once, and make both switches empty strings so that
// neither ncurses nor its end takes the main screen away.
void stayOnMainScreen() {
    wrefresh(stdscr);  // sends what newterm has queued
    char* enter = tigetstr("smcup");
    char* leave = tigetstr("rmcup");
    bool hasEnter = enter && enter != reinterpret_cast<char*>(-1) && *enter;
    bool hasLeave = leave && leave != reinterpret_cast<char*>(-1) && *leave;
    if (hasEnter && hasLeave) {
        putp(leave);
        // Leaving puts the cursor back where the shell had it; ncurses
        // believes it at the top left, where it cleared the other screen.
        moveTerminalCursor(0, 0);
    }
    if (hasEnter) *enter = '\0';
    if (hasLeave) *leave = '\0';
    clearok(curscr, TRUE);
}

void giveTerminalBack() {
    if (!terminal) return;
    if (drawTimed) timer_delete(drawTimer);
    drawTimed = false;
    drawDue = 0;
    // The last picture is drawn from scratch: after a storm of resizes the
    // terminal may hold rows that ncurses no longer knows of.
    clearok(curscr, TRUE);
    draw();
    endwin();
    // endwin leaves the cursor on the last row; the prompt belongs where the
    // program left it.
    const Video& v = machine().video;
    moveTerminalCursor(std::min<int>(v.cursorRow, Video::rows - 1), std::min<int>(v.cursorColumn, v.columns - 1));
    terminal = nullptr;
}

}  // namespace

void startTerminalScreen() {
    winsize size{};
    if (ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && (size.ws_col < 40 || size.ws_row < 25)) {
        refuse("the screen needs a terminal of at least 40 columns and 25 rows; this one has " +
               std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row));
    }
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
    setlocale(LC_CTYPE, "");
    unicode = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    const char* type = getenv("TERM");
    if (!type || !*type) refuse("the screen needs a terminal type: TERM is not set");
    if (terminalAddressesCursor(type)) terminal = newterm(nullptr, stdout, stdin);
    if (!terminal) refuse(std::string("the screen cannot be drawn on a terminal of type ") + type);
    if (COLS < 40 || LINES < 25) {
        endwin();
        refuse("the screen needs a terminal of at least 40 columns and 25 rows; this one has " + std::to_string(COLS) +
               " x " + std::to_string(LINES));
    }
    stayOnMainScreen();
    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 65) colours = true;
    machine().video.columns = COLS >= 80 ? 80 : 40;
    addExitHook(giveTerminalBack);
    periodicDraw = drawWhenDue;
    setBeforeKeyWait(drawBeforeWait);
    setAfterKeyWait(afterWait);
    startDrawTimer();
    restartDrawInterval();
}

}  // namespace dos::host

#include "hexconv/working_display.h"

#include "dos/dos.h"
#include "hexconv/converter_state.h"
#include "hexconv/file_prompts.h"
#include "hexconv/hex_format.h"
#include "hexconv/text_console.h"
#include "lanes.h"

namespace hexconv {

namespace {

constexpr int statusRow = screenRows;

// The length of the progress display that row 25 shows and nothing else,
// or 0: set by showWorking, dropped by everything else in a conversion
// that writes on row 25.
int workingLength = 0;

// " Working  " and the number text of a count as the cells of row 25 in
// one of the display's two colours, put straight into video memory. The
// colours alternate, so each is shown every other time, and the count
// grows by 32 from one display to the next as a rule: right after a
// display its cells are made ready for the count 64 on, so that the next
// display in that colour finds them made long before (cells written just
// before they are copied whole would have the copy wait for the writes).
// Within ten thousand only the last four digits change: those are put in
// from the count, the rest made anew when it leaves the ten thousand.
struct WorkingCells {
    uint8_t cells[2 * 40];
    int length = 0;                           // cells; 0: none made
    uint64_t shows = ~uint64_t{0};            // the count they show; none once row 25 took another text
    uint64_t from = 0;                        // the counts from `from` to below `to` differ
    uint64_t to = 0;                          // from the one shown in the last four digits only
    const uint8_t (*pairCells)[4] = nullptr;  // the cells of each pair of digits in their colour
};
WorkingCells workingCells[2];  // in grey on black, in black on grey
constexpr uint8_t workingAttributes[2] = {0x07, 0x70};

// Each pair of digits as its two cells, in each of the two colours: a
// step of the display puts in two pairs with two moves.
struct PairCells {
    uint8_t cells[2][100][4];
    constexpr PairCells() : cells() {
        for (int colour = 0; colour < 2; ++colour) {
            for (int pair = 0; pair < 100; ++pair) {
                uint8_t* c = cells[colour][pair];
                c[0] = static_cast<uint8_t>('0' + pair / 10);
                c[2] = static_cast<uint8_t>('0' + pair % 10);
                c[1] = c[3] = workingAttributes[colour];
            }
        }
    }
};
constexpr PairCells pairCells;
uint64_t shownCount = 0;  // the count of the last display
constexpr int workingLabelLength = 10;
constexpr int workingPeriod = 2 * bytesPerLine;  // the count's step from one display in a colour to the next

// The displays of a run of data lines, made ready ahead in a ring of
// frames that lie one after another, so that the screen takes a run of
// them in one move. Each frame keeps its colour. Once shown, it is brought
// to the count it shows next time round, a ring later: its pairs of digits
// added to, with a carry into the digits before them where that count
// leaves its ten thousand. A ring serves counts of one length; at the next
// length it is made again.
struct WorkingRing {
    uint8_t cells[lanes::workingFrames * 2 * 40];  // frame after frame, 2 x `length` bytes each
    int length = 0;                                // cells a frame
    int next = 0;                                  // the frame of the next display
    uint64_t nextCount = ~uint64_t{0};             // the count it shows; none once row 25 took another text
    uint64_t last = 0;                             // the last count of `length` cells
    int firstColour = 0;                           // the colour of frame 0; they alternate
    uint8_t high[lanes::workingFrames];            // each frame's last four digits as two pairs, of a
    uint8_t low[lanes::workingFrames];             // count of five digits or more; `unpaired` for any other
};
constexpr unsigned unpaired = 200;  // above any pair a step can reach
WorkingRing ring;

}  // namespace

void dropWorking() {
    workingLength = 0;
    workingCells[0].shows = workingCells[1].shows = ~uint64_t{0};
    ring.nextCount = ~uint64_t{0};
}

namespace {

// The display of `count` in `attribute` as cells from `cells` on; their number.
int workingText(uint64_t count, uint8_t attribute, uint8_t* cells) {
    char text[40] = " Working  ";
    int length = workingLabelLength + numberText(static_cast<int64_t>(count), text + workingLabelLength);
    for (int i = 0; i < length; ++i) {
        cells[2 * i] = static_cast<uint8_t>(text[i]);
        cells[2 * i + 1] = attribute;
    }
    return length;
}

[[gnu::noinline]] void makeWorkingCells(WorkingCells& working, uint64_t count, uint8_t attribute) {
    working.length = workingText(count, attribute, working.cells);
    working.shows = count;
    working.pairCells = pairCells.cells[attribute == workingAttributes[0] ? 0 : 1];
    // Counts of five digits or more keep their length and leading digits
    // within the ten thousand.
    working.from = count >= 10000 ? count - count % 10000 : 0;
    working.to = count >= 10000 ? working.from + 10000 : 0;
}

// The last four digits as the pairs `high` and `low` put in.
inline void putWorkingDigits(WorkingCells& working, unsigned high, unsigned low) {
    uint8_t* thousands = working.cells + 2 * (working.length - 5);  // the number's blank follows
    __builtin_memcpy(thousands, working.pairCells[high], 4);
    __builtin_memcpy(thousands + 4, working.pairCells[low], 4);
}

// The cells brought to `count` when it lies within their ten thousand:
// its last four digits put in. False, with nothing changed, for any other.
inline bool countWorkingCellsOn(WorkingCells& working, uint64_t count) {
    uint64_t rest = count - working.from;
    if (rest >= working.to - working.from) return false;
    putWorkingDigits(working, static_cast<unsigned>(rest) / 100, static_cast<unsigned>(rest) % 100);
    working.shows = count;
    return true;
}

// The cells brought to `count`, made anew where it left their ten thousand.
void countWorkingCells(WorkingCells& working, uint64_t count, uint8_t attribute) {
    if (!countWorkingCellsOn(working, count)) makeWorkingCells(working, count, attribute);
}

// The display whose cells were not made ready: the first of a conversion,
// one after another text on row 25 or a count that shrank, one after a
// step other than 32. Kept out of line: the usual display needs none of
// this.
[[gnu::noinline]] void makeWorkingReady(WorkingCells& working, uint64_t count, uint8_t attribute) {
    // Over the last display alone a clear changes nothing that the new one
    // does not cover, as long as the count has not shrunk.
    if (workingLength == 0 || count < shownCount) clearStatusLine();
    countWorkingCells(working, count, attribute);
    workingLength = working.length;
}

}  // namespace

void showWorking() {
    uint64_t count = state.byteCount;
    int colour = state.workingBackground == 0 ? 1 : 0;  // black on grey after grey on black
    state.workingBackground = colour ? 7 : 0;
    WorkingCells& working = workingCells[colour];
    // The cells made ready at the last display in this colour, unless
    // another text, a count that shrank or a step other than 32 came between.
    if ((working.shows != count) | (count < shownCount)) makeWorkingReady(working, count, workingAttributes[colour]);
    shownCount = count;
    setColours(7, 0);
    writeCellsAt(statusRow, 1, working.cells, working.length);  // the whole display fits the row
    countWorkingCells(working, count + workingPeriod, workingAttributes[colour]);
}

namespace {

constexpr uint64_t ringPeriod = uint64_t{lanes::workingFrames} * bytesPerLine;

uint8_t* ringFrame(int frame) { return ring.cells + 2 * ring.length * frame; }
int ringColour(int frame) { return (ring.firstColour + frame) & 1; }

// Frame `frame` made to show `count` (of the ring's length).
[[gnu::noinline]] void makeRingFrame(int frame, uint64_t count) {
    workingText(count, workingAttributes[ringColour(frame)], ringFrame(frame));
    unsigned rest = static_cast<unsigned>(count % 10000);
    ring.high[frame] = static_cast<uint8_t>(count >= 10000 ? rest / 100 : unpaired);
    ring.low[frame] = static_cast<uint8_t>(rest % 100);
}

// The ring made for the displays from `count` on, the first in `colour`.
[[gnu::noinline]] void makeRing(uint64_t count, int colour) {
    char text[24];
    ring.length = workingLabelLength + numberText(static_cast<int64_t>(count), text);
    ring.next = 0;
    ring.nextCount = count;
    ring.firstColour = colour;
    uint64_t bound = 10;
    while (bound <= count && bound < uint64_t{1} << 60) bound *= 10;
    ring.last = bound - 1;
    for (int frame = 0; frame < lanes::workingFrames; ++frame) {
        uint64_t shows = count + uint64_t{bytesPerLine} * frame;
        if (shows <= ring.last) makeRingFrame(frame, shows);
    }
}

// Frames `first` to `first + run - 1`, which showed the counts from
// `count` on, brought to their counts a ring later, with no division: the
// pairs of digits added to, and on leaving the ten thousand the digits
// before them counted up by one. A count below ten thousand is made anew;
// one longer than the ring's is left. What the loop needs is kept in
// locals: every byte it stores could be any of the ring's fields.
void advanceRingFrames(int first, int run, uint64_t count) {
    constexpr unsigned highStep = ringPeriod / 100, lowStep = ringPeriod % 100;
    static_assert(ringPeriod < 10000, "a ring's step stays within the last four digits");
    const uint64_t last = ring.last;
    const int frameBytes = 2 * ring.length;
    uint8_t* thousands = ringFrame(first) + frameBytes - 10;  // the number's blank follows
    const uint8_t(*pairs[2])[4] = {pairCells.cells[ringColour(first)], pairCells.cells[ringColour(first) ^ 1]};
    for (int i = 0; i < run; ++i, count += bytesPerLine, thousands += frameBytes) {
        int frame = first + i;
        unsigned high = ring.high[frame] + highStep, low = ring.low[frame];
        if (lowStep != 0) {  // a ring of a hundredth of ten thousand leaves the last two digits as they are
            low += lowStep;
            if (low >= 100) {
                low -= 100;
                ++high;
            }
        }
        if (high >= 100) {
            if (high >= unpaired || count + ringPeriod > last) {
                if (count + ringPeriod <= last) makeRingFrame(frame, count + ringPeriod);
                continue;
            }
            high -= 100;
            // The count stays as long, so the carry ends within its digits.
            uint8_t* digit = thousands - 2;
            for (; *digit == '9'; digit -= 2) *digit = '0';
            ++*digit;
        }
        __builtin_memcpy(thousands, pairs[i & 1][high], 4);
        ring.high[frame] = static_cast<uint8_t>(high);
        if (lowStep != 0) {
            __builtin_memcpy(thousands + 4, pairs[i & 1][low], 4);
            ring.low[frame] = static_cast<uint8_t>(low);
        }
    }
}

}  // namespace

void showWorkingLines(int lines) {
    while (lines > 0) {
        state.byteCount += bytesPerLine;
        showWorking();
        --lines;
        // The displays after it come from the ring, as long as the one on
        // the screen is as long as the ring's, with both cursors after it,
        // and none but these displays came between. Any other is a
        // display of the usual kind.
        uint64_t count = state.byteCount;
        int colour = state.workingBackground == 0 ? 0 : 1;  // the one just shown
        const int length = console.column - 1;
        if (console.row != statusRow || console.biosRow != statusRow || console.biosColumn != console.column ||
            length <= 0 || length >= console.width || lines == 0) {
            continue;
        }
        // The displays made the usual way since the ring's last run take the
        // places of its frames for them.
        if (ring.length == length && ring.nextCount <= count && count - ring.nextCount < ringPeriod &&
            (count - ring.nextCount) % bytesPerLine == 0) {
            for (; ring.nextCount <= count; ring.nextCount += bytesPerLine) {
                advanceRingFrames(ring.next, 1, ring.nextCount);
                ring.next = (ring.next + 1) % lanes::workingFrames;
            }
        }
        if (ring.nextCount != count + bytesPerLine || ring.length != length || ringColour(ring.next) == colour) {
            makeRing(count + bytesPerLine, colour ^ 1);
            if (ring.length != length) continue;  // the next count is longer
        }
        const uint16_t segment = console.videoSegment;
        const auto at = static_cast<uint16_t>((statusRow - 1) * console.width * 2);
        const auto bytes = static_cast<uint16_t>(2 * length);
        while (lines > 0 && ring.nextCount <= ring.last) {
            int run = lanes::workingFrames - ring.next;
            if (run > lines) run = lines;
            uint64_t within = (ring.last - ring.nextCount) / bytesPerLine + 1;
            if (within < static_cast<uint64_t>(run)) run = static_cast<int>(within);
            dos::copyFramesToFar(segment, at, ringFrame(ring.next), bytes, run);
            advanceRingFrames(ring.next, run, count + bytesPerLine);
            count += uint64_t{bytesPerLine} * static_cast<unsigned>(run);
            lines -= run;
            ring.next = (ring.next + run) % lanes::workingFrames;
            ring.nextCount = count + bytesPerLine;
        }
        colour = ringColour(ring.next) ^ 1;
        state.byteCount = count;
        state.workingBackground = colour ? 7 : 0;
        shownCount = count;
    }
}

}  // namespace hexconv

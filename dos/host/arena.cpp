// The memory arena and the memory services: allocate (48h), free (49h),
// resize (4Ah), the program's segment (62h), and memory by segment:offset.
#include "dos/host/arena.h"

#include <cstring>

#include "dos/host/machine.h"
#include "dos/host/video.h"

namespace dos::host {

namespace {

uint32_t linear(uint16_t segment, uint16_t offset) {
    // 8086 addressing: 20 bits, wrapping at 1 MiB.
    return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}

}  // namespace

MemoryArena::MemoryArena() {
    setHeader(firstHeader, 'Z', 0, static_cast<uint16_t>(endSegment - firstHeader - 1));
    allocate(systemParagraphs, systemOwner);
    loadProgram();
}

uint8_t MemoryArena::signature(uint16_t header) const { return memory[static_cast<uint32_t>(header) << 4]; }

uint16_t MemoryArena::word(uint16_t header, int offset) const {
    uint32_t at = (static_cast<uint32_t>(header) << 4) + offset;
    return static_cast<uint16_t>(memory[at] | memory[at + 1] << 8);
}

void MemoryArena::setHeader(uint16_t header, char sig, uint16_t owner, uint16_t paragraphs) {
    uint32_t at = static_cast<uint32_t>(header) << 4;
    memory[at] = static_cast<uint8_t>(sig);
    memory[at + 1] = static_cast<uint8_t>(owner);
    memory[at + 2] = static_cast<uint8_t>(owner >> 8);
    memory[at + 3] = static_cast<uint8_t>(paragraphs);
    memory[at + 4] = static_cast<uint8_t>(paragraphs >> 8);
}

bool MemoryArena::walk(std::vector<uint16_t>* headers) const {
    headers->clear();
    uint32_t header = firstHeader;
    while (header < endSegment) {
        uint8_t sig = signature(static_cast<uint16_t>(header));
        if (sig != 'M' && sig != 'Z') return false;
        headers->push_back(static_cast<uint16_t>(header));
        uint32_t next = header + 1 + word(static_cast<uint16_t>(header), 3);
        if (sig == 'Z') return next == endSegment;
        header = next;
    }
    return false;
}

void MemoryArena::merge(uint16_t header) {
    if (word(header, 1) != 0) return;
    while (signature(header) == 'M') {
        uint32_t next = header + 1u + word(header, 3);
        if (next >= endSegment) return;
        uint16_t n = static_cast<uint16_t>(next);
        uint8_t sig = signature(n);
        if ((sig != 'M' && sig != 'Z') || word(n, 1) != 0) return;
        setHeader(header, static_cast<char>(sig), 0, static_cast<uint16_t>(word(header, 3) + 1 + word(n, 3)));
    }
}

Result MemoryArena::allocate(uint16_t paragraphs, uint16_t owner, uint16_t* largestFree) {
    std::vector<uint16_t> headers;
    if (!walk(&headers)) return {true, errArenaTrashed};
    uint16_t largest = 0;
    for (uint32_t header = firstHeader; header < endSegment;) {
        uint16_t h = static_cast<uint16_t>(header);
        merge(h);
        uint16_t have = word(h, 3);
        char sig = static_cast<char>(signature(h));
        if (word(h, 1) == 0) {
            if (have >= paragraphs) {
                if (have > paragraphs) {
                    setHeader(static_cast<uint16_t>(h + 1 + paragraphs), sig, 0,
                              static_cast<uint16_t>(have - paragraphs - 1));
                    sig = 'M';
                }
                setHeader(h, sig, owner, paragraphs);
                return {false, static_cast<uint16_t>(h + 1)};
            }
            if (have > largest) largest = have;
        }
        if (sig == 'Z') break;
        header = header + 1 + have;
    }
    if (largestFree) *largestFree = largest;
    return {true, errInsufficientMemory};
}

Result MemoryArena::free(uint16_t segment) {
    std::vector<uint16_t> headers;
    if (!walk(&headers)) return {true, errArenaTrashed};
    for (uint16_t h : headers) {
        if (h + 1u != segment) continue;
        if (word(h, 1) == 0) break;  // already free
        setHeader(h, static_cast<char>(signature(h)), 0, word(h, 3));
        return {false, 0};
    }
    return {true, errInvalidBlock};
}

Result MemoryArena::resize(uint16_t segment, uint16_t paragraphs, uint16_t* most) {
    std::vector<uint16_t> headers;
    if (!walk(&headers)) return {true, errArenaTrashed};
    uint16_t h = 0;
    bool found = false;
    for (uint16_t header : headers)
        if (header + 1u == segment && word(header, 1) != 0) {
            h = header;
            found = true;
        }
    if (!found) return {true, errInvalidBlock};
    uint16_t owner = word(h, 1);
    uint32_t have = word(h, 3);
    char sig = static_cast<char>(signature(h));
    uint32_t available = have;
    uint16_t next = 0;
    if (sig == 'M') {
        next = static_cast<uint16_t>(h + 1 + have);
        merge(next);
        if (word(next, 1) == 0) available = have + 1 + word(next, 3);
    }
    if (paragraphs > available) {
        if (most) *most = static_cast<uint16_t>(available);
        return {true, errInsufficientMemory};
    }
    if (available > have) {
        sig = static_cast<char>(signature(next));  // the free block is taken in whole
        have = available;
    }
    if (paragraphs < have) {
        setHeader(static_cast<uint16_t>(h + 1 + paragraphs), sig, 0, static_cast<uint16_t>(have - paragraphs - 1));
        sig = 'M';
    }
    setHeader(h, sig, owner, paragraphs);
    return {false, 0};
}

uint16_t MemoryArena::loadProgram() {
    std::vector<uint16_t> headers;
    if (!walk(&headers)) return 0;
    for (uint16_t h : headers) merge(h);
    walk(&headers);
    uint16_t best = 0;
    bool found = false;
    for (uint16_t h : headers)
        if (word(h, 1) == 0 && (!found || word(h, 3) > word(best, 3))) {
            best = h;
            found = true;
        }
    if (!found) return program = 0;
    program = static_cast<uint16_t>(best + 1);
    setHeader(best, static_cast<char>(signature(best)), program, word(best, 3));
    return program;
}

void MemoryArena::endProgram() {
    std::vector<uint16_t> headers;
    walk(&headers);
    for (uint16_t h : headers)
        if (program != 0 && word(h, 1) == program) setHeader(h, static_cast<char>(signature(h)), 0, word(h, 3));
    program = 0;
}

std::vector<MemoryBlock> MemoryArena::blocks() const {
    std::vector<uint16_t> headers;
    walk(&headers);
    std::vector<MemoryBlock> list;
    for (uint16_t h : headers)
        list.push_back({static_cast<uint16_t>(h + 1), word(h, 1), word(h, 3), signature(h) == 'Z'});
    return list;
}

bool MemoryArena::intact() const {
    std::vector<uint16_t> headers;
    return walk(&headers);
}

std::optional<MemoryBlock> MemoryArena::block(uint16_t segment) const {
    for (const MemoryBlock& b : blocks())
        if (b.segment == segment) return b;
    return std::nullopt;
}

uint8_t MemoryArena::peekByte(uint16_t segment, uint16_t offset) const {
    uint32_t at = linear(segment, offset);
    return at < size ? memory[at] : 0xFF;  // nothing answers above conventional memory
}

void MemoryArena::pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    uint32_t at = linear(segment, offset);
    if (at < size) memory[at] = value;
}

uint16_t MemoryArena::peekWord(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(peekByte(segment, offset) | peekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void MemoryArena::pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    pokeByte(segment, offset, static_cast<uint8_t>(value));
    pokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

std::vector<uint16_t> MemoryArena::freed() const {
    std::vector<uint16_t> list;
    for (const MemoryCall& c : calls)
        if (c.function == 0x49 && !c.result.carry) list.push_back(c.segment);
    return list;
}

}  // namespace dos::host

namespace dos {

using namespace dos::host;

Result allocateMemory(uint16_t paragraphs, uint16_t* largest) {
    logCall(0x2148);
    MemoryArena& a = machine().arena;
    Result r = a.allocate(paragraphs, a.program, largest);
    a.calls.push_back({0x48, 0, paragraphs, r});
    return r;
}

Result freeMemory(uint16_t segment) {
    logCall(0x2149);
    MemoryArena& a = machine().arena;
    Result r = a.free(segment);
    a.calls.push_back({0x49, segment, 0, r});
    return r;
}

Result resizeMemory(uint16_t segment, uint16_t paragraphs, uint16_t* most) {
    logCall(0x214A);
    MemoryArena& a = machine().arena;
    Result r = a.resize(segment, paragraphs, most);
    a.calls.push_back({0x4A, segment, paragraphs, r});
    return r;
}

// A .COM's PSP is the segment it runs in: no service (62h needs DOS 3).
uint16_t getProgramSegment() { return machine().arena.program; }

namespace {

// Where an address lies in the adapter's memory, or -1: the rest is
// conventional memory (and above it, nothing). Writes there show on the
// screen, which is their record; the arena's log keeps the others.
int64_t videoOffset(uint32_t at) {
    if (at < Video::memoryStart || at >= Video::memoryStart + Video::memorySize) return -1;
    return at - Video::memoryStart;
}

}  // namespace

uint8_t peekByte(uint16_t segment, uint16_t offset) {
    Machine& m = machine();
    int64_t video = videoOffset(linear(segment, offset));
    return video >= 0 ? m.video.readMemory(static_cast<uint32_t>(video)) : m.arena.peekByte(segment, offset);
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(peekByte(segment, offset) | peekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

void pokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
    Machine& m = machine();
    int64_t video = videoOffset(linear(segment, offset));
    if (video >= 0) {
        m.video.writeMemory(static_cast<uint32_t>(video), &value, 1);
        return;
    }
    m.arena.writes.push_back({linear(segment, offset), 1, value});
    m.arena.pokeByte(segment, offset, value);
}

void pokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
    Machine& m = machine();
    uint32_t at = linear(segment, offset);
    if (videoOffset(at) >= 0 || videoOffset(linear(segment, static_cast<uint16_t>(offset + 1))) >= 0) {
        pokeByte(segment, offset, static_cast<uint8_t>(value));
        pokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
        return;
    }
    m.arena.writes.push_back({at, 2, value});
    m.arena.pokeWord(segment, offset, value);
}

namespace {

// The string move in general: within the adapter's memory and the
// segment at once, elsewhere byte by byte.
[[gnu::noinline]] void moveToMemory(uint16_t segment, uint16_t offset, const uint8_t* from, uint16_t count) {
    int64_t video = videoOffset(linear(segment, offset));
    if (video >= 0 && video + count <= Video::memorySize && uint32_t{offset} + count <= 0x10000) {
        machine().video.writeMemory(static_cast<uint32_t>(video), from, count);
        return;
    }
    for (uint16_t i = 0; i < count; ++i) pokeByte(segment, static_cast<uint16_t>(offset + i), from[i]);
}

}  // namespace

namespace {

// `frames` string moves of `count` bytes, one after another from `bytes`,
// each to segment:offset. The usual move, a run of 8 to 24 cells for the
// screen of 80 columns: at once, in three overlapping moves of 16 bytes,
// and nothing called on the way, so that the arguments stay in registers;
// of its frames only those a draw looks at and the last are moved.
[[gnu::always_inline]] inline void moveFrames(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count,
                                              int frames) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    Machine* m = currentMachine;
    uint32_t cell = (uint32_t{segment} << 4) + offset - Video::memoryStart;
    constexpr uint32_t page = Video::rows * Video::maxColumns * 2;
    if (!m || m->video.columns != Video::maxColumns || cell >= page || count > page - cell || count - 16u > 32u) {
        for (int i = 0; i < frames; ++i, from += count) moveToMemory(segment, offset, from, count);
        return;
    }
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    uint8_t* to = reinterpret_cast<uint8_t*>(&m->video.cells[0][0]) + cell;
    const unsigned middleAt = (count - 16u) / 2, lastAt = count - 16u;
    for (int i = 0; i < frames; ++i, from += count) {
        // While no draw is due the frames before the last are seen by no
        // one: the screen is only looked at in a draw.
        if (i + 1 < frames && !(drawDue && periodicDraw)) {
            from += static_cast<size_t>(frames - 1 - i) * count;
            i = frames - 1;
        }
        Bytes16 first, middle, last;
        std::memcpy(&first, from, 16);
        std::memcpy(&middle, from + middleAt, 16);
        std::memcpy(&last, from + lastAt, 16);
        std::memcpy(to, &first, 16);
        std::memcpy(to + middleAt, &middle, 16);
        std::memcpy(to + lastAt, &last, 16);
        screenChanged(m->video);
    }
}

}  // namespace

void copyToFar(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count) {
    moveFrames(segment, offset, bytes, count, 1);
}

void copyFramesToFar(uint16_t segment, uint16_t offset, const void* bytes, uint16_t count, int frames) {
    moveFrames(segment, offset, bytes, count, frames);
}

}  // namespace dos

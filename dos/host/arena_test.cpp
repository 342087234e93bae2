#include <gtest/gtest.h>

#include <vector>

#include "dos/dos.h"
#include "dos/host/machine.h"

using namespace dos;
using namespace dos::host;

namespace {

// A machine whose program kept 0x100 paragraphs, as a program does at start.
class Arena : public testing::Test {
protected:
    void SetUp() override {
        resetMachine();
        program = getProgramSegment();
        ASSERT_FALSE(resizeMemory(program, 0x100).carry);
    }
    MemoryArena& arena() { return machine().arena; }
    uint16_t allocated(uint16_t paragraphs) {
        Result r = allocateMemory(paragraphs);
        EXPECT_FALSE(r.carry);
        return r.value;
    }
    uint16_t program = 0;
};

}  // namespace

TEST(ArenaStart, SystemBlockThenTheProgramOwningTheRest) {
    resetMachine();
    const MemoryArena& a = machine().arena;
    uint16_t psp = getProgramSegment();
    uint16_t sys = MemoryArena::firstHeader + 1;
    std::vector<MemoryBlock> expected{
        {sys, MemoryArena::systemOwner, MemoryArena::systemParagraphs, false},
        {psp, psp, static_cast<uint16_t>(MemoryArena::endSegment - psp), true},
    };
    EXPECT_EQ(a.blocks(), expected);
    EXPECT_EQ(psp, sys + MemoryArena::systemParagraphs + 1);
    EXPECT_TRUE(a.intact());
    // The header bytes are where DOS keeps them.
    EXPECT_EQ(a.peekByte(psp - 1, 0), 'Z');
    EXPECT_EQ(a.peekWord(psp - 1, 1), psp);
    EXPECT_EQ(a.peekByte(sys - 1, 0), 'M');
}

TEST_F(Arena, AllocationIsFirstFitAndSplitsTheBlock) {
    uint16_t a = allocated(0x10), b = allocated(0x20), c = allocated(0x30);
    EXPECT_EQ(a, program + 0x100 + 1);
    EXPECT_EQ(b, a + 0x10 + 1);
    EXPECT_EQ(c, b + 0x20 + 1);
    ASSERT_FALSE(freeMemory(b).carry);
    uint16_t d = allocated(0x15);  // fits in b's place, before the big free block
    EXPECT_EQ(d, b);
    auto rest = arena().block(d + 0x15 + 1);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->owner, 0);
    EXPECT_EQ(rest->paragraphs, 0x20 - 0x15 - 1);
    EXPECT_EQ(arena().block(a)->owner, program);
    EXPECT_TRUE(arena().intact());
}

TEST_F(Arena, TooLargeAnAllocationGivesTheLargestFreeSize) {
    uint16_t a = allocated(0x40);
    allocated(0x10);
    freeMemory(a);
    uint16_t top = arena().blocks().back().paragraphs;
    uint16_t largest = 0;
    Result r = allocateMemory(0xFFFF, &largest);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errInsufficientMemory);
    EXPECT_EQ(largest, top);
    EXPECT_FALSE(allocateMemory(top).carry);  // exactly the largest fits
    r = allocateMemory(0x41, &largest);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(largest, 0x40);
}

TEST_F(Arena, FreeRefusesWhatDoesNotStartAnAllocatedBlock) {
    uint16_t a = allocated(0x10);
    uint16_t b = allocated(0x10);
    ASSERT_FALSE(freeMemory(b).carry);
    std::vector<MemoryBlock> before = arena().blocks();
    for (uint16_t segment : {b, static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a - 1), uint16_t{0},
                             uint16_t{0xFFFF}, MemoryArena::endSegment}) {
        Result r = freeMemory(segment);
        EXPECT_TRUE(r.carry) << std::hex << segment;
        EXPECT_EQ(r.value, errInvalidBlock) << std::hex << segment;
    }
    EXPECT_EQ(arena().blocks(), before);
    EXPECT_TRUE(arena().intact());
    EXPECT_EQ(arena().freed(), std::vector<uint16_t>{b});
}

TEST_F(Arena, FreeBlocksMergeWhenAnAllocationWalksOverThem) {
    uint16_t a = allocated(0x10), b = allocated(0x20);
    uint16_t c = allocated(0x10);
    freeMemory(a);
    freeMemory(b);
    // Freeing only marks: both headers are still there.
    EXPECT_TRUE(arena().block(a));
    EXPECT_TRUE(arena().block(b));
    // a and b together, headers included, make one block of 0x31.
    EXPECT_EQ(allocated(0x31), a);
    EXPECT_FALSE(arena().block(b));
    EXPECT_EQ(arena().block(c)->owner, program);
    EXPECT_TRUE(freeMemory(b).carry);  // no block starts there any more
}

TEST_F(Arena, ResizeGrowsAndShrinksInPlace) {
    uint16_t a = allocated(0x10), b = allocated(0x20);
    allocated(0x10);
    freeMemory(b);
    // Growing takes the free block behind it.
    ASSERT_FALSE(resizeMemory(a, 0x18).carry);
    EXPECT_EQ(arena().block(a)->paragraphs, 0x18);
    EXPECT_EQ(arena().block(a + 0x19)->paragraphs, 0x10 + 0x20 + 1 - 0x18 - 1);
    // More than that fails with the most it can have, and changes nothing.
    uint16_t most = 0;
    std::vector<MemoryBlock> before = arena().blocks();
    Result r = resizeMemory(a, 0x40, &most);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errInsufficientMemory);
    EXPECT_EQ(most, 0x31);
    EXPECT_EQ(arena().blocks(), before);
    EXPECT_FALSE(resizeMemory(a, 0x31).carry);  // exactly all of it
    EXPECT_EQ(arena().blocks().size(), before.size() - 1);
    // Shrinking leaves a free block behind.
    ASSERT_FALSE(resizeMemory(a, 0x08).carry);
    EXPECT_EQ(arena().block(a + 9)->owner, 0);
    EXPECT_EQ(arena().block(a + 9)->paragraphs, 0x31 - 8 - 1);
    // The last block can shrink and grow back to the end of memory.
    uint16_t top = arena().blocks().back().segment;
    uint16_t topSize = arena().blocks().back().paragraphs;
    uint16_t t = allocated(topSize);
    EXPECT_EQ(t, top);
    ASSERT_FALSE(resizeMemory(t, 1).carry);
    ASSERT_FALSE(resizeMemory(t, topSize).carry);
    EXPECT_TRUE(arena().blocks().back().last);
    EXPECT_TRUE(arena().intact());
    // Only allocated blocks can be resized.
    EXPECT_EQ(resizeMemory(a + 9, 1).value, errInvalidBlock);
    EXPECT_EQ(resizeMemory(a + 1, 1).value, errInvalidBlock);
}

TEST_F(Arena, ABrokenChainIsReported) {
    uint16_t a = allocated(0x10);
    pokeByte(a - 1, 0, 'X');
    EXPECT_FALSE(arena().intact());
    EXPECT_EQ(allocateMemory(1).value, errArenaTrashed);
    EXPECT_EQ(freeMemory(a).value, errArenaTrashed);
    EXPECT_EQ(resizeMemory(program, 1).value, errArenaTrashed);
}

TEST_F(Arena, ProgramsLoadIntoTheLargestFreeBlockAndGiveBackWhatTheyOwn) {
    uint16_t a = allocated(0x10);
    arena().endProgram();
    EXPECT_EQ(arena().block(a)->owner, 0);
    EXPECT_EQ(arena().block(program)->owner, 0);
    // Freed blocks merge, and the whole rest of memory is the next program's.
    uint16_t next = arena().loadProgram();
    EXPECT_EQ(next, program);
    EXPECT_EQ(getProgramSegment(), next);
    EXPECT_TRUE(arena().blocks().back().last);
    EXPECT_EQ(arena().blocks().back().owner, next);
    EXPECT_EQ(arena().blocks().size(), 2u);
}

TEST(ArenaMemory, BytesAndWordsBySegmentAndOffset) {
    resetMachine();
    pokeWord(0x5000, 0x0010, 0xBEEF);
    EXPECT_EQ(peekByte(0x5001, 0), 0xEF);  // 5000:0010 and 5001:0000 are one address
    EXPECT_EQ(peekByte(0x5001, 1), 0xBE);
    EXPECT_EQ(peekWord(0x5000, 0x10), 0xBEEF);
    pokeByte(0xFFFF, 0x0010, 0x42);  // wraps to 0000:0000
    EXPECT_EQ(peekByte(0, 0), 0x42);
    pokeByte(0xA000, 0, 0x42);  // above conventional memory nothing is kept
    EXPECT_EQ(peekByte(0xA000, 0), 0xFF);
    const auto& w = machine().arena.writes;
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].address, 0x50010u);
    EXPECT_EQ(w[0].width, 2);
    EXPECT_EQ(w[0].value, 0xBEEF);
}

// A machine made after another one wrote all over its memory and called
// its services starts as the first did: every byte above the chain's
// headers zero, every count of calls zero, though the host may hand it the
// same pages again.
TEST(ArenaMemory, ANewMachineStartsWithZerosWhereTheLastOneWrote) {
    resetMachine();
    for (uint16_t segment = 0x1000; segment < 0x9000; segment += 0x100) pokeWord(segment, 0x22, 0xBEEF);
    allocateMemory(0x10);
    ASSERT_EQ(called(0x2148), 1u);
    resetMachine();
    for (uint16_t segment = 0x1000; segment < 0x9000; segment += 0x100) {
        ASSERT_EQ(peekWord(segment, 0x22), 0) << std::hex << segment;
    }
    EXPECT_EQ(called(0x2148), 0u);
}

#include "ramixout/testing/ramix_model.h"

#include <stdexcept>

namespace ramixmodel {

using namespace dos::host;

namespace {

uint16_t take(MemoryArena& arena, uint16_t paragraphs, uint16_t owner) {
    dos::Result r = arena.allocate(paragraphs, owner);
    if (r.carry) throw std::runtime_error("the arena has no room for the ramix model");
    return r.value;
}

}  // namespace

std::shared_ptr<RamixModel> RamixModel::install(Machine& m, const RamixSetup& setup) {
    auto model = std::make_shared<RamixModel>();
    model->machine_ = &m;
    MemoryArena& arena = m.arena;
    arena.endProgram();
    if (setup.stub) {
        model->stubSegment = take(arena, 0x10, 0xFFFF);
        arena.pokeWord(static_cast<uint16_t>(model->stubSegment - 1), 1, model->stubSegment);
    }
    uint16_t r = take(arena, setup.residentParagraphs, 0xFFFF);
    arena.pokeWord(static_cast<uint16_t>(r - 1), 1, r);  // a resident program owns its own block
    model->residentSegment = r;
    auto lead = static_cast<int8_t>(setup.leadParagraphs);
    uint16_t lying = lead > 0 ? static_cast<uint16_t>(lead) : 0;
    uint16_t gap = 0;
    if (setup.diskSegment != 0) {
        // A block that ends where the disk's block must begin, its header
        // below that; freed again once the disk's block stands.
        auto wanted = static_cast<uint16_t>(setup.diskSegment - lead);
        auto gapSegment = static_cast<uint16_t>(r + setup.residentParagraphs + 1);
        if (wanted < gapSegment + 1) throw std::runtime_error("the ramix model's disk cannot lie that low");
        gap = take(arena, static_cast<uint16_t>(wanted - 1 - gapSegment), 0xFFFF);
    }
    model->diskBlock = take(arena, static_cast<uint16_t>(setup.diskParagraphs + lying), r);
    if (gap != 0) arena.free(gap);
    model->diskSegment = static_cast<uint16_t>(model->diskBlock + lead);
    arena.loadProgram();

    // A device header at offset 0: no next driver, a block device that takes
    // control reads, one unit; then the signature and the driver's fields.
    arena.pokeWord(r, 0, 0xFFFF);
    arena.pokeWord(r, 2, 0xFFFF);
    arena.pokeWord(r, 4, 0x4000);
    arena.pokeByte(r, 10, 1);
    const char signature[] = "RMIX1.0";
    for (int i = 0; i < 7; ++i) arena.pokeByte(r, static_cast<uint16_t>(11 + i), static_cast<uint8_t>(signature[i]));
    arena.pokeWord(r, 19, model->diskSegment);
    arena.pokeByte(r, 21, setup.leadParagraphs);
    arena.pokeWord(r, 23, model->stubSegment);
    arena.pokeByte(r, 35, setup.flags);

    model->root = std::make_shared<MemoryVolume>();
    m.drives[setup.drive].volume = model->root;
    m.drives[setup.drive].driver = model;
    return model;
}

std::vector<uint8_t> RamixModel::block() const {
    std::vector<uint8_t> bytes(blockSize);
    for (int i = 0; i < blockSize; ++i) bytes[i] = machine_->arena.peekByte(residentSegment, static_cast<uint16_t>(i));
    return bytes;
}

ControlReply RamixModel::receiveControlData(uint8_t* buffer, uint16_t count) {
    const ReadAnswer& answer = reads == 0 ? firstRead : laterReads;
    ++reads;
    std::vector<uint8_t> now = block();
    blockAtRead.push_back(now);
    if (now[18] == 255 && now[19] == 0 && now[20] == 0) told = true;
    if (answer.fails) return {true, 12, 0};  // general failure
    uint16_t delivered = count < 2 ? count : 2;
    const uint8_t word[2] = {static_cast<uint8_t>(residentSegment), static_cast<uint8_t>(residentSegment >> 8)};
    for (uint16_t i = 0; i < delivered; ++i) buffer[i] = word[i];
    return {false, 0, static_cast<uint16_t>(answer.reportedCount < 0 ? delivered : answer.reportedCount)};
}

}  // namespace ramixmodel

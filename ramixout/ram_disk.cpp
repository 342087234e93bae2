#include "ramixout/ram_disk.h"

#include "dos/dos.h"

namespace ramixout {

namespace {

const char textDoesNotExist[] = " does not exist.\r\n$";
const char textNotRamix[] = " is not a ramix device.\r\n$";
const char textStubNotFreed[] = "Internal error: can't free old tsr stub.\r\n$";
const char textAlreadyEmpty[] = " is already empty.\r\n$";
const char textFilesOnDrive[] = "There are still file(s) on drive $";
const char textAreYouSure[] = ".\r\nAre you sure you want to destroy them? $";
const char textIoctlFailed[] = "Internal error: ioctl read failed.\r\n$";
const char textRamixNotFreed[] = "Internal error: can't free old ramix.\r\n$";

const char signature[7] = {'R', 'M', 'I', 'X', '1', '.', '0'};

// Hidden, system and directories as well as ordinary files; not the label.
constexpr uint8_t filesAndDirectories = dos::attrHidden | dos::attrSystem | dos::attrDirectory;

char searchPattern[] = "d:/*.*";
uint8_t findArea[44];
uint8_t reply[12];  // capacity, count, up to 9 characters and the carriage return

uint8_t byteAt(const RamDiskControlBlock& b, uint16_t field) {
    return dos::peekByte(b.segment, static_cast<uint16_t>(b.offset + field));
}
uint16_t wordAt(const RamDiskControlBlock& b, uint16_t field) {
    return dos::peekWord(b.segment, static_cast<uint16_t>(b.offset + field));
}
void setByte(const RamDiskControlBlock& b, uint16_t field, uint8_t value) {
    dos::pokeByte(b.segment, static_cast<uint16_t>(b.offset + field), value);
}
void setWord(const RamDiskControlBlock& b, uint16_t field, uint16_t value) {
    dos::pokeWord(b.segment, static_cast<uint16_t>(b.offset + field), value);
}

// A control read of the 2-byte word the driver answers with.
bool readControlWord(int16_t drive, uint8_t* word) {
    dos::Result r = dos::receiveControlData(static_cast<uint8_t>(drive + 1), word, 2);
    return !r.carry && r.value == 2;
}

}  // namespace

void removeRamDisk(const RemoverOptions& options) {
    RamDiskControlBlock block;
    if (!findControlBlock(options.drive, &block)) reportAndExit(returnNoRamDisk, options.drive, textNotRamix);
    uint16_t stub = wordAt(block, RamDiskControlBlock::stubSegmentOffset);
    if (stub != 0) {
        // Not fatal: the stub only wastes its memory.
        if (dos::freeMemory(stub).carry) dos::printString(textStubNotFreed);
        setWord(block, RamDiskControlBlock::stubSegmentOffset, 0);
    }
    if (wordAt(block, RamDiskControlBlock::diskSegmentOffset) == 0)
        reportAndExit(returnAlreadyEmpty, options.drive, textAlreadyEmpty);
    emptyRamDisk(block, options);
}

bool findControlBlock(int16_t drive, RamDiskControlBlock* block) {
    if (static_cast<uint16_t>(drive) >= logicalDriveCount()) reportAndExit(returnNoRamDisk, drive, textDoesNotExist);
    uint8_t word[2] = {0, 0};
    if (!readControlWord(drive, word)) return false;
    uint16_t segment = static_cast<uint16_t>(word[0] | word[1] << 8);
    for (uint16_t i = 0; i < sizeof signature; ++i)
        if (dos::peekByte(segment, static_cast<uint16_t>(RamDiskControlBlock::signatureOffset + i)) !=
            static_cast<uint8_t>(signature[i]))
            return false;
    block->segment = segment;
    block->offset = 0;
    return true;
}

void emptyRamDisk(const RamDiskControlBlock& block, const RemoverOptions& options) {
    if (options.askFirst == 1) confirmIfFiles(options.drive);
    uint16_t diskSegment = wordAt(block, RamDiskControlBlock::diskSegmentOffset);
    auto lead = static_cast<int8_t>(byteAt(block, RamDiskControlBlock::leadParagraphsOffset));
    auto release = static_cast<uint16_t>(diskSegment - lead);
    setByte(block, RamDiskControlBlock::flagsOffset,
            static_cast<uint8_t>(byteAt(block, RamDiskControlBlock::flagsOffset) ^ 2));
    tellDriver(options.drive, block, 0);
    if (dos::freeMemory(release).carry) reportAndExit(returnFailed, textRamixNotFreed);
}

void confirmIfFiles(int16_t drive) {
    searchPattern[0] = driveLetter(drive);
    dos::setTransferArea(findArea);
    // Only a search that found nothing says the disk is empty; a drive
    // error says nothing of its files.
    dos::Result found = dos::findFirst(searchPattern, filesAndDirectories);
    if (found.carry && (found.value == dos::errFileNotFound || found.value == dos::errNoMoreFiles)) return;
    dos::printString(textFilesOnDrive);
    dos::displayChar(driveLetter(drive));
    dos::printString(textAreYouSure);
    reply[0] = 10;
    dos::bufferedInput(reply);
    uint8_t answer = reply[2];
    if (answer >= 'a' && answer <= 'z') answer = static_cast<uint8_t>(answer - 32);
    if (answer == 'Y') return;
    dos::terminate(returnFilesKept);
}

void tellDriver(int16_t drive, const RamDiskControlBlock& block, uint16_t diskSegment) {
    setByte(block, RamDiskControlBlock::releaseMarkOffset, 255);
    setWord(block, RamDiskControlBlock::diskSegmentOffset, diskSegment);
    uint8_t scratch[2];
    if (!readControlWord(drive, scratch)) reportAndExit(returnFailed, textIoctlFailed);
}

}  // namespace ramixout

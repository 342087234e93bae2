#include <gtest/gtest.h>

#include "dos/dos.h"
#include "dos/host/machine.h"

using namespace dos;
using namespace dos::host;

namespace {

class Answering : public BlockDriver {
public:
    bool takesControlReads() const override { return true; }
    ControlReply receiveControlData(uint8_t* buffer, uint16_t count) override {
        seen = count;
        for (uint16_t i = 0; i < count && i < 3; ++i) buffer[i] = static_cast<uint8_t>(0xA0 + i);
        return reply;
    }
    ControlReply reply{false, 0, 3};
    uint16_t seen = 0;
};

}  // namespace

TEST(ControlData, TheDriverDecidesWhatItDeliversAndReports) {
    Machine& m = resetMachine();
    auto driver = std::make_shared<Answering>();
    m.drives[3].volume = std::make_shared<MemoryVolume>();
    m.drives[3].driver = driver;
    uint8_t buffer[4] = {1, 2, 3, 4};
    Result r = receiveControlData(4, buffer, 2);  // drive D
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.value, 3);  // its count, not the one asked for
    EXPECT_EQ(driver->seen, 2);
    EXPECT_EQ(buffer[0], 0xA0);
    EXPECT_EQ(buffer[1], 0xA1);
    EXPECT_EQ(buffer[2], 3);  // it reaches no further than the count
    m.currentDrive = 3;
    EXPECT_FALSE(receiveControlData(0, buffer, 2).carry);  // 0 is the current drive
    driver->reply = {true, 12, 0};
    r = receiveControlData(4, buffer, 2);
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.value, errGeneralFailure);
    EXPECT_EQ(called(0x2144), 3u);
}

TEST(ControlData, DrivesWithoutADriverThatTakesThemRefuse) {
    Machine& m = resetMachine();
    m.logicalDrives = 5;
    m.drives[0].volume = std::make_shared<MemoryVolume>();  // no driver at all
    m.drives[1].volume = std::make_shared<MemoryVolume>();
    m.drives[1].driver = std::make_shared<BlockDriver>();  // takes none
    m.drives[2].volume = std::make_shared<HostVolume>("/");
    m.drives[6].volume = std::make_shared<MemoryVolume>();
    m.drives[6].driver = std::make_shared<Answering>();  // beyond the last drive
    uint8_t buffer[2];
    struct Case {
        uint8_t drive;
        uint16_t error;
    };
    for (Case c : {Case{1, errInvalidFunction}, Case{2, errInvalidFunction}, Case{3, errInvalidFunction},
                   Case{4, errInvalidDrive}, Case{7, errInvalidDrive}, Case{200, errInvalidDrive}}) {
        Result r = receiveControlData(c.drive, buffer, 2);
        EXPECT_TRUE(r.carry) << int(c.drive);
        EXPECT_EQ(r.value, c.error) << int(c.drive);
    }
}

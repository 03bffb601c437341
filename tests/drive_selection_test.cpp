// Choosing a drive in the drive box: its size comes from its device's length where the
// device tells it, from the size answer or the partition tables otherwise.
#include <gtest/gtest.h>

#include <memory>

#include "device/partition_locator.h"
#include "device/scan_state.h"
#include "platform/drive/drive_table.h"
#include "platform/window/window_runtime.h"
#include "tests/support/partition_images.h"

namespace velkor {
namespace {

using testing::BootRecord;
using testing::DiskImage;
using testing::NumberedLetters;

class DriveSelectionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BindWindowRuntime()); }
    void TearDown() override { UseDiscoveredDriveTable(); }
    testing::ScratchDir dir_;
};

// The device's own length comes first: a file system's size leaves out the sectors of its
// own overhead and whatever lies behind it, where deleted photos may lie too.
TEST_F(DriveSelectionTest, SelectDriveTakesTheDevicesLengthThenTheFileSystemsSizeThenTheTables) {
    const std::string image = DiskImage(dir_, "a.img", {{0x07, 1000000}, {0x0F, 0}}, {2000000});
    const std::string sized = dir_.File("sized.img");
    testing::PlaceBytes(sized, 0, BootRecord({{0x07, 7, 1}}));
    testing::SizeFile(sized, 777 * kSectorSize + 300);
    std::vector<ArrangedVolume> volumes = NumberedLetters(image, 0, {1, 5});
    volumes.push_back({.letter = "F", .source = image, .offsetBytes = 1024 * kSectorSize, .sizeBytes = 5000 * kSectorSize,
                       .diskNumber = 0, .partitionNumber = 5, .sizeQueryFails = true});
    volumes.push_back({.letter = "G", .source = sized, .diskNumber = 1, .lengthQueryFails = true});
    volumes.push_back({.letter = "H", .source = sized, .diskNumber = 1});
    ArrangeDriveTable({{0, image}, {1, sized}}, volumes);
    const std::unique_ptr<MainForm> form = MakeMainForm(Message("Velkor"), 634, 455);
    DriveBox& box = form->AddDriveBox("驱动器框1", {5, 5, 138, 25}, [] {});
    ScanState& state = TheScanState();

    ASSERT_TRUE(box.SelectLetter("D"));
    state.ScanPosition = 123456;
    SelectDrive(box);
    EXPECT_EQ(state.SelectedDrive, "D");
    EXPECT_EQ(state.DeviceSectors, 2000000) << "neither length nor size: the partition tables";
    EXPECT_EQ(state.ScanPosition, 0);

    ASSERT_TRUE(box.SelectLetter("F"));
    SelectDrive(box);
    EXPECT_EQ(state.DeviceSectors, 5000) << "the device's length wins over the partition table";

    ASSERT_TRUE(box.SelectLetter("G"));
    SelectDrive(box);
    EXPECT_EQ(state.DeviceSectors, 777) << "without a length, the size answer wins over the partition table";

    ASSERT_TRUE(box.SelectLetter("H"));
    SelectDrive(box);
    EXPECT_EQ(state.DeviceSectors, 777);

    SelectDriveLetter("Q");
    EXPECT_EQ(state.SelectedDrive, "Q");
    EXPECT_EQ(state.DeviceSectors, 0);
}

}  // namespace
}  // namespace velkor

#include "device/scan_state.h"
#include "device/partition_locator.h"
#include "device/raw_reader.h"
#include "platform/drive/drive_table.h"
#include "platform/window/window_runtime.h"

namespace velkor {

void SelectDrive(const DriveBox& driveBox) { SelectDriveLetter(driveBox.SelectedLetter()); }

void SelectDriveLetter(const std::string& letter) {
    ScanState& state = TheScanState();
    state.SelectedDrive = letter;
    state.SelectedVolume = CurrentVolume(letter);
    // The whole device is scanned, from its first sector to its last: a file system's
    // size leaves out its own overhead (FATs, ext4's tables) and the sectors at the end.
    // Only a device that does not tell its length is measured by its file system, and
    // one without a size of its own (unmounted, RAW) by its partition table entry.
    const std::int64_t length = GetVolumeLengthBytes(letter);
    const std::int64_t bytes = length >= 0 ? length : GetVolumeTotalBytes(letter);
    state.DeviceSectors = static_cast<std::int64_t>(static_cast<double>(bytes) / static_cast<double>(kSectorSize));
    // One that told its size, even one below a sector, is not: the first bytes of a
    // tiny image are no partition table.
    if (length < 0 && bytes == 0) state.DeviceSectors = LocatePartitionSectors(letter);
    state.ScanPosition = 0;
}

}  // namespace velkor

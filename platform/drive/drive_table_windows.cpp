/*
 * Answers the drive table's questions about the system on Windows. It enumerates lettered volumes
 * and asks each for its disk and partition numbers by device control. It measures devices by
 * device control and files by their attributes. Sources are device-namespace paths built from a
 * letter or a disk number, while images are plain file paths. Discovery lists volumes in letter
 * order and adds each disk when it is first met. Images are then appended as disks numbered after
 * the highest real one.
 */
#include <windows.h>
#include <winioctl.h>

#include <set>

#include "platform/drive/drive_table_system.h"
#include "platform/files/windows_handles.h"
#include "platform/text/windows_text.h"

namespace velkor {
namespace {

std::string VolumeSource(char letter) { return std::string(kDeviceNamespace) + letter + ":"; }

std::string DiskSource(DWORD number) { return std::string(kDeviceNamespace) + "PhysicalDrive" + std::to_string(number); }

// Only drives that may hold a camera card or a disk; not network, optical or RAM drives.
bool MayHoldPhotos(UINT driveType) { return driveType == DRIVE_REMOVABLE || driveType == DRIVE_FIXED; }

std::optional<STORAGE_DEVICE_NUMBER> StorageNumberOf(const std::string& source) {
    const UniqueHandle device = OpenForReading(source, 0);
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    // A handle that cannot be opened and a failed query both give nullopt; the caller then lists
    // the volume without disk or partition numbers.
    if (!device || !::DeviceIoControl(device.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                      sizeof number, &returned, nullptr)) {
        return std::nullopt;
    }
    return number;
}

std::int64_t DeviceLength(const std::string& source) {
    const UniqueHandle device = OpenForReading(source);
    GET_LENGTH_INFORMATION length{};
    DWORD returned = 0;
    if (!device || !::DeviceIoControl(device.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                                      &returned, nullptr)) {
        // Either an unopenable device or a failed length query gives -1.
        return -1;
    }
    return length.Length.QuadPart;
}

std::int64_t FileLength(const std::string& source) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Widen(source).c_str(), GetFileExInfoStandard, &data)) return -1;
    // The two 32-bit halves join into one 64-bit size; e.g. high 1 and low 0 give 4294967296
    // bytes.
    return static_cast<std::int64_t>(std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
}

}  // namespace

std::optional<DeviceIdentity> IdentityOfSource(const std::string& source) {
    const UniqueHandle handle = OpenForReading(source, 0);
    if (!handle) return std::nullopt;
    return IdentityOfHandle(handle.get(), source);
}

// The volumes keep the letters Windows gave them; each disk they lie on is listed
// once under its own number, and the images follow as further disks.
DriveTable DiscoverSystemDrives(const std::vector<std::string>& images) {
    DriveTable table;
    std::set<std::int32_t> disks;
    const DWORD present = ::GetLogicalDrives();
    // Letters A and B are never considered; bit n of the mask stands for letter 'A' + n, so C is
    // bit 2.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        if ((present & (DWORD{1} << (letter - 'A'))) == 0) continue;
        const std::string root = std::string(1, letter) + ":\\";
        if (!MayHoldPhotos(::GetDriveTypeA(root.c_str()))) continue;
        ArrangedVolume volume{.letter = std::string(1, letter), .source = VolumeSource(letter), .systemLetter = true};
        if (const std::optional<STORAGE_DEVICE_NUMBER> number = StorageNumberOf(volume.source)) {
            volume.diskNumber = static_cast<std::int32_t>(number->DeviceNumber);
            volume.partitionNumber = static_cast<std::int32_t>(number->PartitionNumber);
            // The set keeps a disk listed once when several volumes lie on it.
            if (disks.insert(volume.diskNumber).second) {
                table.disks.push_back({volume.diskNumber, DiskSource(number->DeviceNumber)});
            }
        }
        table.volumes.push_back(std::move(volume));
    }
    // Images take numbers after the highest disk seen; e.g. disks 0 and 2 make the first image
    // disk 3, and with no disks images start at 0.
    std::int32_t next = disks.empty() ? 0 : *disks.rbegin() + 1;
    for (const std::string& image : images) {
        // Paths that are not image files are dropped without using up a number.
        if (!IsImageFile(image)) continue;
        table.disks.push_back({next, image});
        // An image volume gets no letter here; the drive table binds one.
        table.volumes.push_back({.letter = {}, .source = image, .diskNumber = next});
        ++next;
    }
    return table;
}

bool IsImageFile(const std::string& source) {
    // Device paths are refused before file attributes are asked for.
    if (IsDevicePath(source)) return false;
    const DWORD attributes = ::GetFileAttributesW(Widen(source).c_str());
    // Anything that exists and is not a directory counts as an image.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t SourceSizeBytes(const std::string& source) {
    return IsDevicePath(source) ? DeviceLength(source) : FileLength(source);
}

}  // namespace velkor

// The drive layer over image files: the image lists, the Win32-shaped device calls
// and the faults a failing card shows; the same on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/device_calls/device_source.h"
#include "platform/device_calls/win32_device.h"
#include "platform/drive/drive_table.h"
#include "platform/files/image_list.h"
#include "tests/support/scratch_files.h"

namespace velkor {
namespace {

using namespace win32;

// EncodeImageList must map paths holding newlines, carriage returns, percent signs, non-ASCII
// bytes and every byte from 1 to 255 to a list that DecodeImageList turns back into the same
// vector.
TEST(ImageList, AnyPathButNulSurvivesTheListByteForByte) {
    std::string everyByte = "/";
    // One path holds every byte value except NUL, in ascending order.
    for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
    const std::vector<std::string> paths = {"/media/card\n\xFF.img", "/100%41/%/x%", "/cr\r",
                                            "/照片/卡.img",          everyByte,      "/plain.img"};
    const std::string list = EncodeImageList(paths);
    // Six paths give exactly six newlines, so any newline inside a path must have been encoded
    // some other way.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 6) << "one line per path, whatever it holds";
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || c == '\r';
    })) << "the list is ASCII, so no locale and no line-end conversion can change it";
    EXPECT_EQ(DecodeImageList(list), paths);
}

TEST(ImageList, PlainPathsPerLineReadAsThemselves) {
    // The decoder also reads plain lines: CRLF endings and blank lines are dropped, and a percent
    // sign that does not start an escape stays as written.
    EXPECT_EQ(DecodeImageList("/a.img\r\n\n/b c.img\n/100%/x%zz.img"),
              (std::vector<std::string>{"/a.img", "/b c.img", "/100%/x%zz.img"}));
    // A last line without a line end still counts as a path, and empty input gives no paths.
    EXPECT_EQ(DecodeImageList("/last-without-line-end.img"),
              std::vector<std::string>{"/last-without-line-end.img"});
    EXPECT_TRUE(DecodeImageList("").empty());
}

TEST(ImageList, PrintablePathsAreUtf8WithControlsAndStrayBytesEscaped) {
    // Valid UTF-8 is kept, newline, tab and CR become backslash letters, and DEL becomes \x7F in
    // uppercase hex.
    EXPECT_EQ(PrintablePath("/卡/a\n\tb\r\x7f.img"), "/卡/a\\n\\tb\\r\\x7F.img");
    EXPECT_EQ(PrintablePath("/\xFF\xC0\xAF.img"), "/\\xFF\\xC0\\xAF.img")
        << "a stray byte and an overlong '/'";
    // Each byte of an invalid sequence is escaped on its own as \xNN.
    EXPECT_EQ(PrintablePath("/\xED\xA0\x80"), "/\\xED\\xA0\\x80") << "a surrogate is not UTF-8";
    EXPECT_EQ(PrintablePath("/\xE5\x8D"), "/\\xE5\\x8D") << "a character cut short";
    // A valid four-byte sequence passes through unchanged.
    EXPECT_EQ(PrintablePath("/\xF0\x9F\x93\xB7 photo"), "/\xF0\x9F\x93\xB7 photo");
}

// An image of 8 KiB whose every byte tells its offset modulo 251.
class DeviceCallsTest : public ::testing::Test {
  protected:
    // Arranges disk 2 over the image and five letters. C spans the whole image and D covers 1000
    // bytes from offset 512 as partition 1. E fails its size query, G fails its length query, and
    // F names a file that is never created.
    void SetUp() override {
        ByteSet bytes(8192);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
        testing::PlaceBytes(image_, 0, bytes);
        ArrangeDriveTable({{2, image_}}, {{.letter = "C", .source = image_, .diskNumber = 2},
                                          {.letter = "D",
                                           .source = image_,
                                           .offsetBytes = 512,
                                           .sizeBytes = 1000,
                                           .diskNumber = 2,
                                           .partitionNumber = 1},
                                          {.letter = "E", .source = image_, .sizeQueryFails = true},
                                          {.letter = "G", .source = image_, .lengthQueryFails = true},
                                          {.letter = "F", .source = dir_.File("gone.img")}});
    }
    // Going back to the discovered table keeps this arranged one from reaching later tests.
    void TearDown() override { UseDiscoveredDriveTable(); }
    // Opens for reading with share mode 3, which is read and write sharing, and OPEN_EXISTING, the
    // form every test here uses.
    static HANDLE Open(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    testing::ScratchDir dir_;
    // Declared after dir_, so dir_ already exists when this initializer calls File.
    std::string image_ = dir_.File("disk.img");
};

TEST_F(DeviceCallsTest, OnlyWellFormedPathsOfArrangedDrivesOpenAndCloseOnce) {
    // The letter matches in either case, and the physical drive number must name an arranged disk.
    // Each handle closes once, and a second close fails.
    for (const char* path : {"\\\\.\\C:", "\\\\.\\c:", "\\\\.\\PhysicalDrive2"}) {
        const HANDLE handle = Open(path);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << path;
        EXPECT_EQ(CloseHandle(handle), 1) << path;
        EXPECT_EQ(CloseHandle(handle), 0) << "closed twice: " << path;
    }
    for (const char* path : {"C:", "\\\\.\\CC:", "\\\\.\\Q:", "\\\\.\\F:", "\\\\.\\PhysicalDrive02",
                             "\\\\.\\PhysicalDrive-1", "\\\\.\\PhysicalDrive3", "\\\\.\\PhysicalDrive"}) {
        EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE) << path;
    }
}

TEST_F(DeviceCallsTest, SeekTakesBothHalvesAndReadsStopAtTheVolumeEnd) {
    const HANDLE volume = Open("\\\\.\\D:");
    LONG high = 0;
    // Seeking 900 into D's 1000-byte range leaves 100 bytes, so a 300-byte read returns 100, and
    // its first byte comes from image offset 512 + 900.
    EXPECT_EQ(SetFilePointer(volume, 900, &high, FILE_BEGIN), 900u);
    std::uint8_t buffer[300] = {};
    // read starts at a nonzero value, so the check shows that ReadFile wrote the count.
    DWORD read = 7;
    EXPECT_EQ(ReadFile(volume, buffer, sizeof buffer, &read, nullptr), 1);
    EXPECT_EQ(read, 100u) << "the volume ends 100 bytes after the seek";
    EXPECT_EQ(buffer[0], (512 + 900) % 251);
    EXPECT_EQ(buffer[100], 0) << "nothing is written beyond what was delivered";
    EXPECT_EQ(ReadFile(volume, buffer, sizeof buffer, &read, nullptr), 1);
    EXPECT_EQ(read, 0u) << "the read moved the position to the end";
    // A high half of 1 and a low half of -512 combine to 0x1FFFFFE00, past the volume end. The
    // call still succeeds, returns the low half and leaves high at 1.
    high = 1;
    EXPECT_EQ(SetFilePointer(volume, -512, &high, FILE_BEGIN), 0xFFFFFE00u);
    EXPECT_EQ(high, 1);
    // A high half of -1 makes the position negative, which fails. A null high pointer then takes
    // the low value alone.
    high = -1;
    EXPECT_EQ(SetFilePointer(volume, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(SetFilePointer(volume, 10, nullptr, FILE_BEGIN), 10u);
    EXPECT_EQ(ReadFile(volume, buffer, 4, &read, nullptr), 1);
    EXPECT_EQ(buffer[0], (512 + 10) % 251);
    // The device-number query reports disk 2 and partition 1 for D, and it fails when the output
    // size is given as 8.
    STORAGE_DEVICE_NUMBER record{};
    EXPECT_EQ(DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &record, sizeof record,
                              &read, nullptr),
              1);
    EXPECT_EQ(record.DeviceNumber, 2u);
    EXPECT_EQ(record.PartitionNumber, 1u);
    EXPECT_EQ(
        DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &record, 8, &read, nullptr), 0);
    EXPECT_EQ(CloseHandle(volume), 1);
    // A read through a closed handle fails.
    EXPECT_EQ(ReadFile(volume, buffer, 4, &read, nullptr), 0);
}

TEST_F(DeviceCallsTest, SizeQueriesOfImages) {
    ULONGLONG total = 0;
    // The root is a letter and a colon, with or without a backslash and in either case. total is
    // the volume's arranged size: 8192 for C and 1000 for D.
    EXPECT_EQ(GetDiskFreeSpaceExA("C:", nullptr, &total, nullptr), 1);
    EXPECT_EQ(total, 8192u);
    EXPECT_EQ(GetDiskFreeSpaceExA("d:\\", nullptr, &total, nullptr), 1);
    EXPECT_EQ(total, 1000u);
    // Each failure leaves total at 0. E's size query fails, F's file is absent and Q is not
    // arranged, while a bare letter and a device path are not roots.
    for (const char* root : {"E:", "F:", "Q:", "C", "\\\\.\\C:"}) {
        total = 0;
        EXPECT_EQ(GetDiskFreeSpaceExA(root, nullptr, &total, nullptr), 0) << root;
        EXPECT_EQ(total, 0u) << root;
    }
    const auto length = [](const char* path) -> std::int64_t {
        const HANDLE device = Open(path);
        // answer starts at -1, and the lambda returns -1 whenever the call fails, so a failure is
        // never read as a length.
        GET_LENGTH_INFORMATION answer{-1};
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(device, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &answer, sizeof answer, &returned,
                                        nullptr);
        CloseHandle(device);
        return ok != 0 ? answer.Length : -1;
    };
    EXPECT_EQ(length("\\\\.\\C:"), 8192);
    EXPECT_EQ(length("\\\\.\\D:"), 1000) << "the volume's own range";
    EXPECT_EQ(length("\\\\.\\E:"), 8192) << "a device without a size answer still tells its length";
    EXPECT_EQ(length("\\\\.\\PhysicalDrive2"), 8192);
    // G's length query is arranged to fail.
    EXPECT_EQ(length("\\\\.\\G:"), -1);
}

// A failing card: reads of an injected range fail with EIO the way a device fails them.
class InjectedFaultTest : public DeviceCallsTest {
  protected:
    // Faults are cleared before the base class resets the table, so they do not carry into other
    // tests.
    void TearDown() override {
        ClearInjectedFaults();
        DeviceCallsTest::TearDown();
    }
    // Reads length bytes at offset of path into a buffer that still holds a former read's bytes.
    static BOOL ReadAt(const std::string& path, LONG offset, std::vector<std::uint8_t>& buffer, DWORD& read) {
        const HANDLE handle = Open(path);
        // Bytes that the read leaves untouched stay 0xEE afterwards.
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0xEE});
        SetFilePointer(handle, offset, nullptr, FILE_BEGIN);
        const BOOL ok = ReadFile(handle, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr);
        CloseHandle(handle);
        return ok;
    }
    // The value SetUp placed at offset in the image.
    static std::uint8_t ImageByte(std::int64_t offset) { return static_cast<std::uint8_t>(offset % 251); }
};

TEST_F(InjectedFaultTest, AReadStopsAtTheFailingByteAndSaysWhatFailed) {
    // The failing range starts at 3 * 512 + 100 = 1636, so a read from offset 0 can deliver only
    // the first 1636 bytes.
    InjectReadFailure(image_, 3 * 512 + 100, 5 * 512 + 7);
    InjectReadFailure(dir_.File("other.img"), 0, 8191);  // another source's faults are not this one's
    std::vector<std::uint8_t> buffer(8192);
    DWORD read = 0;
    EXPECT_EQ(ReadAt("\\\\.\\C:", 0, buffer, read), 0) << "the read reports that part of it failed";
    EXPECT_EQ(read, 3u * 512 + 100) << "and delivers what lies before the failure";
    // EIO shows up as ERROR_CRC from GetLastError, while LastErrorText gives the EIO message.
    EXPECT_EQ(GetLastError(), ERROR_CRC);
    EXPECT_EQ(LastErrorText(), ErrorOfNumber(EIO).text);
    EXPECT_EQ(buffer[3 * 512 + 99], ImageByte(3 * 512 + 99));
    EXPECT_EQ(buffer[3 * 512 + 100], 0xEE) << "nothing is written beyond what was delivered";
    std::vector<std::uint8_t> before(3 * 512);
    // A 1536-byte read ends before offset 1636 and succeeds.
    EXPECT_EQ(ReadAt("\\\\.\\C:", 0, before, read), 1) << "a read that ends before the range does not fail";
    ClearInjectedFaults();
    // With the faults cleared, all 8192 bytes read again.
    EXPECT_EQ(ReadAt("\\\\.\\C:", 0, buffer, read), 1);
    EXPECT_EQ(read, 8192u);
}

TEST_F(InjectedFaultTest, ADeviceThatGoesAwayOrIsReplacedIsToldFromABadSector) {
    // ENODEV instead of the default EIO maps to ERROR_DEVICE_NOT_CONNECTED, and the read still
    // delivers the 4096 bytes before the range.
    InjectReadFailure(image_, 4096, 8191, ENODEV);
    std::vector<std::uint8_t> buffer(8192);
    DWORD read = 0;
    EXPECT_EQ(ReadAt("\\\\.\\C:", 0, buffer, read), 0);
    EXPECT_EQ(read, 4096u);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    ClearInjectedFaults();
    // Another file under the image's name is another device: the letter was given to the first.
    ASSERT_EQ(std::rename(image_.c_str(), dir_.File("moved.img").c_str()), 0);
    testing::PlaceBytes(image_, 0, BytesOf("another card"));
    EXPECT_EQ(Open("\\\\.\\C:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(std::remove(image_.c_str()), 0);
    EXPECT_EQ(Open("\\\\.\\C:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace velkor

// Whether a directory lies on the drive being recovered, once partitions, stacked
// devices, loop files and mounts without a block device are seen through.
#include "platform/save_target/save_target.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/drive/device_stack.h"
#include "platform/drive/drive_table.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::Ext4Mount;
using testing::LoopDevice;
using testing::ScratchDir;

// Block majors end at 511, so no real device number is ever taken for a fake one.
constexpr unsigned kFakeMajor = 4001;

// Creates parent directories first, since sysfs entries are written at arbitrary depth.
void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Writes a device number as "major:minor", the form of sysfs dev files and dev/block names. For
// example, makedev(4001, 3) gives "4001:3".
std::string NumberText(std::uint64_t device) {
    return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// mountinfo writes these characters of a path or option value as \ooo.
std::string Escaped(const std::string& text) {
    // Only space, comma and backslash are escaped, each to its octal code. For example, "up
    // per,dir" becomes "up\040per\054dir".
    static const std::map<char, std::string> kEscapes = {{' ', "\\040"}, {',', "\\054"}, {'\\', "\\134"}};
    std::string escaped;
    for (const char c : text) {
        const auto escape = kEscapes.find(c);
        escaped += escape == kEscapes.end() ? std::string(1, c) : escape->second;
    }
    return escaped;
}

// A sysfs tree in a scratch directory laid out as the kernel's: each device's directory
// under devices/ (a partition's inside its disk's), linked from dev/block/M:m and class/block/<name>.
class FakeSysfs {
  public:
    // dev/block and class/block exist from the start, so lookups of unknown numbers or names find
    // an empty directory, not a missing one.
    FakeSysfs() {
        fs::create_directories(fs::path(Root()) / "dev/block");
        fs::create_directories(fs::path(Root()) / "class/block");
    }

    const std::string& Root() const { return root_.Path(); }

    // Adds a whole disk, device-mapper, md or loop device; returns its number.
    std::uint64_t Device(const std::string& name) {
        // Whole devices live under devices/virtual/block, outside any other device's directory.
        return Add(name, fs::path(Root()) / "devices/virtual/block" / name);
    }

    // Adds partition number of disk; returns its number.
    std::uint64_t Partition(const std::string& disk, const std::string& name, int number) {
        // The disk must already exist, because dirs_.at throws for an unknown name. The
        // partition's directory sits inside the disk's, and its "partition" file marks it as one.
        const std::uint64_t device = Add(name, dirs_.at(disk) / name);
        WriteText(dirs_.at(name) / "partition", std::to_string(number) + "\n");
        return device;
    }

    // Makes the device named lower one of those upper is built on.
    void Stack(const std::string& upper, const std::string& lower) {
        // A link under upper's slaves/ pointing at lower's directory, as the kernel lists the
        // devices a stacked device is built on.
        fs::create_directory_symlink(dirs_.at(lower), dirs_.at(upper) / "slaves" / lower);
    }

    // Makes loop device name read backingFile, written as the kernel writes it.
    void SetBackingFile(const std::string& name, const std::string& backingFile) {
        // The trailing newline matches what the kernel writes, so the reader must strip it.
        WriteText(dirs_.at(name) / "loop/backing_file", backingFile + "\n");
    }

    // Makes device number (a real file system's st_dev) stand for the device named name.
    void MapNumber(std::uint64_t device, const std::string& name) {
        // Links dev/block/<major:minor> to the named device. It can be called again for another
        // number, such as the scratch files' real st_dev, so both numbers lead to one device.
        fs::create_directory_symlink(dirs_.at(name), fs::path(Root()) / "dev/block" / NumberText(device));
    }

    // Lists the named devices as those one btrfs spans.
    void BtrfsSpans(const std::string& uuid, const std::vector<std::string>& names) {
        // Each btrfs gets fs/btrfs/<uuid>/devices with a link per member device.
        const fs::path devices = fs::path(Root()) / "fs/btrfs" / uuid / "devices";
        fs::create_directories(devices);
        for (const std::string& name : names) fs::create_directory_symlink(dirs_.at(name), devices / name);
    }

    // Returns the number of the device named name.
    std::uint64_t Number(const std::string& name) const { return numbers_.at(name); }

  private:
    // Each device gets major kFakeMajor and the next minor. In DeviceStackTest the disks sdb to
    // sde take minors 0 to 3 and the four partitions 4 to 7. The device's directory is linked from
    // dev/block and class/block.
    std::uint64_t Add(const std::string& name, const fs::path& dir) {
        const std::uint64_t device = makedev(kFakeMajor, nextMinor_++);
        fs::create_directories(dir / "slaves");
        WriteText(dir / "dev", NumberText(device) + "\n");
        dirs_[name] = dir;
        numbers_[name] = device;
        MapNumber(device, name);
        fs::create_directory_symlink(dir, fs::path(Root()) / "class/block" / name);
        return device;
    }

    ScratchDir root_;
    std::map<std::string, fs::path> dirs_;
    std::map<std::string, std::uint64_t> numbers_;
    unsigned nextMinor_ = 0;
};

// Disks sdb (sdb1, sdb2), sdc (sdc1), sdd and sde (sde1, holding "/"), with real
// directories in a scratch directory whose own device number sysfs does not know
// until a test maps it, so the mounts the test lists decide where its paths lie.
class DeviceStackTest : public ::testing::Test {
  protected:
    // Disks must exist before their partitions. The root mount on sde1 is listed first, so later
    // mounts lie deeper or cover it.
    void SetUp() override {
        for (const char* disk : {"sdb", "sdc", "sdd", "sde"}) sys_.Device(disk);
        sys_.Partition("sdb", "sdb1", 1);
        sys_.Partition("sdb", "sdb2", 2);
        sys_.Partition("sdc", "sdc1", 1);
        sys_.Partition("sde", "sde1", 1);
        Mount("/", "ext4", "/dev/sde1");
    }

    // Returns a new real directory under the scratch files, links resolved.
    std::string Dir(const std::string& relative) {
        fs::create_directories(files_.File(relative));
        // Resolved with canonical, because mount points in mountinfo are resolved paths and a
        // symlinked scratch path would match none of them.
        return fs::canonical(files_.File(relative)).string();
    }

    // Returns a new real file under the scratch files, links resolved.
    std::string File(const std::string& relative) {
        WriteText(files_.File(relative), "bytes");
        return fs::canonical(files_.File(relative)).string();
    }

    // Lists a mount of source on point in the mountinfo text.
    void Mount(const std::string& point, const std::string& type, const std::string& source,
               const std::string& options = "rw") {
        // Mount ids start at 30, and each id also serves as the line's minor number. Paths and
        // sources are escaped as the kernel writes them, with no escaping of the type.
        const int id = 30 + mountCount_++;
        mountinfo_ += std::to_string(id) + " 1 0:" + std::to_string(id) + " / " + Escaped(point) +
                      " rw,relatime shared:1 - " + type + " " + Escaped(source) + " " + options + "\n";
    }

    // The device number of the real file system the scratch files are on.
    std::uint64_t FilesDevice() const {
        // st_dev of the scratch directory is the number a test maps to a device name with
        // MapNumber.
        struct stat info {};
        EXPECT_EQ(stat(files_.Path().c_str(), &info), 0);
        return info.st_dev;
    }

    bool Reaches(const std::string& directory, const std::string& source) const {
        // Asks whether writing in directory could land on the device named source, using only the
        // scratch sysfs and the mountinfo text built so far.
        return DeviceStackReaches(sys_.Root(), mountinfo_, directory, sys_.Number(source));
    }

    FakeSysfs sys_;
    ScratchDir files_;
    std::string mountinfo_;
    int mountCount_ = 0;
};

TEST_F(DeviceStackTest, PartitionsOfOneDiskReachEachOtherAndNoOtherDisk) {
    // The scratch files' own device now stands for sdb1 in sysfs.
    sys_.MapNumber(FilesDevice(), "sdb1");
    const std::string photos = Dir("photos");
    EXPECT_TRUE(Reaches(photos, "sdb1"));
    EXPECT_TRUE(Reaches(photos, "sdb2"));
    EXPECT_TRUE(Reaches(photos, "sdb"));
    EXPECT_FALSE(Reaches(photos, "sdc1"));
    EXPECT_FALSE(Reaches(photos, "sdc"));
    // The root mount names sde1, yet once the directory's device number is known to sysfs, that
    // number decides and the mount list is not consulted.
    EXPECT_FALSE(Reaches(photos, "sde1")) << "a device number sysfs knows is not looked up in the mounts";
    // Minor 999 was never added, so sysfs has no such device.
    EXPECT_FALSE(DeviceStackReaches(sys_.Root(), mountinfo_, photos, makedev(kFakeMajor, 999)))
        << "a source sysfs does not know";
    // A path that does not exist reaches nothing.
    EXPECT_FALSE(Reaches(files_.File("absent"), "sdb"));
}

TEST_F(DeviceStackTest, DeviceMapperReachesTheDiskOfThePartitionItIsBuiltOn) {
    sys_.Device("dm-0");
    sys_.Device("dm-1");
    // dm-1 on dm-0 on sdb2: reaching sdb1 needs the walk to climb from the partition to its disk
    // and then take in the disk's other partitions.
    sys_.Stack("dm-1", "dm-0");  // LUKS on an LVM volume
    sys_.Stack("dm-0", "sdb2");
    sys_.MapNumber(FilesDevice(), "dm-1");
    const std::string photos = Dir("photos");
    EXPECT_TRUE(Reaches(photos, "sdb1")) << "another partition of the disk beneath";
    EXPECT_TRUE(Reaches(photos, "dm-0"));
    EXPECT_FALSE(Reaches(photos, "sdc1"));
}

TEST_F(DeviceStackTest, APartitionOfARaidReachesEveryMemberDisk) {
    sys_.Device("md0");
    sys_.Partition("md0", "md0p1", 1);
    // md0 is built on a partition of sdc and on all of sdd, so its partition md0p1 reaches both
    // disks but not sdb.
    sys_.Stack("md0", "sdc1");
    sys_.Stack("md0", "sdd");
    sys_.MapNumber(FilesDevice(), "md0p1");
    const std::string photos = Dir("photos");
    EXPECT_TRUE(Reaches(photos, "sdc"));
    EXPECT_TRUE(Reaches(photos, "sdd"));
    EXPECT_TRUE(Reaches(photos, "md0"));
    EXPECT_FALSE(Reaches(photos, "sdb"));
}

TEST_F(DeviceStackTest, ALoopDeviceReachesTheDiskHoldingItsBackingFile) {
    // The directory's device is not mapped in sysfs here, so the mounts decide. loop0's backing
    // file lies under host, which is on sdb1, and so on sdb's other partition as well.
    Mount(Dir("host"), "ext4", "/dev/sdb1");
    sys_.Device("loop0");
    sys_.SetBackingFile("loop0", File("host/disk.img"));
    Mount(Dir("mnt"), "ext4", "/dev/loop0");
    const std::string photos = Dir("mnt/photos");
    EXPECT_TRUE(Reaches(photos, "sdb2"));
    EXPECT_TRUE(Reaches(photos, "loop0"));
    EXPECT_FALSE(Reaches(photos, "sdc1"));
    EXPECT_FALSE(Reaches(photos, "sde")) << "the mount of the directory decides, not the root's";

    // The kernel appends " (deleted)" to a removed backing file's path. Stripping it still finds
    // the file's old directory under host.
    sys_.SetBackingFile("loop0", Dir("host") + "/gone.img (deleted)");
    EXPECT_TRUE(Reaches(photos, "sdb2")) << "a deleted backing file keeps its blocks where it was";
}

TEST_F(DeviceStackTest, DeviceMapperOverALoopFileReachesTheDiskHoldingTheFile) {
    Mount(Dir("host"), "ext4", "/dev/sdc1");
    sys_.Device("loop1");
    // The space in "volume group.img" checks that the backing file path is read whole.
    sys_.SetBackingFile("loop1", File("host/volume group.img"));
    sys_.Device("dm-1");
    sys_.Stack("dm-1", "loop1");
    Mount(Dir("mnt"), "xfs", "/dev/dm-1");
    const std::string photos = Dir("mnt/photos");
    EXPECT_TRUE(Reaches(photos, "sdc"));
    EXPECT_TRUE(Reaches(photos, "loop1"));
    EXPECT_FALSE(Reaches(photos, "sdb"));
}

// dm-2 and dm-3 list each other as slaves. The walk must stop on a device it has seen, and still
// report dm-3.
TEST_F(DeviceStackTest, ACycleOfDevicesEndsWithoutReachingAnythingElse) {
    sys_.Device("dm-2");
    sys_.Device("dm-3");
    sys_.Stack("dm-2", "dm-3");
    sys_.Stack("dm-3", "dm-2");
    sys_.MapNumber(FilesDevice(), "dm-2");
    const std::string photos = Dir("photos");
    EXPECT_TRUE(Reaches(photos, "dm-3"));
    EXPECT_FALSE(Reaches(photos, "sdb"));
}

TEST_F(DeviceStackTest, CyclesThroughMountsEndWithoutReachingAnythingElse) {
    const std::string loopFs = Dir("loopfs");
    // loop2's backing file lies inside the mount loop2 itself provides, so following the file
    // leads back to loop2.
    Mount(loopFs, "ext4", "/dev/loop2");
    sys_.Device("loop2");
    sys_.SetBackingFile("loop2", File("loopfs/itself.img"));
    EXPECT_TRUE(Reaches(loopFs, "loop2"));
    EXPECT_FALSE(Reaches(loopFs, "sde"));

    const std::string merged = Dir("merged");
    // The overlay's upper directory lies inside the overlay itself, another loop that must end.
    Mount(merged, "overlay", "overlay", "rw,upperdir=" + Escaped(Dir("merged/upper")));
    EXPECT_FALSE(Reaches(merged, "sde"));
}

TEST_F(DeviceStackTest, BtrfsIsFoundThroughTheLongestMountPointHoldingTheDirectory) {
    const std::string volume = Dir("volume");
    Mount(volume, "btrfs", "/dev/sdb2");
    // The scratch root is listed after volume, so the choice must go by the longest matching mount
    // point, not by the order of lines.
    Mount(fs::canonical(files_.Path()).string(), "ext4",
          "/dev/sdc1");  // listed later, yet volume lies deeper
    const std::string photos = Dir("volume/subvolume/photos");
    EXPECT_TRUE(Reaches(photos, "sdb"));
    EXPECT_FALSE(Reaches(photos, "sdc"));
    EXPECT_FALSE(Reaches(photos, "sde"));
    // volume-old begins with "volume" but is not inside it, so matching must go by whole path
    // components.
    EXPECT_TRUE(Reaches(Dir("volume-old"), "sdc")) << "a sibling whose name volume's begins";
    EXPECT_FALSE(Reaches(Dir("volume-old"), "sdb"));

    const std::string covered = Dir("covered");
    Mount(covered, "ext4", "/dev/sdc1");
    // Two mounts on the same point: the later line covers the earlier.
    Mount(covered, "btrfs", "/dev/sdd");
    EXPECT_TRUE(Reaches(covered, "sdd")) << "the later mount on a point covers the earlier";
    EXPECT_FALSE(Reaches(covered, "sdc"));
}

TEST_F(DeviceStackTest, BtrfsReachesEveryDeviceItSpans) {
    // The two uuids only name separate btrfs entries. The first spans sdb2 and sdc1, the second
    // sdd.
    sys_.BtrfsSpans("5f0c2e4a-1b7d-4c3e-9a61-0d2f8b7e6c15", {"sdb2", "sdc1"});
    sys_.BtrfsSpans("a0e0c6d4-2f2b-4f40-8d7e-3b9a51c0e7f2", {"sdd"});
    Mount(Dir("pool"), "btrfs", "/dev/sdb2");
    const std::string photos = Dir("pool/photos");
    // The mount names only sdb2, so reaching sdc must come from the btrfs device list.
    EXPECT_TRUE(Reaches(photos, "sdc")) << "mountinfo names only sdb2";
    EXPECT_FALSE(Reaches(photos, "sdd"));
}

TEST_F(DeviceStackTest, OverlayWritesReachOnlyTheUpperLayer) {
    // The space and comma in the upper directory's name check that option values are unescaped
    // before use.
    const std::string upper = Dir("up per,dir");
    const std::string lower = Dir("lower");
    Mount(upper, "ext4", "/dev/sdb1");
    Mount(lower, "ext4", "/dev/sdc1");
    Mount(
        Dir("merged"), "overlay", "overlay",
        "rw,lowerdir=" + Escaped(lower) + ",upperdir=" + Escaped(upper) + ",workdir=" + Escaped(Dir("work")));
    const std::string photos = Dir("merged/photos");
    EXPECT_TRUE(Reaches(photos, "sdb"));
    EXPECT_FALSE(Reaches(photos, "sdc"));
    EXPECT_FALSE(Reaches(photos, "sde"));

    // A read-only overlay with only a lower layer has nowhere to write, so it reaches none of its
    // layers.
    Mount(Dir("readonly"), "overlay", "overlay", "ro,lowerdir=" + Escaped(lower));
    EXPECT_FALSE(Reaches(Dir("readonly/photos"), "sdc")) << "nothing is written to a lower layer";
}

TEST_F(DeviceStackTest, VirtualFileSystemsLieOnNoDisk) {
    // tmpfs and nfs4 sources name no block device, so neither reaches a disk.
    Mount(Dir("ram"), "tmpfs", "tmpfs", "rw,size=65536k");
    Mount(Dir("remote"), "nfs4", "server:/export", "rw,vers=4.2");
    EXPECT_FALSE(Reaches(Dir("ram/photos"), "sde"));
    EXPECT_FALSE(Reaches(Dir("remote/photos"), "sde"));
}

TEST_F(DeviceStackTest, AStackedSourceIsReachedFromItsPartitionsNotFromBesideItsBackingFile) {
    const std::string host = Dir("host");
    Mount(host, "ext4", "/dev/sdb1");
    sys_.Device("loop3");
    // loop3 is partitioned and the card mount uses its partition. The walk must go from loop3p1 up
    // to loop3 and then to its backing file.
    sys_.Partition("loop3", "loop3p1", 1);
    sys_.SetBackingFile("loop3", File("host/card.img"));
    Mount(Dir("card"), "vfat", "/dev/loop3p1");
    const std::string onCard = Dir("card/DCIM");
    EXPECT_TRUE(Reaches(onCard, "loop3"));
    EXPECT_TRUE(Reaches(onCard, "loop3p1"));
    EXPECT_TRUE(Reaches(host, "sdb"));
    // host holds the image file, but writing in host only adds files beside it. So the loop
    // devices the image backs are not reached from host.
    EXPECT_FALSE(Reaches(host, "loop3")) << "writing beside a file never overwrites its blocks";
    EXPECT_FALSE(Reaches(host, "loop3p1"));
    // The image itself as the source: inside it, not beside it.
    struct stat card {};
    ASSERT_EQ(stat(File("host/card.img").c_str(), &card), 0);
    // Here the source is the image file itself, named by st_dev and st_ino. A directory on the
    // mount it backs lies inside it, and host only beside it.
    EXPECT_TRUE(DeviceStackReachesFile(sys_.Root(), mountinfo_, onCard, card.st_dev, card.st_ino));
    EXPECT_FALSE(DeviceStackReachesFile(sys_.Root(), mountinfo_, host, card.st_dev, card.st_ino));
}

TEST(DirectoryLiesOnDrive, AnImageFileSourceLiesUnderNoDirectory) {
    ScratchDir media;
    testing::SizeFile(media.File("card.img"), 1 << 20);
    // The table's only drive is an image file, so no directory lies on its letter.
    ArrangeDriveTable({{0, media.File("card.img")}},
                      {{.letter = "C", .source = media.File("card.img"), .diskNumber = 0}});
    EXPECT_FALSE(DirectoryLiesOnDrive(media.Path(), "C"));
    EXPECT_FALSE(DirectoryLiesOnDrive(media.Path(), "D")) << "a letter the table does not have";
    UseDiscoveredDriveTable();
}

class DirectoryLiesOnDriveOnThisMachine : public ::testing::Test {
  protected:
    // Every test in this fixture rearranges the drive table, so each one puts back the discovered
    // table even when it ends early.
    void TearDown() override { UseDiscoveredDriveTable(); }
};

TEST_F(DirectoryLiesOnDriveOnThisMachine, SeesThroughALoopFileKeptOnAnotherLoopDevice) {
    // losetup and mount need root. Tests that cannot set up are skipped rather than failed.
    if (geteuid() != 0) GTEST_SKIP() << "attaching loop devices and mounting need root";
    ScratchDir scratch;
    // 64 << 20 bytes, that is 64 MiB, enough for an ext4 that can hold the 16 MiB inner image.
    testing::SizeFile(scratch.File("outer.img"), std::int64_t{64} << 20);
    const LoopDevice outer(scratch.File("outer.img"));
    if (outer.Path().empty()) GTEST_SKIP() << "losetup cannot attach here: " << outer.Error();
    const Ext4Mount outerFs(outer.Path(), scratch.File("outer"));
    if (!outerFs.Mounted())
        GTEST_SKIP() << "cannot put a file system on a loop device here: " << outerFs.Error();
    testing::SizeFile(scratch.File("outer/inner.img"), std::int64_t{16} << 20);
    const LoopDevice inner(scratch.File("outer/inner.img"));
    ASSERT_FALSE(inner.Path().empty()) << inner.Error();
    const Ext4Mount innerFs(inner.Path(), scratch.File("inner"));
    ASSERT_TRUE(innerFs.Mounted()) << innerFs.Error();
    fs::create_directory(scratch.File("inner/photos"));
    // C is the outer loop device and D the inner one, whose backing file lies on C's file system.
    ArrangeDriveTable({{0, outer.Path()}, {1, inner.Path()}},
                      {{.letter = "C", .source = outer.Path(), .diskNumber = 0},
                       {.letter = "D", .source = inner.Path(), .diskNumber = 1}});

    EXPECT_TRUE(DirectoryLiesOnDrive(scratch.File("outer"), "C"));
    EXPECT_TRUE(DirectoryLiesOnDrive(scratch.File("inner/photos"), "D"));
    // inner/photos is on D, and D's backing file is on C, so it reaches C as well.
    EXPECT_TRUE(DirectoryLiesOnDrive(scratch.File("inner/photos"), "C")) << "through inner's backing file";
    EXPECT_FALSE(DirectoryLiesOnDrive(scratch.File("outer"), "D")) << "beside inner's backing file";
    // The scratch directory itself is on neither loop device.
    EXPECT_FALSE(DirectoryLiesOnDrive(scratch.Path(), "C"));
    // The image file itself is now drive E, as when recovering from an image instead of a device.
    ArrangeDriveTable({{0, scratch.File("outer/inner.img")}},
                      {{.letter = "E", .source = scratch.File("outer/inner.img"), .diskNumber = 0}});
    EXPECT_TRUE(DirectoryLiesOnDrive(scratch.File("inner/photos"), "E")) << "inside the image being recovered";
    EXPECT_FALSE(DirectoryLiesOnDrive(scratch.File("outer"), "E")) << "beside it";
}

}  // namespace
}  // namespace velkor

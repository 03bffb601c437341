#include <sys/stat.h>

#include <string>

#include "platform/drive/device_stack.h"
#include "platform/drive/drive_discovery.h"
#include "platform/drive/drive_table.h"
#include "platform/save_target/save_target.h"

namespace velkor {
bool DirectoryLiesOnDrive(const std::string& directory, const std::string& letter) {
    const auto volume = FindVolume(letter);
    struct stat source {};
    struct stat target {};
    if (!volume || stat(volume->source.c_str(), &source) != 0 || stat(directory.c_str(), &target) != 0) return false;
    const std::string mountinfo = ReadSmallTextFile("/proc/self/mountinfo");
    // Beside an image its bytes are safe; inside it, on a file system mounted from it, they are not.
    if (S_ISREG(source.st_mode)) return DeviceStackReachesFile("/sys", mountinfo, directory, source.st_dev, source.st_ino);
    if (!S_ISBLK(source.st_mode)) return false;
    if (source.st_rdev == target.st_dev) return true;
    return DeviceStackReaches("/sys", mountinfo, directory, source.st_rdev);
}

}  // namespace velkor

/*
 * Holds the file services that do not depend on the system: the program directory, which a test
 * override can replace, environment lookups and waits.
 */
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/files/files.h"
#include "platform/files/files_system.h"

namespace velkor {
namespace {

// Guards gOverride, which any thread may set or read.
std::mutex gOverrideMutex;
std::string gOverride;

bool IsSeparator(char c) { return c == '/' || c == kNativeSeparator; }

}  // namespace

std::string ProgramDirectory() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (!gOverride.empty()) return gOverride;
    }
    // Looked up once, the first time no override is set, and kept for every later call.
    static const std::string directory = ExecutableDirectory();
    return directory;
}

void OverrideProgramDirectory(const std::string& directory) {
    std::lock_guard lock(gOverrideMutex);
    // Trailing separators are then stripped, but a lone root such as "/" is kept.
    gOverride = directory;
    while (gOverride.size() > 1 && IsSeparator(gOverride.back())) gOverride.pop_back();
}

std::string EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to an empty text both give an empty result.
    return value == nullptr ? std::string() : std::string(value);
}

void WaitMilliseconds(std::int64_t milliseconds) {
    // Zero or negative waits return at once.
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace velkor

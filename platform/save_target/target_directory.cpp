/*
 * Gates MakeDurable on a process-wide injected errno: while it is nonzero, each call fails with
 * that error's text and never reaches SyncToDisk.
 */
#include "platform/save_target/target_directory.h"

#include <atomic>
#include <cstring>

namespace velkor {
namespace {

std::atomic<int> gInjectedSyncFailure{0};

}  // namespace

void InjectSyncFailure(int error) { gInjectedSyncFailure = error; }

bool TargetDirectory::MakeDurable(std::string& reason) {
    if (const int injected = gInjectedSyncFailure.load(); injected != 0) {
        reason = std::strerror(injected);
        return false;
    }
    return SyncToDisk(reason);
}

}  // namespace velkor

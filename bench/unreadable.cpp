// bench/unreadable: what a bad area costs a scan. A 512 MiB image of noise holding ten photos,
// scanned whole, then again with 100 MiB in its middle failing every read after 20 ms, as a
// card that retries each bad sector before it gives up.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_rig.h"
#include "platform/drive/drive_table.h"

namespace velkor::bench {
namespace {

constexpr std::int64_t kImageBytes = std::int64_t{512} << 20;
constexpr std::int64_t kBadFrom = std::int64_t{200} << 20;
constexpr std::int64_t kBadBytes = std::int64_t{100} << 20;
constexpr std::chrono::milliseconds kCostPerFailedRead{20};

struct Outcome {
    double seconds = 0;
    int found = 0;
    std::string message;
};

Outcome ScanOnce(const std::string& image) {
    Rig rig(image);
    Outcome outcome;
    outcome.seconds = rig.Scan();
    outcome.found = rig.Found();
    outcome.message = rig.LastMessage();
    return outcome;
}

void Print(const char* what, const Outcome& outcome) {
    std::string message = outcome.message;
    for (char& c : message) c = c == '\n' ? ' ' : c;
    std::printf("%-34s scan %8.2f s, found %d: %s\n", what, outcome.seconds, outcome.found, message.c_str());
}

}  // namespace
}  // namespace velkor::bench

int main(int argc, char** argv) {
    using namespace velkor;
    const std::string directory = argc > 1 ? argv[1] : "/tmp";
    const std::string image = directory + "/velkor-bench-unreadable.img";
    bench::WriteNoise(image, bench::kImageBytes, 7);
    for (int k = 0; k < 10; ++k) {
        testing::PlaceBytes(image, (std::int64_t{k} * 50 + 10) << 20, testing::SectorPhoto(64, 48, static_cast<std::uint32_t>(k)));
    }
    const bench::Outcome whole = bench::ScanOnce(image);
    bench::Print("readable throughout", whole);
    InjectReadFailure(image, bench::kBadFrom, bench::kBadFrom + bench::kBadBytes - 1, EIO, bench::kCostPerFailedRead);
    const bench::Outcome bad = bench::ScanOnce(image);
    ClearInjectedFaults();
    bench::Print("100 MiB failing at 20 ms a read", bad);
    std::printf("the bad area cost %.2f s on top of the scan (one failed read per sector would cost %.0f s)\n",
                bad.seconds - whole.seconds,
                static_cast<double>(bench::kBadBytes / 512) * std::chrono::duration<double>(bench::kCostPerFailedRead).count());
    std::remove(image.c_str());
    return 0;
}

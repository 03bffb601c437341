#include "carving/coded_runs.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velkor {
namespace {

constexpr std::int64_t kSector = 512;
// Compressed data spreads 512 bytes over about 220 values; text over fewer than 100.
// The coded data of a flat area (a clear sky) repeats its few codes and spreads less,
// but half its bytes still have the top bit set, which text's never have.
constexpr int kMinSpread = 128;
constexpr int kMinFlatSpread = 24;
constexpr int kMinFlatHighBytes = 128;
constexpr std::int64_t kMinRunSectors = 2;

bool FollowsFF(std::uint8_t next) { return next == 0x00 || next == 0xD9 || (next >= 0xD0 && next <= 0xD7); }

// Whether the sector's FFs are all stuffed or markers that coded data holds; stuffed
// tells whether an FF 00 was among them.
bool FFsAsCodedDataHasThem(ByteView sector, bool& stuffed) {
    const std::uint8_t* p = sector.data();
    const std::uint8_t* end = p + sector.size();
    while ((p = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)))) != nullptr) {
        if (p + 1 == end) return true;  // its partner lies in the next sector
        if (!FollowsFF(p[1])) return false;
        stuffed = stuffed || p[1] == 0x00;
        p += 2;
        if (p >= end) break;
    }
    return true;
}

bool SpreadAsCodedData(ByteView sector) {
    // A byte per value rather than a bit: the stores do not wait on one another, and
    // every sector of the drive passes through here.
    std::array<std::uint8_t, 256> seen{};
    int high = 0;
    for (const std::uint8_t b : sector) {
        seen[b] = 1;
        high += b >> 7;
    }
    int spread = 0;
    for (const std::uint8_t value : seen) spread += value;
    return spread >= kMinSpread || (spread >= kMinFlatSpread && high >= kMinFlatHighBytes);
}

bool Coded(ByteView sector, bool& stuffed) { return FFsAsCodedDataHasThem(sector, stuffed) && SpreadAsCodedData(sector); }

}  // namespace

bool LooksCoded(ByteView sector) {
    bool stuffed = false;
    return Coded(sector, stuffed);
}

void CodedRunMap::Note(std::int64_t firstSector, ByteView bytes) {
    const auto count = static_cast<std::int64_t>(bytes.size()) / kSector;
    for (std::int64_t i = 0; i < count; ++i) {
        const ByteView sector = bytes.subspan(static_cast<std::size_t>(i * kSector), kSector);
        bool stuffed = false;
        const bool coded = Coded(sector, stuffed);
        const std::int64_t at = firstSector + i;
        if (coded && open_.sectors > 0 && open_.End() == at) {
            ++open_.sectors;
        } else {
            Close();
            if (coded) open_ = {at, 1};
        }
        if (coded) stuffed_ = stuffed_ || stuffed;
    }
}

void CodedRunMap::Close() {
    if (open_.sectors >= kMinRunSectors && stuffed_) runs_.push_back(open_);
    open_ = {};
    stuffed_ = false;
}

std::vector<SectorRun> CodedRunMap::Runs() const {
    std::vector<SectorRun> runs = runs_;
    if (open_.sectors >= kMinRunSectors && stuffed_) runs.push_back(open_);
    return runs;
}

std::vector<SectorRun> CodedRunMap::RunsFrom(std::int64_t sector) const {
    auto from = std::partition_point(runs_.begin(), runs_.end(), [sector](const SectorRun& r) { return r.End() <= sector; });
    std::vector<SectorRun> runs(from, runs_.end());
    if (open_.sectors > 0 && open_.End() > sector) runs.push_back(open_);
    return runs;
}

void CodedRunMap::Clear() {
    runs_.clear();
    runs_.shrink_to_fit();
    open_ = {};
    stuffed_ = false;
}

std::vector<SectorRun> Uncovered(const std::vector<SectorRun>& runs, std::vector<SectorRun> claimed) {
    std::sort(claimed.begin(), claimed.end(), [](const SectorRun& a, const SectorRun& b) { return a.start < b.start; });
    std::vector<SectorRun> left;
    std::size_t c = 0;
    for (const SectorRun& run : runs) {
        std::int64_t from = run.start;
        while (c < claimed.size() && claimed[c].End() <= from) ++c;
        for (std::size_t k = c; k < claimed.size() && claimed[k].start < run.End(); ++k) {
            if (claimed[k].start > from) left.push_back({from, claimed[k].start - from});
            from = std::max(from, claimed[k].End());
        }
        if (from < run.End()) left.push_back({from, run.End() - from});
    }
    return left;
}

}  // namespace velkor

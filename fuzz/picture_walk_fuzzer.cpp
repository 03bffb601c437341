// The structure walk on arbitrary bytes: every offset it returns lies inside them (what
// the picture declares behind its end within the caps), it agrees with the first-scan
// search of the cut, and it decides nothing before the byte where it stopped: every
// shorter prefix runs out of data, and a complete picture walks the same alone. The EXIF
// read from the same headers stays inside them and gives only dates that can be.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "carving/candidate_cut.h"
#include "carving/photo_exif.h"
#include "carving/picture_walk.h"

namespace {

using velkor::PictureEnd;
using velkor::PictureWalk;

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckOffsets(velkor::ByteView bytes, const PictureWalk& walk) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    Require(walk.stopAt >= 0 && walk.stopAt <= size);
    Require((walk.end == PictureEnd::kComplete) == (walk.eoiEnd >= 0));
    if (walk.eoiEnd >= 0) {
        Require(walk.eoiEnd >= 4 && walk.eoiEnd <= size && walk.stopAt == walk.eoiEnd);
        Require(bytes[static_cast<std::size_t>(walk.eoiEnd) - 2] == 0xFF &&
                bytes[static_cast<std::size_t>(walk.eoiEnd) - 1] == 0xD9);
    }
    Require(walk.scans >= 0 && walk.scans <= velkor::kMaxWalkScans &&
            (walk.scans > 0) == (walk.firstScanData >= 0));
    Require(walk.firstScanData >= -1 && walk.firstScanData <= size);
    if (walk.firstScanData >= 0) Require(walk.firstScanData == velkor::FirstScanDataOffset(bytes));
}

void CheckDeclared(const PictureWalk& walk) {
    Require(walk.indexedImages >= 0 && (walk.indexedImages == 0 || walk.mpfIndex));
    Require((walk.declaredEnd >= 0) == (walk.indexedImages > 0 || walk.motionPhoto));
    if (walk.declaredEnd < 0) return;
    const std::int64_t cap =
        walk.eoiEnd >= 0 ? std::max(velkor::kMaxIndexedImagesEnd, walk.eoiEnd + velkor::kMaxTrailingItems)
                         : velkor::kMaxIndexedImagesEnd;
    Require(walk.declaredEnd > walk.eoiEnd && walk.declaredEnd <= cap);
    Require(!walk.motionPhoto || walk.eoiEnd >= 0);
}

void CheckPrefixes(velkor::ByteView bytes, const PictureWalk& walk) {
    for (const std::int64_t cut : {walk.stopAt - 1, walk.stopAt / 2}) {
        if (cut < 0 || cut >= walk.stopAt) continue;
        Require(velkor::WalkPicture(bytes.first(static_cast<std::size_t>(cut))).end == PictureEnd::kDataEnds);
    }
    if (walk.eoiEnd < 0) return;
    const PictureWalk alone = velkor::WalkPicture(bytes.first(static_cast<std::size_t>(walk.eoiEnd)));
    Require(alone.end == PictureEnd::kComplete && alone.eoiEnd == walk.eoiEnd && alone.scans == walk.scans &&
            alone.firstScanData == walk.firstScanData);
}

void CheckExif(velkor::ByteView bytes) {
    const velkor::PhotoExif exif = velkor::ReadPhotoExif(bytes);
    Require(exif.camera.size() <= 2 * 256 + 1);
    if (!exif.taken) return;
    const velkor::WallClockTime& t = *exif.taken;
    Require(t.year >= 1900 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
            t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkor::ByteView bytes(data, size);
    const PictureWalk walk = velkor::WalkPicture(bytes);
    CheckOffsets(bytes, walk);
    CheckDeclared(walk);
    CheckPrefixes(bytes, walk);
    CheckExif(bytes);
    return 0;
}

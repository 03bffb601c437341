#pragma once
// Joining a photo in pieces: decode it to where its data stops being its own, then try
// the sectors no listed photo claims as its continuation, from the decoder's state at
// each cluster boundary before that point, and join only a continuation that is clearly
// the photo's own. A wrong join is worse than none: the photo then stays as it was listed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "carving/coded_runs.h"
#include "platform/bytes/bytes.h"

namespace velkor {

inline constexpr int kMaxPieces = 8;

// Reads count sectors of the drive from sector on (fewer at its end); nothing when the
// joining was stopped meanwhile.
using SectorReader = std::function<std::optional<ByteSet>(std::int64_t sector, std::int64_t count)>;
// What the joining has of the drive's bytes, by first sector, up to maxBytes: a candidate
// grown window by window, or tried for several photos, comes from the drive once, and a
// broken photo's own bytes, kept from the sweep, not at all.
class KeptReads {
public:
    KeptReads(SectorReader read, std::int64_t maxBytes);
    // Holds a copy of bytes as the drive's from sector on, when they fit; bytes that
    // continue what is held from the sector before are held with it.
    void Keep(std::int64_t sector, ByteView bytes);
    // Reads as read does, from what is held where it can: any sectors inside what is held,
    // and the drive's only for what goes on past it.
    std::optional<ByteSet> Read(std::int64_t sector, std::int64_t count);
    // Lets go of what is held of run's sectors: a photo settled, or a piece joined to one,
    // is not read again, and the room goes to what the photos after it read.
    void Forget(SectorRun run);

private:
    // What is held from its first sector to past sector, or the end.
    std::map<std::int64_t, ByteSet>::iterator Holding(std::int64_t sector);

    SectorReader read_;
    std::int64_t maxBytes_;
    std::map<std::int64_t, ByteSet> kept_;
    std::int64_t keptBytes_ = 0;
};

// Asked before each candidate is decoded, so that Stop is answered between them; false stops.
using GoingOn = std::function<bool()>;

struct JoinSetting {
    std::int64_t clusterSectors = 1;
    // Whether the cluster size came from the file system: a guessed one is tried, then single sectors.
    bool clusterKnown = false;
};

// What the decoder says of a photo's data from its first sector on.
enum class PhotoData {
    kWhole,       // decodes to its end marker with every MCU its frame declares
    kBroken,      // stops being its own before that
    kUnfollowed,  // not baseline, or its headers are not whole: not judged
};

struct JoinOutcome {
    PhotoData data = PhotoData::kUnfollowed;
    // The photo's pieces in order, when it was joined from two or more; empty otherwise.
    std::vector<SectorRun> pieces;
    bool stopped = false;  // the reader was stopped before the photo was settled
};

// Where the decoding of a broken photo stood before its data stopped being its own: the
// joining goes on from there rather than reading and decoding the photo again.
struct BreakState;
// The bytes a BreakState holds.
std::int64_t HeldBytes(const BreakState& state);

struct PhotoJudgement {
    PhotoData data = PhotoData::kUnfollowed;
    // Where the decoder stopped: just past the end marker, or where the data showed it is not the photo's own.
    std::int64_t stoppedAt = 0;
    std::shared_ptr<const BreakState> breakState;  // kBroken only; may be absent
};

// Judges photo, the bytes of a listed photo from its first sector, by decoding it.
PhotoJudgement JudgePhotoData(ByteView photo);

// Settles the photo listed at listed: when its data breaks off, seeks the pieces that
// continue it among orphans (coded-looking sectors no listed photo claims, in order).
// From breakState, when given, the photo is not read or decoded again up to its break.
JoinOutcome JoinPhoto(const SectorReader& read, const JoinSetting& setting, SectorRun listed,
                      const std::vector<SectorRun>& orphans, const GoingOn& goOn = [] { return true; },
                      const std::shared_ptr<const BreakState>& breakState = nullptr);

}  // namespace velkor

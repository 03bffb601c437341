#pragma once
// Where coded JPEG data may lie on a drive: runs of sectors that look like it, noted
// during the sweep so that the pieces of a photo can be sought without a second read.
#include <cstdint>
#include <vector>

#include "device/scan_state.h"
#include "platform/bytes/bytes.h"

namespace velkor {

// Whether a sector looks like coded JPEG data: every FF in it is followed by 00, a
// restart marker or the end marker, and its bytes are spread as compressed data are.
// Text has no FF at all and zeros no spread; random bytes nearly always hold an FF
// followed by something else.
bool LooksCoded(ByteView sector);

// The runs of coded-looking sectors, kept compact: only runs of at least two sectors
// holding at least one stuffed FF 00 are kept, which random data almost never makes.
class CodedRunMap {
public:
    // Notes the whole sectors of bytes, the drive's from firstSector on. Calls come in
    // ascending order of sector.
    void Note(std::int64_t firstSector, ByteView bytes);
    // The runs noted, in order; a run still open at the last sector noted is included.
    std::vector<SectorRun> Runs() const;
    // The runs noted that end after sector, the open one included however short.
    std::vector<SectorRun> RunsFrom(std::int64_t sector) const;
    void Clear();

private:
    void Close();

    std::vector<SectorRun> runs_;
    SectorRun open_{};
    bool stuffed_ = false;  // the open run holds an FF 00
};

// What of runs lies outside every run of claimed (which need not be sorted), in order.
std::vector<SectorRun> Uncovered(const std::vector<SectorRun>& runs, std::vector<SectorRun> claimed);

}  // namespace velkor

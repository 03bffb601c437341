#pragma once
// The scan state: module-level values shared by drive selection, the scan, the
// preview, the progress display, the probes and saving.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/bytes/bytes.h"
#include "platform/drive/drive_table.h"

namespace velkor {

// A run of consecutive sectors of a drive.
struct SectorRun {
    std::int64_t start = 0;
    std::int64_t sectors = 0;
    std::int64_t End() const { return start + sectors; }
    bool operator==(const SectorRun&) const = default;
};

struct ScanState {
    std::string SelectedDrive;           // drive letter alone, without colon
    std::int64_t DeviceSectors = 0;      // size of the selected drive in 512-byte sectors
    std::int64_t ScanPosition = 0;       // first sector of the chunk being scanned
    ByteView CurrentChunk;               // the chunk being scanned (in the scan's read-ahead memory)
    std::int32_t SectorsPerChunk = 0;    // sector slots examined per chunk
    // The last candidate examined: a view of the scan's chunk memory while it is there,
    // of CandidateStore once that memory is reused or the scan has ended.
    ByteView CandidateBytes;
    ByteSet CandidateStore;
    std::int64_t CandidateSectors = 0;   // its length in sectors
    std::int32_t NameCounter = 0;        // number of the next accepted picture
    std::optional<VolumeInfo> SelectedVolume;  // the selected drive as it was listed when chosen
    std::string ScannedDrive;                  // the drive the listed results were found on
    std::optional<DeviceIdentity> ScannedIdentity;  // and the device it was then
    // The pieces, in order, of each listed photo joined from several, by entry index. Its
    // ResultIndex lines stay the first piece's first sector and the total of their sectors.
    std::map<std::int64_t, std::vector<SectorRun>> JoinedPieces;
    // While photos in pieces are being joined after the sweep: how many of how many are tried.
    std::int64_t JoiningDone = 0;
    std::int64_t JoiningTotal = 0;
};

// Makes CandidateBytes bytes of its own, copied into CandidateStore unless they lie there already.
void HoldCandidate(ScanState& state, ByteView bytes);

// Returns the one scan state of the library.
ScanState& TheScanState();

// Frees the texts and byte sets of the scan state (the library's release step).
void ReleaseScanState();

}  // namespace velkor

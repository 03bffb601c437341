#pragma once
// A decoder of baseline JPEG coded data that only checks it: it follows the Huffman
// codes, the coefficients, the restart markers and the count of MCUs, and tells where
// the data stops being the picture's own. It can stop at any MCU and go on later
// with other bytes, which is how a candidate continuation of a photo in pieces is tried.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/bytes/bytes.h"

namespace velkor {

// Where decoding stands at the start of an MCU: all it needs to go on from there.
struct DecodePoint {
    std::int64_t taken = 0;  // bytes of the picture taken so far, counted from its start marker
    std::uint64_t bits = 0;  // bits fetched and not yet used, in the top bitCount bits
    int bitCount = 0;
    std::array<int, 4> dc{};  // DC predictions, per component of the scan
    std::int64_t mcu = 0;     // MCUs decoded
    int nextRestart = 0;      // the RST marker (0 ... 7) expected next
};

enum class DecodeEnd {
    kComplete,   // every MCU the frame declares, then the end marker
    kError,      // a code, coefficient, marker or count that cannot be this picture's
    kOutOfData,  // the bytes given ran out first
};

struct DecodeResult {
    DecodeEnd end = DecodeEnd::kOutOfData;
    // kComplete: just past the end marker; kError: the byte at which the fault showed;
    // kOutOfData: the end of the bytes given.
    std::int64_t stoppedAt = 0;
    DecodePoint last;  // the start of the last MCU begun
    bool endedEarly = false;  // kError: an end marker came before every MCU
    // Mean change of the luma DC from a block to the one above it: over the first row of
    // blocks decoded in this run (the seam with what was decoded before), and over every
    // block of the run (the picture's own smoothness); negative when no such pair was decoded.
    double seamStep = -1;
    double rowStep = -1;
};

// The bytes of a picture, given as consecutive pieces; offset 0 is the start marker.
struct PieceBytes {
    ByteView bytes;
    std::int64_t offset = 0;  // the picture offset of bytes[0]
};

class BaselineDecoder {
public:
    // Reads the headers of photo (which begins with FF D8) up to its first scan. Nothing
    // when the picture is not baseline, holds more than one scan, or its headers do not
    // lie within photo.
    static std::optional<BaselineDecoder> For(ByteView photo);

    std::int64_t TotalMcus() const;
    std::int64_t McusPerRow() const;
    // Offset of the first coded byte, just past the start-of-scan header.
    std::int64_t DataOffset() const;
    DecodePoint Start() const;

    // Decodes on from point over pieces (in order, gapless in offset from point.taken on).
    // Calls onMcu with the point at the start of every MCU. The luma DC values decoded are
    // kept, so that a later run from one of those points sees the rows above its seam.
    template <typename OnMcu>
    DecodeResult Run(DecodePoint point, const std::vector<PieceBytes>& pieces, OnMcu&& onMcu);
    DecodeResult Run(DecodePoint point, const std::vector<PieceBytes>& pieces);
    // Decodes as Run does, but keeps nothing: a trial of a candidate continuation, which
    // must not stand in the rows above the seam of the next one tried.
    // Trials may run on several threads at once.
    DecodeResult Try(DecodePoint point, const std::vector<PieceBytes>& pieces) const;

    // What a later run from a point between from and to reads of the luma DC values kept
    // so far: the rows of blocks from the one above from's MCU row to to's.
    struct KeptDc {
        std::size_t first = 0;  // the index of values[0] among all of them
        std::vector<std::int16_t> values;
    };
    KeptDc DcBetween(const DecodePoint& from, const DecodePoint& to) const;
    // The same picture's decoder keeping no DC values, to be held: a picture of many MB
    // needs only a few rows of them kept, which WithDc gives back before it runs again.
    BaselineDecoder WithoutDc() const;
    // The same picture's decoder, keeping kept's values and 0 for the others.
    BaselineDecoder WithDc(const KeptDc& kept) const;

    struct Layout;
    struct State;

private:
    BaselineDecoder(std::shared_ptr<Layout> layout, bool keepsDc);
    DecodeResult RunWith(DecodePoint point, const std::vector<PieceBytes>& pieces, void* context,
                         void (*onMcu)(void*, const DecodePoint&), bool keep = true) const;

    std::shared_ptr<Layout> layout_;
    std::shared_ptr<std::vector<std::int16_t>> lumaDc_;  // one value per luma block, row by row
};

template <typename OnMcu>
DecodeResult BaselineDecoder::Run(DecodePoint point, const std::vector<PieceBytes>& pieces, OnMcu&& onMcu) {
    return RunWith(point, pieces, const_cast<void*>(static_cast<const void*>(&onMcu)),
                   [](void* context, const DecodePoint& at) { (*static_cast<std::remove_reference_t<OnMcu>*>(context))(at); });
}

}  // namespace velkor

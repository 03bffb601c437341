// The decoder that judges listed photos, on arbitrary bytes: where it stops lies inside
// them, a whole picture ends with its end marker there, and the same bytes handed over in
// two pieces, split anywhere, are judged the same (the joining feeds it pieces).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "carving/entropy_decoder.h"
#include "carving/fragment_join.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const velkor::ByteView bytes(data, size);
    const velkor::PhotoJudgement judged = velkor::JudgePhotoData(bytes);
    Require(judged.stoppedAt >= 0 && judged.stoppedAt <= static_cast<std::int64_t>(size));
    if (judged.data == velkor::PhotoData::kWhole) {
        const auto end = static_cast<std::size_t>(judged.stoppedAt);
        Require(end >= 4 && bytes[end - 2] == 0xFF && bytes[end - 1] == 0xD9);
    }
    std::optional<velkor::BaselineDecoder> decoder = velkor::BaselineDecoder::For(bytes);
    Require(decoder.has_value() == (judged.data != velkor::PhotoData::kUnfollowed));
    if (!decoder) return 0;
    const velkor::DecodeResult whole = decoder->Run(decoder->Start(), {{bytes, 0}});
    const std::size_t split = size == 0 ? 0 : data[size - 1] * size / 256;
    const velkor::DecodeResult pieces =
        decoder->Run(decoder->Start(), {{bytes.first(split), 0}, {bytes.subspan(split), static_cast<std::int64_t>(split)}});
    Require(pieces.end == whole.end && pieces.stoppedAt == whole.stoppedAt && pieces.last.mcu == whole.last.mcu);
    return 0;
}

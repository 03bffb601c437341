#include "carving/entropy_decoder.h"

#include <algorithm>
#include <cstdlib>

namespace velkor {
namespace {

// The largest quantised DC an 8-bit picture can hold (the DCT's DC lies within
// -1024 ... 1016), with room for encoders that round outwards.
constexpr int kMaxDc = 1100;
constexpr int kFastBits = 9;

struct Huffman {
    bool defined = false;
    std::array<std::uint16_t, 1 << kFastBits> fast{};  // (length << 8) | symbol for short codes, 0 otherwise
    std::array<std::int32_t, 18> maxCode{};           // the largest code of each length, -1 when none
    std::array<std::int32_t, 17> valueOffset{};
    std::vector<std::uint8_t> symbols;
};

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int dcTable = 0;
    int acTable = 0;
};

std::uint16_t BigEndian16(ByteView bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Fills table from a DHT entry's 16 counts and its symbols; false when they cannot form a code.
bool BuildHuffman(Huffman& table, const std::uint8_t* counts, ByteView symbols) {
    table = Huffman{};
    table.symbols.assign(symbols.begin(), symbols.end());
    std::int32_t code = 0;
    std::size_t k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int count = counts[length - 1];
        table.valueOffset[static_cast<std::size_t>(length)] = static_cast<std::int32_t>(k) - code;
        for (int i = 0; i < count; ++i, ++code, ++k) {
            if (length <= kFastBits) {
                const int shift = kFastBits - length;
                for (int fill = 0; fill < (1 << shift); ++fill) {
                    table.fast[static_cast<std::size_t>((code << shift) | fill)] =
                        static_cast<std::uint16_t>((length << 8) | symbols[k]);
                }
            }
        }
        table.maxCode[static_cast<std::size_t>(length)] = count > 0 ? code - 1 : -1;
        if (code > (1 << length)) return false;
        code <<= 1;
    }
    table.maxCode[17] = 0x7FFFFFFF;
    table.defined = true;
    return true;
}

}  // namespace

struct BaselineDecoder::Layout {
    int width = 0;
    int height = 0;
    std::vector<Component> components;  // those of the scan, in its order
    std::array<Huffman, 4> dc{};
    std::array<Huffman, 4> ac{};
    std::int64_t mcusX = 0;
    std::int64_t mcusY = 0;
    int restartInterval = 0;
    std::int64_t dataOffset = 0;
    std::int64_t lumaBlocksX = 0;  // luma blocks per row, for the DC kept
    std::int64_t lumaBlocksY = 0;
};

namespace {

// Reads the segments from the start marker to the first scan into layout; false when
// the picture is one this decoder does not follow.
bool ReadHeaders(ByteView photo, BaselineDecoder::Layout& layout) {
    std::vector<std::array<int, 3>> frame;  // id, h, v
    bool baseline = false;
    std::size_t at = 2;
    while (at + 4 <= photo.size()) {
        if (photo[at] != 0xFF) return false;
        const std::uint8_t marker = photo[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const std::size_t length = BigEndian16(photo, at + 2);
        if (length < 2 || at + 2 + length > photo.size()) return false;
        const ByteView body = photo.subspan(at + 4, length - 2);
        if (marker == 0xC0 || marker == 0xC1) {
            if (body.size() < 6 || body[0] != 8) return false;
            layout.height = BigEndian16(body, 1);
            layout.width = BigEndian16(body, 3);
            const std::size_t count = body[5];
            if (count == 0 || count > 4 || body.size() < 6 + 3 * count) return false;
            for (std::size_t i = 0; i < count; ++i) {
                const int h = body[6 + 3 * i + 1] >> 4;
                const int v = body[6 + 3 * i + 1] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4) return false;
                frame.push_back({body[6 + 3 * i], h, v});
            }
            baseline = true;
        } else if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)) {
            return false;  // progressive, lossless or arithmetic coding
        } else if (marker == 0xC4) {
            std::size_t p = 0;
            while (p + 17 <= body.size()) {
                const int tableClass = body[p] >> 4;
                const int id = body[p] & 15;
                int total = 0;
                for (int i = 1; i <= 16; ++i) total += body[p + static_cast<std::size_t>(i)];
                if (tableClass > 1 || id > 3 || p + 17 + static_cast<std::size_t>(total) > body.size()) return false;
                Huffman& table = tableClass == 0 ? layout.dc[static_cast<std::size_t>(id)] : layout.ac[static_cast<std::size_t>(id)];
                if (!BuildHuffman(table, &body[p + 1], body.subspan(p + 17, static_cast<std::size_t>(total)))) return false;
                p += 17 + static_cast<std::size_t>(total);
            }
        } else if (marker == 0xDD) {
            if (body.size() < 2) return false;
            layout.restartInterval = BigEndian16(body, 0);
        } else if (marker == 0xDA) {
            if (!baseline || body.empty()) return false;
            const std::size_t count = body[0];
            if (count != frame.size() || body.size() < 1 + 2 * count + 3) return false;
            for (std::size_t i = 0; i < count; ++i) {
                const auto match = std::find_if(frame.begin(), frame.end(),
                                                [&](const auto& f) { return f[0] == body[1 + 2 * i]; });
                if (match == frame.end()) return false;
                Component component{(*match)[0], (*match)[1], (*match)[2], body[2 + 2 * i] >> 4, body[2 + 2 * i] & 15};
                if (component.dcTable > 3 || component.acTable > 3 ||
                    !layout.dc[static_cast<std::size_t>(component.dcTable)].defined ||
                    !layout.ac[static_cast<std::size_t>(component.acTable)].defined) {
                    return false;
                }
                layout.components.push_back(component);
            }
            layout.dataOffset = static_cast<std::int64_t>(at + 2 + length);
            return layout.width > 0 && layout.height > 0;
        } else if (marker == 0xD9 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            return false;
        }
        at += 2 + length;
    }
    return false;
}

void PlaceMcus(BaselineDecoder::Layout& layout) {
    int hMax = 1;
    int vMax = 1;
    for (const Component& c : layout.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    if (layout.components.size() == 1) {
        // A scan of one component has one block per MCU, over that component's own size.
        Component& only = layout.components[0];
        layout.mcusX = ((std::int64_t{layout.width} * only.h + hMax - 1) / hMax + 7) / 8;
        layout.mcusY = ((std::int64_t{layout.height} * only.v + vMax - 1) / vMax + 7) / 8;
        only.h = only.v = 1;
    } else {
        layout.mcusX = (layout.width + 8 * hMax - 1) / (8 * hMax);
        layout.mcusY = (layout.height + 8 * vMax - 1) / (8 * vMax);
    }
    layout.lumaBlocksX = layout.mcusX * layout.components[0].h;
    layout.lumaBlocksY = layout.mcusY * layout.components[0].v;
}

}  // namespace

// One run of the decoder over a list of pieces.
struct BaselineDecoder::State {
    const Layout& layout;
    const std::vector<PieceBytes>& pieces;
    std::vector<std::int16_t>& lumaDc;
    DecodePoint at;
    std::size_t piece = 0;
    int fakeBits = 0;        // the low bits of at.bits that stand in for data not there
    int marker = -1;         // the marker met in the data, its FF at markerAt
    std::int64_t markerAt = -1;
    bool dataEnded = false;  // the pieces ran out
    std::int64_t faultAt = -1;

    // The byte at picture offset at, or -1 when the pieces do not hold it.
    int ByteAt(std::int64_t offset) {
        while (piece > 0 && offset < pieces[piece].offset) --piece;
        while (piece < pieces.size() &&
               offset >= pieces[piece].offset + static_cast<std::int64_t>(pieces[piece].bytes.size())) {
            ++piece;
        }
        if (piece >= pieces.size() || offset < pieces[piece].offset) return -1;
        return pieces[piece].bytes[static_cast<std::size_t>(offset - pieces[piece].offset)];
    }

    void PushFake() {
        at.bits = (at.bits << 8) | (marker >= 0 ? 0x00 : 0xFF);
        at.bitCount += 8;
        fakeBits += 8;
    }

    void Fetch() {
        if (marker >= 0 || dataEnded) return PushFake();
        for (;;) {
            const int b = ByteAt(at.taken);
            if (b < 0) {
                dataEnded = true;
                return PushFake();
            }
            if (b != 0xFF) {
                ++at.taken;
                at.bits = (at.bits << 8) | static_cast<std::uint32_t>(b);
                at.bitCount += 8;
                return;
            }
            const int next = ByteAt(at.taken + 1);
            if (next < 0) {
                dataEnded = true;
                return PushFake();
            }
            if (next == 0x00) {
                at.taken += 2;
                at.bits = (at.bits << 8) | 0xFF;
                at.bitCount += 8;
                return;
            }
            if (next == 0xFF) {
                ++at.taken;  // a fill byte before a marker
                continue;
            }
            marker = next;
            markerAt = at.taken;
            return PushFake();
        }
    }

    std::uint32_t Peek(int count) {
        while (at.bitCount < count) Fetch();
        return (at.bits >> (at.bitCount - count)) & ((1u << count) - 1);
    }

    // Takes count bits; false when they were not the picture's data.
    bool Skip(int count) {
        at.bitCount -= count;
        at.bits &= at.bitCount >= 32 ? 0xFFFFFFFFu : ((1u << at.bitCount) - 1);
        if (at.bitCount >= fakeBits) return true;
        faultAt = marker >= 0 ? markerAt : at.taken;
        return false;
    }

    // The next Huffman symbol, or -1.
    int Decode(const Huffman& table) {
        const std::uint32_t peek = Peek(16);
        const std::uint16_t fast = table.fast[peek >> (16 - kFastBits)];
        if (fast != 0) return Skip(fast >> 8) ? fast & 0xFF : -1;
        for (int length = kFastBits + 1; length <= 16; ++length) {
            const auto code = static_cast<std::int32_t>(peek >> (16 - length));
            if (code <= table.maxCode[static_cast<std::size_t>(length)]) {
                const std::int32_t index = table.valueOffset[static_cast<std::size_t>(length)] + code;
                if (index < 0 || index >= static_cast<std::int32_t>(table.symbols.size())) break;
                return Skip(length) ? table.symbols[static_cast<std::size_t>(index)] : -1;
            }
        }
        Fault();
        return -1;
    }

    void Fault() {
        if (faultAt < 0) faultAt = marker >= 0 ? markerAt : at.taken;
    }

    // The signed value of size bits; nullopt when they are not data.
    std::optional<int> Receive(int size) {
        if (size == 0) return 0;
        const auto raw = static_cast<int>(Peek(size));
        if (!Skip(size)) return std::nullopt;
        return raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
    }

    // Decodes one block; false at a fault.
    bool Block(const Component& component, std::size_t index, int& dcOut) {
        const int dcSize = Decode(layout.dc[static_cast<std::size_t>(component.dcTable)]);
        if (dcSize < 0) return false;
        if (dcSize > 11) return Fault(), false;
        const std::optional<int> diff = Receive(dcSize);
        if (!diff) return false;
        int& dc = at.dc[index];
        dc += *diff;
        if (std::abs(dc) > kMaxDc) return Fault(), false;
        dcOut = dc;
        const Huffman& ac = layout.ac[static_cast<std::size_t>(component.acTable)];
        for (int k = 1; k < 64;) {
            const int symbol = Decode(ac);
            if (symbol < 0) return false;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size == 0) {
                if (run != 15) break;
                k += 16;
                if (k > 64) return Fault(), false;
                continue;
            }
            k += run;
            if (size > 10 || k > 63) return Fault(), false;
            if (!Receive(size)) return false;
            ++k;
        }
        return true;
    }

    // Drops the padding bits that end the data before a marker; false when they are
    // data rather than padding.
    bool DropPadding() {
        const int real = at.bitCount - fakeBits;
        if (real >= 8 || (real > 0 && ((at.bits >> fakeBits) & ((1u << real) - 1)) != (1u << real) - 1)) {
            Fault();
            return false;
        }
        at.bits = 0;
        at.bitCount = fakeBits = 0;
        return true;
    }

    // The marker that follows the data, taken; -1 when the data goes on instead, -2 when it ran out.
    int TakeMarker() {
        if (marker < 0) {
            dataEnded = false;
            int b = ByteAt(at.taken);
            while (b == 0xFF && ByteAt(at.taken + 1) == 0xFF) b = ByteAt(++at.taken);
            const int next = ByteAt(at.taken + 1);
            if (b < 0 || (b == 0xFF && next < 0)) return -2;
            if (b != 0xFF || next == 0x00) return -1;
            marker = next;
            markerAt = at.taken;
        }
        const int taken = marker;
        at.taken = markerAt + 2;
        marker = -1;
        return taken;
    }

    DecodePoint Snapshot() const {
        DecodePoint point = at;
        point.bits >>= fakeBits;
        point.bitCount -= fakeBits;
        if (marker >= 0) point.taken = markerAt;
        return point;
    }
};

BaselineDecoder::BaselineDecoder(std::shared_ptr<Layout> layout)
    : layout_(std::move(layout)),
      lumaDc_(std::make_shared<std::vector<std::int16_t>>(
          static_cast<std::size_t>(layout_->lumaBlocksX * layout_->lumaBlocksY), std::int16_t{0})) {}

std::optional<BaselineDecoder> BaselineDecoder::For(ByteView photo) {
    if (photo.size() < 4 || photo[0] != 0xFF || photo[1] != 0xD8) return std::nullopt;
    auto layout = std::make_shared<Layout>();
    if (!ReadHeaders(photo, *layout)) return std::nullopt;
    PlaceMcus(*layout);
    // A frame too large to be a photo is corrupt headers, not a picture to follow.
    if (layout->lumaBlocksX * layout->lumaBlocksY > (std::int64_t{1} << 26)) return std::nullopt;
    return BaselineDecoder(std::move(layout));
}

std::int64_t BaselineDecoder::TotalMcus() const { return layout_->mcusX * layout_->mcusY; }
std::int64_t BaselineDecoder::McusPerRow() const { return layout_->mcusX; }
std::int64_t BaselineDecoder::DataOffset() const { return layout_->dataOffset; }

DecodePoint BaselineDecoder::Start() const {
    DecodePoint point;
    point.taken = layout_->dataOffset;
    return point;
}

DecodeResult BaselineDecoder::Run(DecodePoint point, const std::vector<PieceBytes>& pieces) {
    return RunWith(point, pieces, nullptr, nullptr);
}

DecodeResult BaselineDecoder::Try(DecodePoint point, const std::vector<PieceBytes>& pieces) {
    return RunWith(point, pieces, nullptr, nullptr, false);
}

DecodeResult BaselineDecoder::RunWith(DecodePoint point, const std::vector<PieceBytes>& pieces, void* context,
                                      void (*onMcu)(void*, const DecodePoint&), bool keep) {
    const Layout& L = *layout_;
    State s{L, pieces, *lumaDc_, point};
    const std::int64_t first = point.mcu;
    const std::int64_t total = TotalMcus();
    double seamSum = 0, rowSum = 0;
    std::int64_t seamCount = 0, rowCount = 0;
    DecodeResult result;
    const auto finish = [&](DecodeEnd end, std::int64_t stoppedAt) {
        result.end = end;
        result.stoppedAt = stoppedAt;
        result.seamStep = seamCount > 0 ? seamSum / static_cast<double>(seamCount) : -1;
        result.rowStep = rowCount > 0 ? rowSum / static_cast<double>(rowCount) : -1;
        return result;
    };
    const auto faulted = [&] {
        if (s.dataEnded && s.marker < 0) return finish(DecodeEnd::kOutOfData, s.at.taken);
        result.endedEarly = s.marker == 0xD9 && s.faultAt == s.markerAt;
        return finish(DecodeEnd::kError, s.faultAt);
    };
    while (s.at.mcu < total) {
        if (L.restartInterval > 0 && s.at.mcu > 0 && s.at.mcu % L.restartInterval == 0) {
            if (!s.DropPadding()) return faulted();
            const std::int64_t markerAt = s.at.taken;
            const int marker = s.TakeMarker();
            if (marker == -2) return finish(DecodeEnd::kOutOfData, markerAt);
            if (marker != 0xD0 + s.at.nextRestart) return finish(DecodeEnd::kError, s.markerAt >= 0 ? s.markerAt : markerAt);
            s.at.nextRestart = (s.at.nextRestart + 1) & 7;
            s.at.dc = {};
        }
        result.last = s.Snapshot();
        if (onMcu != nullptr) onMcu(context, result.last);
        const std::int64_t mcuRow = s.at.mcu / L.mcusX;
        const std::int64_t mcuColumn = s.at.mcu % L.mcusX;
        for (std::size_t c = 0; c < L.components.size(); ++c) {
            const Component& component = L.components[c];
            for (int by = 0; by < component.v; ++by) {
                for (int bx = 0; bx < component.h; ++bx) {
                    int dc = 0;
                    if (!s.Block(component, c, dc)) return faulted();
                    if (c != 0) continue;
                    const std::int64_t row = mcuRow * component.v + by;
                    const std::int64_t column = mcuColumn * component.h + bx;
                    const auto here = static_cast<std::size_t>(row * L.lumaBlocksX + column);
                    // A trial reads only rows decoded before its seam, which lie above its first row.
                    if (row > 0 && (keep || s.at.mcu < first + L.mcusX)) {
                        const double step = std::abs(dc - s.lumaDc[here - static_cast<std::size_t>(L.lumaBlocksX)]);
                        rowSum += step;
                        ++rowCount;
                        if (by == 0 && s.at.mcu < first + L.mcusX) {
                            seamSum += step;
                            ++seamCount;
                        }
                    }
                    if (keep) s.lumaDc[here] = static_cast<std::int16_t>(dc);
                }
            }
        }
        ++s.at.mcu;
    }
    if (!s.DropPadding()) return faulted();
    const std::int64_t endAt = s.at.taken;
    const int marker = s.TakeMarker();
    if (marker == -2) return finish(DecodeEnd::kOutOfData, endAt);
    if (marker != 0xD9) return finish(DecodeEnd::kError, s.markerAt >= 0 ? s.markerAt : endAt);
    return finish(DecodeEnd::kComplete, s.at.taken);
}

}  // namespace velkor

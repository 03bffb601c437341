#include "carving/entropy_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace velkor {
namespace {

// The largest quantised DC an 8-bit picture can hold (the DCT's DC lies within
// -1024 ... 1016), with room for encoders that round outwards.
constexpr int kMaxDc = 1100;
constexpr int kFastBits = 12;
constexpr std::int64_t kMaxLumaBlocks = std::int64_t{1} << 22;

struct Huffman {
    bool defined = false;
    std::array<std::uint16_t, 1 << kFastBits> fast{};  // (length << 8) | symbol for short codes, 0 otherwise
    std::array<std::int32_t, 18> maxCode{};           // the largest code of each length, -1 when none
    std::array<std::int32_t, 17> valueOffset{};
    std::vector<std::uint8_t> symbols;
    // For an AC table, what the next kFastBits bits hold when a whole coefficient fits them
    // (its code and its value bits): the bits it takes, how far it moves along the block
    // (the zeros before it and itself; 16 for sixteen zeros, 64 for the end of the block)
    // and whether it ends the block; 0 otherwise. The values themselves are not needed,
    // only their extent. Entries of 16 bits keep both tables of a scan within the L1 cache.
    std::array<std::uint16_t, 1 << kFastBits> coefficient{};
};

constexpr std::uint16_t kTakenMask = 15;
constexpr int kAdvanceShift = 4;
constexpr std::uint16_t kAdvanceMask = 127;
constexpr std::uint16_t kEndOfBlock = 1u << 11;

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
            // Counts that make more codes of a length than it has are not a table: its
            // codes would run past the lookup tables.
            if (code >= (1 << length)) return false;
            if (length <= kFastBits) {
                const int shift = kFastBits - length;
                for (int fill = 0; fill < (1 << shift); ++fill) {
                    table.fast[static_cast<std::size_t>((code << shift) | fill)] =
                        static_cast<std::uint16_t>((length << 8) | symbols[k]);
                }
            }
        }
        table.maxCode[static_cast<std::size_t>(length)] = count > 0 ? code - 1 : -1;
        code <<= 1;
    }
    table.maxCode[17] = 0x7FFFFFFF;
    table.defined = true;
    code = 0;
    k = 0;
    for (int length = 1; length <= kFastBits; ++length, code <<= 1) {
        for (int i = 0; i < counts[length - 1]; ++i, ++code, ++k) {
            const int run = symbols[k] >> 4;
            const int size = symbols[k] & 15;
            int entry = 0;
            if (size == 0 && run == 0) {
                entry = length | (64 << kAdvanceShift) | kEndOfBlock;
            } else if (size == 0 && run == 15) {
                entry = length | (16 << kAdvanceShift);
            } else if (size > 0 && size <= 10 && length + size <= kFastBits) {
                entry = (length + size) | ((run + 1) << kAdvanceShift);
            }
            const int shift = kFastBits - length;
            for (int fill = 0; fill < (1 << shift); ++fill) {
                table.coefficient[static_cast<std::size_t>((code << shift) | fill)] = static_cast<std::uint16_t>(entry);
            }
        }
    }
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

// One run of the decoder over a list of pieces. The bits are held left-aligned in a
// 64-bit word refilled a byte at a time, straight from the piece while no FF comes.
struct BaselineDecoder::State {
    const Layout& layout;
    const std::vector<PieceBytes>& pieces;
    std::vector<std::int16_t>& lumaDc;
    DecodePoint at;  // its mcu, dc and nextRestart; the bits live in acc and count
    std::size_t piece = 0;
    const std::uint8_t* begin = nullptr;  // the current piece: its first byte,
    const std::uint8_t* p = nullptr;      // the next byte to take,
    const std::uint8_t* end = nullptr;    // and its end
    std::int64_t base = 0;                // the picture offset of begin
    std::uint64_t acc = 0;
    int count = 0;       // bits held in acc, from its top
    int fakeBits = 0;    // the last of them, standing in for data not there
    int marker = -1;     // the marker met in the data, its FF at markerAt, where p stays
    std::int64_t markerAt = -1;
    bool dataEnded = false;  // the pieces ran out
    std::int64_t faultAt = -1;

    State(const Layout& l, const std::vector<PieceBytes>& ps, std::vector<std::int16_t>& dc, const DecodePoint& point)
        : layout(l), pieces(ps), lumaDc(dc), at(point), acc(point.bits), count(point.bitCount) {
        SeekTo(point.taken);
    }

    std::int64_t Taken() const { return base + (p - begin); }

    // Makes offset the next byte to take; past the pieces, the data has ended.
    void SeekTo(std::int64_t offset) {
        for (piece = 0; piece < pieces.size(); ++piece) {
            const PieceBytes& candidate = pieces[piece];
            const auto size = static_cast<std::int64_t>(candidate.bytes.size());
            if (offset >= candidate.offset && offset < candidate.offset + size) {
                begin = candidate.bytes.data();
                end = begin + size;
                p = begin + (offset - candidate.offset);
                base = candidate.offset;
                return;
            }
        }
        begin = p = end = nullptr;
        base = offset;
    }

    // The byte at picture offset, or -1 when the pieces do not hold it.
    int ByteAt(std::int64_t offset) const {
        for (const PieceBytes& candidate : pieces) {
            const std::int64_t from = offset - candidate.offset;
            if (from >= 0 && from < static_cast<std::int64_t>(candidate.bytes.size())) {
                return candidate.bytes[static_cast<std::size_t>(from)];
            }
        }
        return -1;
    }

    void Push(std::uint64_t byte) {
        acc |= byte << (56 - count);
        count += 8;
    }

    void PushFake() {
        Push(marker >= 0 ? 0x00 : 0xFF);
        fakeBits += 8;
    }

    // Takes one byte into acc the slow way: an FF, the end of a piece, a marker.
    void FetchSlow() {
        if (marker >= 0 || dataEnded) return PushFake();
        for (;;) {
            const std::int64_t offset = Taken();
            const int b = p != nullptr && p < end ? *p : ByteAt(offset);
            if (b < 0) {
                dataEnded = true;
                return PushFake();
            }
            if (b != 0xFF) {
                SeekTo(offset + 1);
                return Push(static_cast<std::uint64_t>(b));
            }
            const int next = ByteAt(offset + 1);
            if (next < 0) {
                dataEnded = true;
                return PushFake();
            }
            if (next == 0x00) {
                SeekTo(offset + 2);
                return Push(0xFF);
            }
            if (next == 0xFF) {
                SeekTo(offset + 1);  // a fill byte before a marker
                continue;
            }
            marker = next;
            markerAt = offset;
            return PushFake();
        }
    }

    // Fills acc to more than 56 bits: eight bytes at once while none of them is an FF,
    // which is nearly always, byte by byte otherwise.
    [[gnu::always_inline]] void Refill() {
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            const std::uint64_t inverted = ~word;
            if (((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0) {
                const int fit = (64 - count) >> 3;
                acc |= (word >> count) & (~std::uint64_t{0} << (64 - count - 8 * fit));
                p += fit;
                count += 8 * fit;
                if (count > 56) return;
            }
        }
        RefillSlow();
    }

    [[gnu::noinline]] void RefillSlow() {
        while (count <= 56) {
            if (end - p > 1 && *p != 0xFF) {
                Push(*p++);
            } else {
                FetchSlow();
            }
        }
    }

    void Drop(int n) {
        acc <<= n;
        count -= n;
    }

    void Fault() {
        if (faultAt < 0) faultAt = marker >= 0 ? markerAt : Taken();
    }

    // Whether bits standing in for missing data were taken as the picture's.
    bool TookFake() {
        if (count >= fakeBits) return false;
        Fault();
        return true;
    }

    // The next Huffman symbol, or -1 for a code the table does not hold; acc holds at
    // least 16 bits.
    int Decode(const Huffman& table) {
        const std::uint16_t fast = table.fast[acc >> (64 - kFastBits)];
        if (fast != 0) {
            Drop(fast >> 8);
            return fast & 0xFF;
        }
        const auto peek = static_cast<std::uint32_t>(acc >> 48);
        for (int length = kFastBits + 1; length <= 16; ++length) {
            const auto code = static_cast<std::int32_t>(peek >> (16 - length));
            if (code <= table.maxCode[static_cast<std::size_t>(length)]) {
                const std::int32_t index = table.valueOffset[static_cast<std::size_t>(length)] + code;
                if (index < 0 || index >= static_cast<std::int32_t>(table.symbols.size())) break;
                Drop(length);
                return table.symbols[static_cast<std::size_t>(index)];
            }
        }
        Fault();
        return -1;
    }

    // The signed value of size bits, which acc holds.
    int Receive(int size) {
        if (size == 0) return 0;
        const auto raw = static_cast<int>(acc >> (64 - size));
        Drop(size);
        return raw < (1 << (size - 1)) ? raw - (1 << size) + 1 : raw;
    }

    // Decodes one block; false at a fault. Its DC takes at most 27 bits, which one
    // refill holds.
    [[gnu::always_inline]] bool Block(const Huffman& dcTable, const Huffman& acTable, int& dc) {
        if (count < 32) Refill();
        const int dcSize = Decode(dcTable);
        if (dcSize < 0) return false;
        if (dcSize > 11) return Fault(), false;
        dc += Receive(dcSize);
        if (std::abs(dc) > kMaxDc) {
            if (!TookFake()) Fault();
            return false;
        }
        return AcCoefficients(acTable) && !TookFake();
    }

    // Follows a block's AC coefficients. The bits are worked on in locals, which stay in
    // registers: this loop is where the decoder spends its time.
    [[gnu::always_inline]] bool AcCoefficients(const Huffman& ac) {
        std::uint64_t bits = acc;
        int held = count;
        const auto store = [&] {
            acc = bits;
            count = held;
        };
        const auto load = [&] {
            bits = acc;
            held = count;
        };
        const std::uint16_t* const whole = ac.coefficient.data();
        for (int k = 1;;) {
            if (held < 16) {
                store();
                Refill();
                load();
            }
            const std::uint16_t entry = whole[bits >> (64 - kFastBits)];
            if (entry != 0) {
                const int taken = entry & kTakenMask;
                bits <<= taken;
                held -= taken;
                k += (entry >> kAdvanceShift) & kAdvanceMask;
                if (k < 64) continue;
                store();
                if (k == 64 || (entry & kEndOfBlock) != 0) return true;
                return Fault(), false;
            }
            store();
            const int symbol = Decode(ac);
            if (symbol < 0) return false;
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size == 0) {
                if (run != 15) return true;
                k += 16;
                if (k > 64) return Fault(), false;
                if (k == 64) return true;
                load();
                continue;
            }
            k += run;
            if (size > 10 || k > 63) return Fault(), false;
            if (count < size) Refill();
            Receive(size);
            if (++k == 64) return true;
            load();
        }
    }

    // Drops the padding bits that end the data before a marker; false when they are
    // data rather than padding.
    bool DropPadding() {
        const int real = count - fakeBits;
        if (real < 0 || real >= 8 || (real > 0 && (acc >> (64 - real)) != (std::uint64_t{1} << real) - 1)) {
            Fault();
            return false;
        }
        acc = 0;
        count = fakeBits = 0;
        return true;
    }

    // The marker that follows the data, taken; -1 when the data goes on instead, -2 when it ran out.
    int TakeMarker() {
        if (marker < 0) {
            dataEnded = false;
            std::int64_t offset = Taken();
            int b = ByteAt(offset);
            while (b == 0xFF && ByteAt(offset + 1) == 0xFF) b = ByteAt(++offset);
            const int next = ByteAt(offset + 1);
            if (b < 0 || (b == 0xFF && next < 0)) return -2;
            if (b != 0xFF || next == 0x00) return -1;
            marker = next;
            markerAt = offset;
        }
        const int taken = marker;
        SeekTo(markerAt + 2);
        marker = -1;
        return taken;
    }

    DecodePoint Snapshot() const {
        DecodePoint point = at;
        const int real = count - fakeBits;
        point.bitCount = real;
        point.bits = real > 0 ? acc & (~std::uint64_t{0} << (64 - real)) : 0;
        point.taken = marker >= 0 ? markerAt : Taken();
        return point;
    }
};

BaselineDecoder::BaselineDecoder(std::shared_ptr<Layout> layout, bool keepsDc)
    : layout_(std::move(layout)),
      lumaDc_(std::make_shared<std::vector<std::int16_t>>(
          keepsDc ? static_cast<std::size_t>(layout_->lumaBlocksX * layout_->lumaBlocksY) : 0, std::int16_t{0})) {}

BaselineDecoder::KeptDc BaselineDecoder::DcBetween(const DecodePoint& from, const DecodePoint& to) const {
    const auto rowOf = [this](const DecodePoint& point) {
        return point.mcu / std::max<std::int64_t>(layout_->mcusX, 1) * layout_->components[0].v;
    };
    const auto index = [this](std::int64_t row) {
        return std::min(static_cast<std::size_t>(std::max<std::int64_t>(row, 0) * layout_->lumaBlocksX), lumaDc_->size());
    };
    const std::size_t first = index(rowOf(from) - 1);
    const std::size_t end = std::max(first, index(rowOf(to) + layout_->components[0].v));
    return {first, std::vector<std::int16_t>(lumaDc_->begin() + static_cast<std::ptrdiff_t>(first),
                                             lumaDc_->begin() + static_cast<std::ptrdiff_t>(end))};
}

BaselineDecoder BaselineDecoder::WithoutDc() const { return BaselineDecoder(layout_, false); }

BaselineDecoder BaselineDecoder::WithDc(const KeptDc& kept) const {
    BaselineDecoder copy(layout_, true);
    std::vector<std::int16_t>& values = *copy.lumaDc_;
    if (kept.first < values.size()) {
        std::copy_n(kept.values.begin(), std::min(kept.values.size(), values.size() - kept.first),
                    values.begin() + static_cast<std::ptrdiff_t>(kept.first));
    }
    return copy;
}

std::optional<BaselineDecoder> BaselineDecoder::For(ByteView photo) {
    if (photo.size() < 4 || photo[0] != 0xFF || photo[1] != 0xD8) return std::nullopt;
    auto layout = std::make_shared<Layout>();
    if (!ReadHeaders(photo, *layout)) return std::nullopt;
    PlaceMcus(*layout);
    // A frame larger than any camera's (4M luma blocks: 268 MP at full chroma) is corrupt or
    // hostile headers, not a picture to follow; its DC row memory (8 MB at most) is bounded so.
    if (layout->lumaBlocksX * layout->lumaBlocksY > kMaxLumaBlocks) return std::nullopt;
    return BaselineDecoder(std::move(layout), true);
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

DecodeResult BaselineDecoder::Try(DecodePoint point, const std::vector<PieceBytes>& pieces) const {
    return RunWith(point, pieces, nullptr, nullptr, false);
}

DecodeResult BaselineDecoder::RunWith(DecodePoint point, const std::vector<PieceBytes>& pieces, void* context,
                                      void (*onMcu)(void*, const DecodePoint&), bool keep) const {
    const Layout& L = *layout_;
    // A decoder held without its DC values cannot tell its rows from another picture's.
    if (lumaDc_->empty()) return {DecodeEnd::kError, point.taken, point};
    State s(L, pieces, *lumaDc_, point);
    const std::int64_t first = point.mcu;
    const std::int64_t total = TotalMcus();
    // The rows of blocks within seamEnd MCUs are the first ones decoded in this run.
    const std::int64_t seamEnd = first + L.mcusX;
    std::int64_t seamSum = 0, rowSum = 0;
    std::int64_t seamCount = 0, rowCount = 0;
    DecodeResult result;
    const auto finish = [&](DecodeEnd end, std::int64_t stoppedAt) {
        result.end = end;
        result.stoppedAt = stoppedAt;
        result.seamStep = seamCount > 0 ? static_cast<double>(seamSum) / static_cast<double>(seamCount) : -1;
        result.rowStep = rowCount > 0 ? static_cast<double>(rowSum) / static_cast<double>(rowCount) : -1;
        return result;
    };
    const auto faulted = [&] {
        if (s.dataEnded && s.marker < 0) return finish(DecodeEnd::kOutOfData, s.Taken());
        result.endedEarly = s.marker == 0xD9 && s.faultAt == s.markerAt;
        return finish(DecodeEnd::kError, s.faultAt);
    };
    // The MCU's place, followed along rather than divided out at every MCU.
    std::int64_t mcuRow = s.at.mcu / L.mcusX;
    std::int64_t mcuColumn = s.at.mcu % L.mcusX;
    std::int64_t sinceRestart = L.restartInterval > 0 ? s.at.mcu % L.restartInterval : 1;
    while (s.at.mcu < total) {
        if (sinceRestart == 0 && s.at.mcu > 0) {
            if (!s.DropPadding()) return faulted();
            const std::int64_t markerAt = s.Taken();
            const int marker = s.TakeMarker();
            if (marker == -2) return finish(DecodeEnd::kOutOfData, markerAt);
            if (marker != 0xD0 + s.at.nextRestart) return finish(DecodeEnd::kError, s.markerAt >= 0 ? s.markerAt : markerAt);
            s.at.nextRestart = (s.at.nextRestart + 1) & 7;
            s.at.dc = {};
        }
        result.last = s.Snapshot();
        if (onMcu != nullptr) onMcu(context, result.last);
        const bool nearSeam = s.at.mcu < seamEnd;
        for (std::size_t c = 0; c < L.components.size(); ++c) {
            const Component& component = L.components[c];
            const Huffman& dcTable = L.dc[static_cast<std::size_t>(component.dcTable)];
            const Huffman& acTable = L.ac[static_cast<std::size_t>(component.acTable)];
            int& dc = s.at.dc[c];
            for (int by = 0; by < component.v; ++by) {
                const std::int64_t row = mcuRow * component.v + by;
                for (int bx = 0; bx < component.h; ++bx) {
                    if (!s.Block(dcTable, acTable, dc)) return faulted();
                    if (c != 0) continue;
                    const auto here = static_cast<std::size_t>(row * L.lumaBlocksX + mcuColumn * component.h + bx);
                    // A trial reads only rows decoded before its seam, which lie above its first row.
                    if (row > 0 && (keep || nearSeam)) {
                        const int step = std::abs(dc - s.lumaDc[here - static_cast<std::size_t>(L.lumaBlocksX)]);
                        rowSum += step;
                        ++rowCount;
                        if (by == 0 && nearSeam) {
                            seamSum += step;
                            ++seamCount;
                        }
                    }
                    if (keep) s.lumaDc[here] = static_cast<std::int16_t>(dc);
                }
            }
        }
        ++s.at.mcu;
        if (++mcuColumn == L.mcusX) {
            mcuColumn = 0;
            ++mcuRow;
        }
        if (L.restartInterval > 0 && ++sinceRestart == L.restartInterval) sinceRestart = 0;
    }
    if (!s.DropPadding()) return faulted();
    const std::int64_t endAt = s.Taken();
    const int marker = s.TakeMarker();
    if (marker == -2) return finish(DecodeEnd::kOutOfData, endAt);
    if (marker != 0xD9) return finish(DecodeEnd::kError, s.markerAt >= 0 ? s.markerAt : endAt);
    return finish(DecodeEnd::kComplete, s.Taken());
}

}  // namespace velkor

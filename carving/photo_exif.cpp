/*
 * Walks the JPEG's marker segments from the start marker to the first APP1 segment whose body is
 * an "Exif" header followed by a TIFF byte-order mark. It then reads that TIFF structure: the
 * first IFD gives Make and Model, and its EXIF pointer leads to a sub-IFD that gives the date
 * taken. Every read goes through Tiff::Read, which returns -1 for bytes outside the view. A bad
 * offset therefore ends the reading with whatever was found so far. Caps on segments, fields and
 * text length bound the work done on damaged data.
 */
#include "carving/photo_exif.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace velkor {
namespace {

using namespace std::string_view_literals;

constexpr int kMaxSegments = 64;  // the EXIF lies in the first few; a run of thousands is not worth walking
// Caps the fields scanned in one IFD, whatever its 16-bit count says, and the characters taken
// from one text field.
constexpr std::int64_t kMaxFields = 512;
constexpr std::int64_t kMaxTextLength = 256;
constexpr int kAsciiType = 2;
constexpr int kLongType = 4;
constexpr std::int64_t kMakeTag = 0x010F;
constexpr std::int64_t kModelTag = 0x0110;
constexpr std::int64_t kExifPointerTag = 0x8769;
constexpr std::int64_t kTakenTag = 0x9003;
constexpr std::int64_t kDigitizedTag = 0x9004;

// bytes begins at the TIFF header, so IFD and value offsets index it directly; bigEndian follows
// the II or MM mark.
struct Tiff {
    ByteView bytes;
    bool bigEndian = false;

    // The width-byte (2 or 4) value at at, -1 when it is not wholly inside.
    std::int64_t Read(std::int64_t at, int width) const {
        if (at < 0 || at + width > static_cast<std::int64_t>(bytes.size())) return -1;
        std::int64_t value = 0;
        for (int i = 0; i < width; ++i) {
            // Bytes 0F 01 read with width 2 give 0x010F little-endian and 0x0F01 big-endian.
            value |= std::int64_t{bytes[static_cast<std::size_t>(at + i)]} << (8 * (bigEndian ? width - 1 - i : i));
        }
        return value;
    }
};

// The field with tag in the IFD at ifd: where its 12 bytes begin; -1 when absent.
std::int64_t FindField(const Tiff& tiff, std::int64_t ifd, std::int64_t tag) {
    // A count of -1, for an IFD outside the bytes, makes the loop run zero times; each field is 12
    // bytes of tag, type, count and value or offset.
    const std::int64_t count = tiff.Read(ifd, 2);
    for (std::int64_t i = 0; i < std::min(count, kMaxFields); ++i) {
        const std::int64_t field = ifd + 2 + 12 * i;
        const std::int64_t found = tiff.Read(field, 2);
        // A field past the end means every later one is too.
        if (found < 0) return -1;
        if (found == tag) return field;
    }
    return -1;
}

// The text of an ASCII field, up to its first NUL, without trailing spaces; empty when it is not one.
std::string TextField(const Tiff& tiff, std::int64_t ifd, std::int64_t tag) {
    const std::int64_t field = FindField(tiff, ifd, tag);
    if (field < 0 || tiff.Read(field + 2, 2) != kAsciiType) return {};
    // Text of 4 bytes or fewer lies in the field's own value slot; longer text lies at the offset
    // stored there. A count of 6 for "Canon" plus NUL reads the offset at field+8. A length of -1
    // takes the slot path but is rejected by the check below.
    const std::int64_t length = std::min(tiff.Read(field + 4, 4), kMaxTextLength);
    const std::int64_t at = length <= 4 ? field + 8 : tiff.Read(field + 8, 4);
    if (length <= 0 || at < 0 || at + length > static_cast<std::int64_t>(tiff.bytes.size())) return {};
    std::string text;
    for (std::int64_t i = 0; i < length; ++i) {
        const auto c = static_cast<char>(tiff.bytes[static_cast<std::size_t>(at + i)]);
        if (c == '\0') break;
        text += c;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

// Reads "YYYY:MM:DD HH:MM:SS"; nothing for any other text, or a date that cannot be (cameras
// without a set clock write zeros).
std::optional<WallClockTime> DateOf(std::string_view text) {
    if (text.size() < 19) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const WallClockTime t{number(0, 4), number(5, 2), number(8, 2), number(11, 2), number(14, 2), number(17, 2)};
    const bool separated = text[4] == ':' && text[7] == ':' && text[10] == ' ' && text[13] == ':' && text[16] == ':';
    // A non-digit makes number return -1, which every lower bound rejects; a second of 60 is
    // admitted. "0000:00:00 00:00:00" fails on the year.
    if (!separated || t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 ||
        t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60) {
        return std::nullopt;
    }
    return t;
}

PhotoExif ReadTiff(const Tiff& tiff) {
    PhotoExif exif;
    // The IFD offset sits at 4 in the 8-byte TIFF header; anything below 8 would point into that
    // header.
    const std::int64_t first = tiff.Read(4, 4);
    if (first < 8) return exif;
    exif.camera = CameraName(TextField(tiff, first, kMakeTag), TextField(tiff, first, kModelTag));
    const std::int64_t pointer = FindField(tiff, first, kExifPointerTag);
    // The pointer must be a LONG, whose value, the sub-IFD's offset, fills the 4-byte slot at +8.
    if (pointer < 0 || tiff.Read(pointer + 2, 2) != kLongType) return exif;
    const std::int64_t sub = tiff.Read(pointer + 8, 4);
    if (sub < 8) return exif;
    exif.taken = DateOf(TextField(tiff, sub, kTakenTag));
    if (!exif.taken) exif.taken = DateOf(TextField(tiff, sub, kDigitizedTag));
    return exif;
}

bool HoldsAt(ByteView bytes, std::size_t at, std::string_view text) {
    if (at + text.size() > bytes.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (bytes[at + i] != static_cast<std::uint8_t>(text[i])) return false;
    }
    return true;
}

}  // namespace

std::string CameraName(std::string make, std::string model) {
    if (model.empty()) return make;
    // maker is make up to its first space, compared case-insensitively by setting bit 0x20 on both
    // sides. "NIKON CORPORATION" with "NIKON D750" gives "NIKON D750"; "Apple" with "iPhone 12"
    // gives "Apple iPhone 12".
    const std::string maker = make.substr(0, make.find(' '));
    const auto sameLetters = [](char a, char b) { return (a | 0x20) == (b | 0x20); };
    const bool named = !maker.empty() && model.size() >= maker.size() &&
                       std::equal(maker.begin(), maker.end(), model.begin(), sameLetters);
    return make.empty() || named ? model : make + " " + model;
}

PhotoExif ReadPhotoExif(ByteView bytes) {
    if (!HoldsAt(bytes, 0, "\xFF\xD8"sv)) return {};
    std::size_t at = 2;
    // at+4 keeps the marker and both length bytes inside.
    for (int segment = 0; segment < kMaxSegments && at + 4 <= bytes.size(); ++segment) {
        if (bytes[at] != 0xFF) return {};
        const int code = bytes[at + 1];
        if (code == 0xFF) {  // a fill byte before the marker
            ++at;
            continue;
        }
        if (code == 0xDA || code == 0xD9) return {};  // the headers are over
        // The length counts its own two bytes, so the next marker is at at+2+length. The 6-byte
        // "Exif\0\0" identifier follows at at+4, which puts the TIFF body at at+10 with length-8
        // bytes.
        const std::size_t length = static_cast<std::size_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        if (length < 2 || at + 2 + length > bytes.size()) return {};
        if (code == 0xE1 && HoldsAt(bytes, at + 4, "Exif\0\0"sv) && length >= 8) {
            const ByteView body = bytes.subspan(at + 10, length - 8);
            // An Exif segment without a byte-order mark is passed over and the walk goes on.
            if (HoldsAt(body, 0, "II*\0"sv)) return ReadTiff({body, false});
            if (HoldsAt(body, 0, "MM\0*"sv)) return ReadTiff({body, true});
        }
        at += 2 + length;
    }
    return {};
}

}  // namespace velkor

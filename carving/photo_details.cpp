/*
 * Builds the details line shown for a listed photo from its frame size and Exif, read from the
 * photo's bytes, plus its size on the drive. Facts are pushed in list order by KeepListedFacts and
 * cleared by ForgetListedFacts, so entry k finds its facts at index k. EntryDetails gives an empty
 * message when k has no facts or lies past the tree's count.
 */
#include "carving/photo_details.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "carving/scan_engine.h"
#include "device/raw_reader.h"
#include "platform/picture/jpeg_headers.h"
#include "platform/window/window_runtime.h"

namespace velkor {
namespace {

// Owned by the window's thread, as the list is.
std::vector<PhotoFacts> gListed;

}  // namespace

// Width and height keep their defaults when no frame size can be read.
PhotoFacts FactsOf(ByteView photo) {
    PhotoFacts facts;
    if (const std::optional<DeclaredSize> size = DeclaredFrameSize(photo)) {
        facts.width = size->width;
        facts.height = size->height;
    }
    facts.exif = ReadPhotoExif(photo);
    return facts;
}

// Units are decimal: 1,500,000 bytes gives "1.5 MB" and 999 bytes gives "999 B", while KB shows no
// decimal.
std::string FileSizeText(std::int64_t bytes) {
    char text[32];
    if (bytes >= 1000000000) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    } else if (bytes >= 1000000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(bytes));
    }
    return text;
}

std::string TakenText(const WallClockTime& taken) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", taken.year, taken.month, taken.day, taken.hour,
                  taken.minute);
    return text;
}

// Dimensions are shown only when both are positive; taken time, camera and the damage note follow
// in that order when present.
Message DetailsLine(const std::string& name, const PhotoFacts& facts, std::int64_t bytes, bool damaged) {
    Message line = facts.width > 0 && facts.height > 0
                       ? Words::tr("%1：%2 × %3，%4").Arg(name).Arg(facts.width).Arg(facts.height).Arg(FileSizeText(bytes))
                       : Words::tr("%1：%2").Arg(name, FileSizeText(bytes));
    if (facts.exif.taken) line = Words::tr("%1，%2").Arg(line, TakenText(*facts.exif.taken));
    if (!facts.exif.camera.empty()) line = Words::tr("%1，%2").Arg(line, facts.exif.camera);
    if (damaged) line = Words::tr("%1，可能不完整").Arg(line);
    return line;
}

void ForgetListedFacts() { gListed.clear(); }

void KeepListedFacts(PhotoFacts facts) { gListed.push_back(std::move(facts)); }

// Gives null for a negative or out-of-range entry, and the pointer stays valid only until gListed
// changes.
const PhotoFacts* ListedFactsOf(int entry) {
    return entry >= 0 && static_cast<std::size_t>(entry) < gListed.size() ? &gListed[static_cast<std::size_t>(entry)]
                                                                           : nullptr;
}

Message EntryDetails(const TreeBox& tree, const TextStore& resultIndex, int k) {
    const PhotoFacts* facts = ListedFactsOf(k);
    if (facts == nullptr || k >= tree.Count()) return {};
    // The size counts whole sectors of the entry's runs, so it is always a multiple of
    // kSectorSize.
    std::int64_t sectors = 0;
    for (const SectorRun& run : ListedRunsOf(resultIndex, k)) sectors += run.sectors;
    return DetailsLine(tree.Text(k), *facts, sectors * kSectorSize, tree.IsDamaged(k));
}

// With no details the description is left as it was, and a nonempty mark goes on its own line.
void DescribeEntry(TreeBox& tree, const TextStore& resultIndex, int k, const Message& mark) {
    const Message details = EntryDetails(tree, resultIndex, k);
    if (details.Empty()) return;
    tree.Describe(k, mark.Empty() ? details : details + Message("\n") + mark);
}

}  // namespace velkor

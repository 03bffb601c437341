#pragma once
// What the list tells of a listed photo before it is ticked, as a photo manager tells it:
// its pixel size, its file size, when it was taken and by which camera, and whether it is damaged.
#include <cstdint>
#include <string>

#include "carving/photo_exif.h"
#include "platform/bytes/bytes.h"
#include "platform/text/message.h"

namespace velkor {

class TextStore;
class TreeBox;

struct PhotoFacts {
    std::int64_t width = 0;  // 0 when no frame header says
    std::int64_t height = 0;
    PhotoExif exif;
};

// Reads the facts of the photo in bytes from its headers.
PhotoFacts FactsOf(ByteView photo);

// A file size as file browsers give it, in decimal units: "3.1 MB", "850 KB", "512 B".
std::string FileSizeText(std::int64_t bytes);

// "2024-05-03 14:22".
std::string TakenText(const WallClockTime& taken);

// "10000002.jpg：4000 × 3000，3.1 MB，2024-05-03 14:22，Canon EOS 80D", with "，可能不完整"
// behind it for a damaged photo; what is not known is left out.
Message DetailsLine(const std::string& name, const PhotoFacts& facts, std::int64_t bytes, bool damaged);

// The facts of the listed photos, by entry, kept for as long as the list.
void ForgetListedFacts();
void KeepListedFacts(PhotoFacts facts);
const PhotoFacts* ListedFactsOf(int entry);

// The details line of listed entry k at the length it is saved at; empty when the entry
// has no facts kept (it was not listed by a scan).
Message EntryDetails(const TreeBox& tree, const TextStore& resultIndex, int k);

// Gives entry k the tooltip of its details, with mark (why it may be damaged, how it was
// joined) on a line of its own when there is one.
void DescribeEntry(TreeBox& tree, const TextStore& resultIndex, int k, const Message& mark);

}  // namespace velkor

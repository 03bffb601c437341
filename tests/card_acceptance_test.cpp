// The whole tool on a realistic card: a small FAT32 camera card (made by
// bench/media/make_card.py) whose photographs were erased by formatting, scanned and
// saved through the real window by velkor-autoscan.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::ScratchDir;

// The byte offset of the first chunk boundary that the straddle check tests against: 51,200,000
// bytes is 100,000 sectors of 512 bytes.
constexpr std::int64_t kChunkBytes = 51200000;


// One row of the card's manifest. The offset and size are in bytes on the card, and sha256 is the
// hex digest of exactly those bytes. The coding is free text, which AnyCodingHas searches for
// words.
struct Photo {
    std::string name;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::string sha256;
    std::string coding;
};

// The manifest's photographs, in the order of their offsets on the card.
std::vector<Photo> ReadManifest(const std::string& path) {
    std::vector<Photo> photos;
    std::ifstream manifest(path);
    for (std::string line; std::getline(manifest, line);) {
        // Skips blank lines, lines starting with '#', and the header row that begins with "name"
        // and a tab.
        if (line.empty() || line[0] == '#' || line.rfind("name\t", 0) == 0) continue;
        std::istringstream fields(line);
        Photo photo;
        std::string offset, size;
        // The columns are tab-separated: name, offset, size, sha256, coding. The coding is read to
        // the end of the line, so it keeps any further tabs.
        std::getline(fields, photo.name, '\t');
        std::getline(fields, offset, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, photo.sha256, '\t');
        std::getline(fields, photo.coding);
        // std::stoll throws on a non-numeric field, so a malformed row ends the test with an
        // exception rather than a wrong offset.
        photo.offset = std::stoll(offset);
        photo.size = std::stoll(size);
        photos.push_back(photo);
    }
    // The saved entries are numbered in the order the scan meets them, so the test compares
    // against photos in card order.
    std::sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.offset < b.offset; });
    return photos;
}

// The sha256 of the first size bytes of a file, as sha256sum writes it.
std::string Sha256OfBeginning(const std::string& path, std::int64_t size) {
    // The saved file is padded to whole sectors, so only the photo's own size bytes are hashed.
    // sha256sum prints the digest, a space and the input name, and the next line keeps the text
    // before the first space.
    const testing::CommandResult run = testing::RunCommand("head -c " + std::to_string(size) + " '" + path + "' | sha256sum");
    return run.output.substr(0, run.output.find(' '));
}

// Matches by substring, so the word "thumb" is also satisfied by a photo coded "thumb+pad".
bool AnyCodingHas(const std::vector<Photo>& photos, const std::string& word) {
    return std::any_of(photos.begin(), photos.end(), [&](const Photo& p) { return p.coding.find(word) != std::string::npos; });
}

TEST(CardAcceptance, EveryPhotographOfAFormattedCardIsRecoveredWholeAndNothingElse) {
    ScratchDir program;
    // Each run gets its own program directory holding the deliverables it needs to run.
    for (const char* name : {"velkor-autoscan", "libvelkor.so", "picvet"}) testing::CopyDeliverable(name, program.Path());
    ScratchDir media;
    // The fixed --seed makes the card the same on every run, and --straddle asks for a photo
    // across the chunk boundary checked below.
    const testing::CommandResult made = testing::RunCommand("python3 '" VELKOR_SOURCE_DIR "/bench/media/make_card.py' '" + media.File("card.img") +
                                          "' --variant clean --card-mib 64 --photos 20 --clips 0 --small-frames --straddle"
                                          " --seed 3 --jobs 2 --makephotos '" + testing::BuildProgramDirectory() + "/velkor-makephotos'");
    ASSERT_EQ(made.status, 0) << made.output;
    const std::vector<Photo> photos = ReadManifest(media.File("card.manifest.tsv"));
    ASSERT_EQ(photos.size(), 20u) << made.output;
    // The card must hold the hard cases, or passing proves little.
    EXPECT_TRUE(std::any_of(photos.begin(), photos.end(), [](const Photo& p) {
        // A photo straddles when it starts before the boundary and ends after it. For example,
        // offset 51,199,000 with size 4,000 ends at 51,203,000.
        return p.offset < kChunkBytes && p.offset + p.size > kChunkBytes;
    })) << "no photograph straddles the first chunk boundary";
    for (const char* coding : {"progressive", "baseline", "420", "422", "444", "gray", "restart", "thumb+pad", "thumb"}) {
        EXPECT_TRUE(AnyCodingHas(photos, coding)) << "no photograph coded " << coding;
    }
    // mtools reads the file system at byte offset 4194304 of the image; an empty listing means the
    // photos can only be found by carving, not through directory entries.
    EXPECT_EQ(testing::RunCommand("MTOOLS_SKIP_CHECK=1 mdir -b -i '" + media.File("card.img") + "@@4194304' ::/").output, "")
        << "the file system still lists files";

    const testing::CommandResult run = testing::RunCommand("env QT_QPA_PLATFORM=offscreen '" + program.File("velkor-autoscan") + "' '" +
                                         media.File("card.img") + "' '" + media.File("out") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"found\": 20, \"saved\": 20,"), std::string::npos) << run.output;
    // Entries are numbered in the order the scan meets them, which is the order on the card.
    for (std::size_t k = 0; k < photos.size(); ++k) {
        const Photo& photo = photos[k];
        // Saved names start at 10000000 and add the photo's index in card order, so photos[3] must
        // be saved as 10000003.jpg.
        const std::string saved = media.File("out/" + std::to_string(10000000 + k) + ".jpg");
        ASSERT_TRUE(std::filesystem::is_regular_file(saved)) << photo.name;
        // The expected size is rounded up to a whole 512-byte sector. For example, 1,000 bytes
        // gives (1000 + 511) / 512 = 2 sectors, which is 1,024 bytes.
        EXPECT_EQ(ReadWholeFile(saved).size(), static_cast<std::size_t>((photo.size + 511) / 512 * 512))
            << photo.name << " is not cut at the sector that holds its end (" << photo.coding << ")";
        EXPECT_EQ(Sha256OfBeginning(saved, photo.size), photo.sha256) << photo.name << " (" << photo.coding << ")";
    }
}

// The JPEG layouts of the DFRWS 2006 carving challenge (bench/media/make_pieces.py): every
// photograph in pieces is joined and saved whole, and no other is joined.
TEST(CardAcceptance, EveryPhotographInPiecesOfTheDfrwsLayoutsIsJoinedWhole) {
    ScratchDir program;
    for (const char* name : {"velkor-autoscan", "libvelkor.so", "picvet"}) testing::CopyDeliverable(name, program.Path());
    ScratchDir media;
    const testing::CommandResult made = testing::RunCommand("python3 '" VELKOR_SOURCE_DIR "/bench/media/make_pieces.py' '" +
                                                            media.File("dfrws.img") + "' --medium dfrws --seed 5 --makephotos '" +
                                                            testing::BuildProgramDirectory() + "/velkor-makephotos'");
    ASSERT_EQ(made.status, 0) << made.output;
    // Unless the generator reports seven photographs in pieces, the joined count checked below
    // would prove nothing.
    ASSERT_NE(made.output.find("7 in pieces"), std::string::npos) << made.output;
    const testing::CommandResult run = testing::RunCommand("env QT_QPA_PLATFORM=offscreen '" + program.File("velkor-autoscan") + "' '" +
                                                           media.File("dfrws.img") + "' '" + media.File("out") + "'");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\"joined\": 7, \"damaged\": 0,"), std::string::npos) << run.output;
    // score.py compares what was saved in out against the manifest and the image, and prints its
    // verdict counts as JSON.
    const testing::CommandResult scored = testing::RunCommand("python3 '" VELKOR_SOURCE_DIR "/bench/media/score.py' '" +
                                                              media.File("dfrws.manifest.tsv") + "' '" + media.File("dfrws.img") +
                                                              "' '" + media.File("out") + "'");
    ASSERT_EQ(scored.status, 0) << scored.output;
    // Requires no false, partial or missed saves, and all seven photographs in pieces to be saved
    // in full.
    for (const char* expected : {"\"false\": 0,", "\"partial\": 0,", "\"missed\": 0,", "\"in_pieces\": 7, \"in_pieces_full\": 7"}) {
        EXPECT_NE(scored.output.find(expected), std::string::npos) << expected << " in " << scored.output;
    }
}

}  // namespace
}  // namespace velkor

// Photos in pieces: where the decoder says a photo's data stops being its own, and which
// continuation the joiner takes (or refuses) on cards laid out as cameras, file systems
// and the public carving layouts leave them.
#include "carving/fragment_join.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "carving/cluster_size.h"
#include "carving/coded_runs.h"
#include "carving/photo_judging.h"
#include "tests/support/test_support.h"

namespace velkor {
namespace {

using testing::JpegOptions;
using testing::MakeJpeg;

constexpr std::int64_t kSector = 512;

std::int64_t SectorsOf(std::size_t bytes) { return static_cast<std::int64_t>((bytes + kSector - 1) / kSector); }

ByteSet Slice(const ByteSet& bytes, std::int64_t from, std::int64_t to) {
    to = std::clamp<std::int64_t>(to, 0, static_cast<std::int64_t>(bytes.size()));
    from = std::min(from, to);
    return ByteSet(bytes.begin() + from, bytes.begin() + to);
}

ByteSet Text(std::size_t size) {
    const std::string line = "Minutes of the meeting: the budget was approved without changes.\n";
    ByteSet text;
    while (text.size() < size) text.insert(text.end(), line.begin(), line.end());
    text.resize(size);
    return text;
}

ByteSet Noise(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    ByteSet noise(size);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    return noise;
}

// A card image: pieces are put at sectors, and it is read as a drive is.
class Card {
public:
    explicit Card(std::int64_t sectors) : bytes_(static_cast<std::size_t>(sectors * kSector)) {}

    void Put(std::int64_t sector, const ByteSet& data) {
        std::copy(data.begin(), data.end(), bytes_.begin() + sector * kSector);
    }

    SectorReader Reader() const {
        return [this](std::int64_t sector, std::int64_t count) -> std::optional<ByteSet> {
            ++reads_;
            const std::int64_t end = std::min<std::int64_t>(sector + count, static_cast<std::int64_t>(bytes_.size()) / kSector);
            return Slice(bytes_, sector * kSector, end * kSector);
        };
    }

    // The coded-looking sectors no listed photo claims.
    std::vector<SectorRun> Orphans(const std::vector<SectorRun>& claimed) const {
        CodedRunMap map;
        map.Note(0, bytes_);
        return Uncovered(map.Runs(), claimed);
    }

    ByteSet Read(const std::vector<SectorRun>& pieces) const {
        ByteSet joined;
        for (const SectorRun& piece : pieces) {
            const ByteSet part = Slice(bytes_, piece.start * kSector, piece.End() * kSector);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        return joined;
    }

    int Reads() const { return reads_; }

private:
    ByteSet bytes_;
    mutable int reads_ = 0;
};

// A photo large enough to span many clusters, with clusters of 8 sectors.
constexpr std::int64_t kCluster = 8;

ByteSet Photo(std::uint32_t seed, const JpegOptions& options = {}) {
    JpegOptions chosen = options;
    chosen.seed = seed;
    // Large enough for the layouts' splits whatever this system's encoder makes of it.
    const ByteSet photo = MakeJpeg(800, 600, chosen);
    EXPECT_GT(photo.size(), std::size_t{64 * 512}) << "too small for the layouts";
    return photo;
}

// The photo's clusters from cluster first on, up to before cluster last (-1: its end).
ByteSet Clusters(const ByteSet& photo, std::int64_t first, std::int64_t last = -1) {
    const std::int64_t to = last < 0 ? static_cast<std::int64_t>(photo.size()) : last * kCluster * kSector;
    return Slice(photo, first * kCluster * kSector, to);
}


// Whether the pieces read back are the photo byte for byte, with at most a sector's slack behind it.
::testing::AssertionResult HoldsPhoto(const Card& card, const JoinOutcome& outcome, const ByteSet& photo) {
    if (outcome.pieces.empty()) return ::testing::AssertionFailure() << "not joined";
    const ByteSet joined = card.Read(outcome.pieces);
    if (joined.size() < photo.size() || joined.size() >= photo.size() + kSector) {
        return ::testing::AssertionFailure() << "joined " << joined.size() << " bytes of a " << photo.size() << "-byte photo";
    }
    if (!std::equal(photo.begin(), photo.end(), joined.begin())) return ::testing::AssertionFailure() << "other bytes";
    return ::testing::AssertionSuccess();
}

TEST(PhotoData, WholePhotosOfEveryCodingDecodeAndBreaksAreSeenWhereTheStructureShowsNone) {
    for (const JpegOptions& options : {JpegOptions{}, JpegOptions{.horizontalSampling = 1, .verticalSampling = 1},
                                       JpegOptions{.horizontalSampling = 2, .verticalSampling = 1},
                                       JpegOptions{.grayscale = true}, JpegOptions{.restartRows = 1}}) {
        if (!testing::CanEncode(options)) continue;
        const ByteSet photo = Photo(3, options);
        const PhotoJudgement whole = JudgePhotoData(photo);
        EXPECT_EQ(whole.data, PhotoData::kWhole);
        EXPECT_EQ(whole.stoppedAt, static_cast<std::int64_t>(photo.size()));
        // Text after the fourth cluster: no marker a structure walk would stop at.
        ByteSet broken = Clusters(photo, 0, 4);
        const ByteSet text = Text(photo.size());
        broken.insert(broken.end(), text.begin(), text.end());
        const PhotoJudgement cut = JudgePhotoData(broken);
        EXPECT_EQ(cut.data, PhotoData::kBroken);
        EXPECT_GE(cut.stoppedAt, 4 * kCluster * kSector - 64) << "the break shows near where it is";
        EXPECT_LE(cut.stoppedAt, 4 * kCluster * kSector + 16 * 1024);
        // A sector that begins with an end marker, and the photo's rest behind it.
        ByteSet early = Clusters(photo, 0, 4);
        ByteSet endSector(kSector, 0);
        endSector[0] = 0xFF;
        endSector[1] = 0xD9;
        early.insert(early.end(), endSector.begin(), endSector.end());
        EXPECT_EQ(JudgePhotoData(early).data, PhotoData::kBroken) << "an end marker before every MCU is a break";
    }
    if (testing::CanEncode({.progressive = true})) {
        EXPECT_EQ(JudgePhotoData(Photo(3, {.progressive = true})).data, PhotoData::kUnfollowed);
    }
    // A Huffman table whose counts make three codes of one bit is no table; it must not be
    // built past its lookup tables (the sanitizers of the suite's second run see that).
    ByteSet overfull = Photo(3);
    const std::int64_t table = FindBytes(overfull, ByteSet{0xFF, 0xC4});
    ASSERT_GE(table, 0);
    std::uint8_t* counts = &overfull[static_cast<std::size_t>(table) + 5];  // the first table's 16 counts
    const int moved = 3 - counts[0];
    std::uint8_t* donor = std::find_if(counts + 1, counts + 16, [&](std::uint8_t c) { return c >= moved; });
    ASSERT_NE(donor, counts + 16);
    *donor = static_cast<std::uint8_t>(*donor - moved);
    counts[0] = 3;
    EXPECT_EQ(JudgePhotoData(overfull).data, PhotoData::kUnfollowed);
}

// The sweep hands photos to workers and goes on; it waits only when the bytes held would
// pass the bound, and a judged photo must have given its room back.
TEST(PhotoData, JudgedBesideTheSweepInOrderWithinTheBoundAndBrokenOnesKeepTheirBytes) {
    const ByteSet whole = Photo(61);
    const ByteSet broken = Slice(whole, 0, static_cast<std::int64_t>(whole.size()) / 2);
    PhotoJudging judges(2, whole.size());
    std::vector<std::future<JudgedPhoto>> judged;
    std::vector<JudgedPhoto> settled;
    for (int i = 0; i < 6; ++i) {
        const ByteSet& photo = i % 2 == 0 ? whole : broken;
        if (!judges.HasRoomFor(photo.size())) {
            for (auto& future : judged) settled.push_back(future.get());
            judged.clear();
            EXPECT_TRUE(judges.HasRoomFor(photo.size())) << "a judged photo still holds its room";
        }
        judged.push_back(judges.Judge(photo));
    }
    for (auto& future : judged) settled.push_back(future.get());
    ASSERT_EQ(settled.size(), 6u);
    for (std::size_t i = 0; i < settled.size(); ++i) {
        EXPECT_EQ(settled[i].judgement.data, i % 2 == 0 ? PhotoData::kWhole : PhotoData::kBroken) << i;
        EXPECT_EQ(settled[i].brokenBytes, i % 2 == 0 ? ByteSet{} : broken) << i;
    }
}

TEST(ClusterSize, ComesFromTheFileSystemOrTheSpacingOfThePhotos) {
    ByteSet fat(2048, 0);
    fat[510] = 0x55;
    fat[511] = 0xAA;
    fat[11] = 0x00;
    fat[12] = 0x02;
    fat[13] = 64;
    std::copy_n("FAT32", 5, fat.begin() + 82);
    EXPECT_EQ(ClusterSectorsOfVolume(fat), 64);
    ByteSet ext(2048, 0);
    ext[1024 + 56] = 0x53;
    ext[1024 + 57] = 0xEF;
    ext[1024 + 24] = 2;  // 4096-byte blocks
    EXPECT_EQ(ClusterSectorsOfVolume(ext), 8);
    EXPECT_FALSE(ClusterSectorsOfVolume(ByteSet(2048, 0)));
    EXPECT_EQ(ClusterSectorsOfStarts({2056, 2120, 2184, 2312}), 64) << "from the spacings, wherever the data area begins";
    EXPECT_EQ(ClusterSectorsOfStarts({2056, 2064, 2184, 2312}), 8);
    EXPECT_EQ(ClusterSectorsOfStarts({0, 64}), 1) << "two photos tell too little";
}

// A layout: where each piece of the photo in pieces lies, and what else the card holds.
struct Layout {
    const char* name;
    std::int64_t cluster;
    bool clusterKnown;
    // Lays the card out; returns the photo in pieces' listed run and the runs other photos claim.
    std::function<void(Card&, const ByteSet& photo, SectorRun& listed, std::vector<SectorRun>& claimed,
                       std::vector<SectorRun>& pieces)>
        lay;
    JpegOptions options{};
};

class Joining : public ::testing::TestWithParam<Layout> {};

TEST_P(Joining, RecoversThePhotoByteForByte) {
    if (!testing::CanEncode(GetParam().options)) GTEST_SKIP() << "this system's encoder cannot write the coding";
    const ByteSet photo = Photo(11, GetParam().options);
    Card card(4000);
    SectorRun listed;
    std::vector<SectorRun> claimed;
    std::vector<SectorRun> pieces;
    GetParam().lay(card, photo, listed, claimed, pieces);
    claimed.push_back({listed.start, pieces[0].sectors});
    const JoinSetting setting{GetParam().cluster, GetParam().clusterKnown};
    const std::vector<SectorRun> orphans = card.Orphans(claimed);
    const JoinOutcome outcome = JoinPhoto(card.Reader(), setting, listed, orphans);
    EXPECT_EQ(outcome.data, PhotoData::kWhole);
    EXPECT_TRUE(HoldsPhoto(card, outcome, photo));
    ASSERT_EQ(outcome.pieces.size(), pieces.size());
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(outcome.pieces[i], pieces[i]) << "piece " << i;
    // Gone on from where its judging stood, the same join, without reading the first piece again.
    const PhotoJudgement judged = JudgePhotoData(card.Read({listed}));
    ASSERT_EQ(judged.data, PhotoData::kBroken);
    ASSERT_TRUE(judged.breakState);
    std::int64_t firstPieceRead = 0;
    const SectorReader counting = [&](std::int64_t sector, std::int64_t count) {
        firstPieceRead += std::max<std::int64_t>(0, std::min(sector + count, pieces[0].End()) - std::max(sector, pieces[0].start));
        return card.Reader()(sector, count);
    };
    const JoinOutcome resumed = JoinPhoto(counting, setting, listed, orphans, [] { return true; }, judged.breakState);
    EXPECT_EQ(resumed.pieces, outcome.pieces);
    EXPECT_EQ(firstPieceRead, 0);
}

void PutPieces(Card& card, const ByteSet& photo, const std::vector<std::pair<std::int64_t, std::int64_t>>& placed,
               std::vector<SectorRun>& pieces) {
    // placed: (first cluster of the photo, sector it goes to), in the photo's order.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const std::int64_t last = i + 1 < placed.size() ? placed[i + 1].first : -1;
        const ByteSet part = Clusters(photo, placed[i].first, last);
        card.Put(placed[i].second, part);
        pieces.push_back({placed[i].second, SectorsOf(part.size())});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Joining,
    ::testing::Values(
        Layout{"CameraInOrderOverOtherPhotos", kCluster, true,
               [](Card& card, const ByteSet& photo, SectorRun& listed, std::vector<SectorRun>& claimed,
                  std::vector<SectorRun>& pieces) {
                   // The camera filled a hole of 5 clusters, then went on after two photos kept in between.
                   const ByteSet b = Photo(21);
                   const ByteSet c = Photo(22);
                   card.Put(1000 + 5 * kCluster, b);
                   const std::int64_t cAt = 1000 + 5 * kCluster + (SectorsOf(b.size()) / kCluster + 1) * kCluster;
                   card.Put(cAt, c);
                   const std::int64_t rest = cAt + (SectorsOf(c.size()) / kCluster + 1) * kCluster;
                   PutPieces(card, photo, {{0, 1000}, {5, rest}}, pieces);
                   claimed = {{1000 + 5 * kCluster, SectorsOf(b.size())}, {cAt, SectorsOf(c.size())}};
                   listed = {1000, rest - 1000};
               }},
        Layout{"SecondPieceBeforeTheFirst", kCluster, true,
               [](Card& card, const ByteSet& photo, SectorRun& listed, std::vector<SectorRun>&,
                  std::vector<SectorRun>& pieces) {
                   card.Put(2000 + 3 * kCluster, Text(20 * kCluster * kSector));
                   PutPieces(card, photo, {{0, 2000}, {3, 200}}, pieces);
                   listed = {2000, 3 * kCluster};
               }},
        Layout{"OverOneSectorThatBeginsWithAnEndMarker", 1, false,
               [](Card& card, const ByteSet& photo, SectorRun& listed, std::vector<SectorRun>&,
                  std::vector<SectorRun>& pieces) {
                   const std::int64_t split = 37;  // sectors: not on any cluster boundary
                   card.Put(500, Slice(photo, 0, split * kSector));
                   ByteSet end(kSector, 0);
                   end[0] = 0xFF;
                   end[1] = 0xD9;
                   card.Put(500 + split, end);
                   const ByteSet rest = Slice(photo, split * kSector, static_cast<std::int64_t>(photo.size()));
                   card.Put(500 + split + 1, rest);
                   pieces = {{500, split}, {500 + split + 1, SectorsOf(rest.size())}};
                   listed = {500, split + 1};
               }},
        Layout{"SplitByRandomBytes", kCluster, false,
               [](Card& card, const ByteSet& photo, SectorRun& listed, std::vector<SectorRun>&,
                  std::vector<SectorRun>& pieces) {
                   card.Put(800 + 6 * kCluster, Noise(10 * kCluster * kSector, 5));
                   PutPieces(card, photo, {{0, 800}, {6, 800 + 16 * kCluster}}, pieces);
                   listed = {800, 16 * kCluster};
               }},
        Layout{"InThreePiecesWithRestartMarkers", kCluster, true,
               [](Card& card, const ByteSet& photo, SectorRun& listed, std::vector<SectorRun>&,
                  std::vector<SectorRun>& pieces) {
                   card.Put(3000 + 4 * kCluster, Noise(3 * kCluster * kSector, 9));
                   card.Put(96 + 3 * kCluster, Text(4 * kCluster * kSector));
                   PutPieces(card, photo, {{0, 3000}, {4, 96}, {7, 3000 + 7 * kCluster}}, pieces);
                   listed = {3000, 7 * kCluster};
               },
               {.restartRows = 1}}),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// DFRWS 2006's 3h: two photos intertwined, A1 B1 A2 B2, breaks at sectors.
TEST(Joining, IntertwinedPhotosAreBothJoined) {
    const ByteSet a = Photo(31);
    const ByteSet b = Photo(32);
    Card card(1000);
    const std::int64_t aSplit = 29, bSplit = 41;  // sectors
    const ByteSet a2 = Slice(a, aSplit * kSector, static_cast<std::int64_t>(a.size()));
    const ByteSet b2 = Slice(b, bSplit * kSector, static_cast<std::int64_t>(b.size()));
    const std::int64_t a1At = 10, b1At = a1At + aSplit, a2At = b1At + bSplit, b2At = a2At + SectorsOf(a2.size());
    card.Put(a1At, Slice(a, 0, aSplit * kSector));
    card.Put(b1At, Slice(b, 0, bSplit * kSector));
    card.Put(a2At, a2);
    card.Put(b2At, b2);
    const std::vector<SectorRun> claimed{{a1At, aSplit}, {b1At, bSplit}};
    std::vector<SectorRun> orphans = card.Orphans(claimed);
    const JoinOutcome joinedA = JoinPhoto(card.Reader(), {1, false}, {a1At, b2At - a1At}, orphans);
    EXPECT_TRUE(HoldsPhoto(card, joinedA, a));
    orphans = Uncovered(orphans, joinedA.pieces);
    const JoinOutcome joinedB = JoinPhoto(card.Reader(), {1, false}, {b1At, bSplit}, orphans);
    EXPECT_TRUE(HoldsPhoto(card, joinedB, b));
}

// A wrong join is worse than none: the photo then stays as listed, marked damaged.
TEST(Joining, RefusesWhatIsNotClearlyThePhotosOwn) {
    const ByteSet photo = Photo(41);
    const ByteSet first = Clusters(photo, 0, 4);
    const ByteSet rest = Clusters(photo, 4);
    const auto joinAt1000 = [&](Card& card, const std::vector<SectorRun>& claimed = {}) {
        card.Put(1000, first);
        std::vector<SectorRun> all = claimed;
        all.push_back({1000, 4 * kCluster});
        return JoinPhoto(card.Reader(), {kCluster, true}, {1000, 4 * kCluster}, card.Orphans(all));
    };
    {
        Card card(3000);
        card.Put(200, rest);
        card.Put(2000, rest);
        const JoinOutcome twice = joinAt1000(card);
        EXPECT_EQ(twice.data, PhotoData::kBroken);
        EXPECT_TRUE(twice.pieces.empty()) << "two continuations equally good";
    }
    {
        // The rest of another photo of the same camera: the same tables decode it without a fault.
        Card card(3000);
        const ByteSet other = Photo(42);
        card.Put(2000, Clusters(other, 4));
        card.Put(1000 + 4 * kCluster, Text(2 * kCluster * kSector));
        EXPECT_TRUE(joinAt1000(card).pieces.empty()) << "another photo's rest";
    }
    {
        Card card(3000);
        card.Put(1000 + 4 * kCluster, Noise(30 * kCluster * kSector, 3));
        EXPECT_TRUE(joinAt1000(card).pieces.empty()) << "no continuation at all";
    }
}

// The joining reads through a slow card: each sector should come from it once, however
// often the same candidate is tried, and a broken photo's own bytes not at all.
TEST(Joining, ReadsEachSectorOfTheCardOnceAndTheBytesAreTheCards) {
    Card card(400);
    card.Put(0, Noise(400 * kSector, 7));
    std::int64_t sectorsRead = 0;
    const SectorReader counting = [&](std::int64_t sector, std::int64_t count) {
        sectorsRead += count;
        return card.Reader()(sector, count);
    };
    KeptReads kept(counting, 340 * kSector);
    kept.Keep(300, card.Read({{300, 50}}));
    kept.Keep(350, card.Read({{350, 20}}));
    for (const std::int64_t window : {16, 256, 100, 16}) {
        EXPECT_EQ(kept.Read(10, window), card.Read({{10, window}}));
    }
    EXPECT_EQ(kept.Read(300, 40), card.Read({{300, 40}}));
    EXPECT_EQ(kept.Read(320, 45), card.Read({{320, 45}})) << "inside what is kept, across two keeps";
    EXPECT_EQ(kept.Read(20, 30), card.Read({{20, 30}})) << "inside a grown window";
    EXPECT_EQ(sectorsRead, 256) << "grown windows are read once, kept bytes not at all";
    // Past the card's end, and once more than the bound would be held: still the card's bytes.
    EXPECT_EQ(kept.Read(390, 30), card.Read({{390, 10}}));
    EXPECT_EQ(kept.Read(100, 150), card.Read({{100, 150}}));
    EXPECT_EQ(kept.Read(10, 300), card.Read({{10, 300}}));
    // A settled photo's sectors, let go, make room for what the photos after it read.
    kept.Forget({300, 30});
    const std::int64_t readBefore = sectorsRead;
    EXPECT_EQ(kept.Read(340, 20), card.Read({{340, 20}})) << "what is left of a keep cut in two";
    EXPECT_EQ(kept.Read(266, 34), card.Read({{266, 34}}));
    EXPECT_EQ(kept.Read(280, 10), card.Read({{280, 10}}));
    EXPECT_EQ(sectorsRead - readBefore, 34) << "the room let go was not used";
    EXPECT_EQ(kept.Read(300, 40), card.Read({{300, 40}})) << "the sectors let go come from the card again";
}

// On a card of one camera's photos, the rests of the others decode cleanly from any
// state: once the photo's own rest completes it, those whose seam is clearly rougher are
// neither read in whole nor followed, or the joining would cost the photos in pieces squared.
TEST(Joining, OnceAContinuationCompletesThePhotoRougherOnesAreNotReadInWhole) {
    const ByteSet photo = Photo(61);
    Card card(8000);
    card.Put(1000, Clusters(photo, 0, 4));
    card.Put(200, Clusters(photo, 4));
    std::int64_t decoySectors = 0;
    // Frames of another size: their rests cannot end where this photo's MCUs do, so no
    // two continuations complete it and the joining must take its own.
    for (std::uint32_t seed = 62; seed < 74; ++seed) {
        const ByteSet rest = Clusters(MakeJpeg(960, 720, {.seed = seed}), 4);
        card.Put(2000 + (seed - 62) * 400, rest);
        decoySectors += SectorsOf(rest.size());
    }
    std::int64_t sectorsRead = 0;
    const SectorReader counting = [&](std::int64_t sector, std::int64_t count) {
        sectorsRead += count;
        return card.Reader()(sector, count);
    };
    const JoinOutcome outcome = JoinPhoto(counting, {kCluster, true}, {1000, 4 * kCluster}, card.Orphans({{1000, 4 * kCluster}}));
    EXPECT_TRUE(HoldsPhoto(card, outcome, photo));
    EXPECT_LT(sectorsRead, decoySectors / 2) << "the other photos' rests were read in whole";
}

// Stop while candidates are followed on the other threads: the joining ends at once, the
// threads done with the bytes they were handed, and nothing is joined.
TEST(Joining, StopWhileCandidatesAreFollowedEndsTheJoiningWithNothingJoined) {
    const ByteSet photo = Photo(61);
    Card card(8000);
    card.Put(1000, Clusters(photo, 0, 4));
    card.Put(200, Clusters(photo, 4));
    for (std::uint32_t seed = 62; seed < 74; ++seed) card.Put(2000 + (seed - 62) * 400, Clusters(MakeJpeg(960, 720, {.seed = seed}), 4));
    bool following = false;
    const SectorReader noting = [&](std::int64_t sector, std::int64_t count) {
        following = following || (count > 16 && sector != 1000);
        return card.Reader()(sector, count);
    };
    int asked = 0;
    const auto begin = std::chrono::steady_clock::now();
    const JoinOutcome outcome = JoinPhoto(noting, {kCluster, true}, {1000, 4 * kCluster}, card.Orphans({{1000, 4 * kCluster}}),
                                          [&] { return !following || ++asked < 2; });
    EXPECT_TRUE(following) << "stopped before any candidate was followed";
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.pieces.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(Joining, AStoppedReaderEndsTheJoiningWithNothingJoined) {
    const ByteSet photo = Photo(51);
    Card card(3000);
    card.Put(1000, Clusters(photo, 0, 4));
    card.Put(200, Clusters(photo, 4));
    int reads = 0;
    const SectorReader stopsAfterTheFirstRead = [&](std::int64_t sector, std::int64_t count) -> std::optional<ByteSet> {
        if (reads++ > 0) return std::nullopt;
        return card.Reader()(sector, count);
    };
    const JoinOutcome outcome = JoinPhoto(stopsAfterTheFirstRead, {kCluster, true}, {1000, 4 * kCluster},
                                          card.Orphans({{1000, 4 * kCluster}}));
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(outcome.pieces.empty());
}

}  // namespace
}  // namespace velkor

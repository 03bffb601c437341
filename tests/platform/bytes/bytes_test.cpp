/*
 * Tests the byte search helpers: GrowableBuffer collects appended bytes and reports a one-based
 * position for a needle, FindBytes searches a fixed byte set from a zero-based offset and returns
 * a zero-based index, and both return -1 when there is no match. FindByteWhere offers each
 * position of one byte value to a callback until the callback accepts one. It returns that
 * position, or the data size when no position is accepted. The randomized test checks
 * FindByteWhere against a plain loop for every size from 0 to 70, so whole search blocks and
 * end-of-data tails are both exercised.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/bytes/byte_scan.h"
#include "platform/bytes/bytes.h"

namespace velkor {
namespace {

// Four-byte needle shared by the GrowableBuffer and FindBytes tests.
const ByteSet kEndMarker = {0xFF, 0xD9, 0x00, 0x00};

TEST(GrowableBuffer, FindReportsOneBasedPositionOfFirstOccurrence) {
    GrowableBuffer buffer;
    buffer.Append(BytesOf("ab"));
    buffer.Append(kEndMarker);
    buffer.Append(kEndMarker);
    // After "ab" the first marker starts at zero-based index 2, so the one-based result is 3, and
    // the second copy at index 6 is not reported.
    EXPECT_EQ(buffer.Find(kEndMarker), 3);
    EXPECT_EQ(buffer.Find(BytesOf("a")), 1);
}

TEST(GrowableBuffer, FindIsMinusOneWhenAbsentOrCleared) {
    GrowableBuffer buffer;
    EXPECT_EQ(buffer.Find(kEndMarker), -1);
    buffer.Append(ByteSet{0xFF, 0xD9, 0x00});
    EXPECT_EQ(buffer.Find(kEndMarker), -1) << "a marker cut short at the end is not a match";
    buffer.Append(ByteSet{0x00});
    // Three marker bytes were held before and the fourth arrives in this append, so the match at
    // index 0 reports as position 1.
    EXPECT_EQ(buffer.Find(kEndMarker), 1) << "a marker spanning two appends is found";
    buffer.Clear();
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.Find(kEndMarker), -1);
}

TEST(FindBytes, SearchesFromTheGivenOffsetAndRejectsBadOffsets) {
    const ByteSet data = {1, 0xFF, 0xD9, 0, 0, 0xFF, 0xD9, 0, 0};
    // Unlike GrowableBuffer::Find, FindBytes returns a zero-based index, so the marker at data[1]
    // gives 1.
    EXPECT_EQ(FindBytes(data, kEndMarker), 1);
    // Starting at 2 passes the marker at 1 and finds the one at 5, and from 6 on no whole marker
    // begins.
    EXPECT_EQ(FindBytes(data, kEndMarker, 2), 5);
    EXPECT_EQ(FindBytes(data, kEndMarker, 6), -1);
    // A negative offset, an offset past the end and an empty needle all give -1 rather than a
    // match.
    EXPECT_EQ(FindBytes(data, kEndMarker, -1), -1);
    EXPECT_EQ(FindBytes(data, kEndMarker, 100), -1);
    EXPECT_EQ(FindBytes(data, ByteSet{}), -1);
}

TEST(FindBytes, FindsNeedlesWhateverByteTheSearchSkipsTo) {
    const ByteSet data = {0x00, 0xFF, 0xFF, 0xD9, 0x00, 0x00, 0xD9, 0xFF, 0xD8, 0xFF};
    EXPECT_EQ(FindBytes(data, kEndMarker), 2) << "a leading FF that does not start the marker is passed over";
    EXPECT_EQ(FindBytes(data, kEndMarker, 3), -1) << "a match must start at or after from";
    EXPECT_EQ(FindBytes(data, ByteSet{0xFF, 0xD8, 0xFF}), 7) << "a match that ends the data counts";
    EXPECT_EQ(FindBytes(data, ByteSet{0xFF, 0xD8, 0xFF, 0x00}), -1) << "a match may not run past the end";
    // Index 0 is followed by FF, so the first 00 00 pair is at indices 4 and 5.
    EXPECT_EQ(FindBytes(data, ByteSet{0x00, 0x00}), 4) << "a needle of only 00 and FF bytes";
    // Data shorter than the needle never matches.
    EXPECT_EQ(FindBytes(ByteSet{0xD9}, ByteSet{0xFF, 0xD9}), -1);
}

// Every occurrence is offered in order, whether it falls in a whole block of the search or
// in the bytes that end the data, and the search stops at the first one the caller wants.
TEST(FindByteWhere, OffersEveryOccurrenceInOrderAndStopsWhereTheCallerSays) {
    // The fixed seed gives the same data on every run: about a third of the bytes are FF and the
    // rest are 0 to 3, so FF 01 pairs occur at some sizes.
    std::mt19937 random(7);
    for (int size = 0; size <= 70; ++size) {
        ByteSet data(static_cast<std::size_t>(size));
        for (auto& byte : data) byte = random() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(random() % 4);
        for (std::int64_t from = 0; from <= size; from += 5) {
            std::vector<std::int64_t> offered;
            // A callback that always refuses sees every FF position from `from` on, and the call
            // then returns the data size.
            const std::int64_t none = FindByteWhere(data, from, 0xFF, [&](std::int64_t at) {
                offered.push_back(at);
                return false;
            });
            std::vector<std::int64_t> expected;
            for (std::int64_t at = from; at < size; ++at) {
                if (data[static_cast<std::size_t>(at)] == 0xFF) expected.push_back(at);
            }
            EXPECT_EQ(none, size);
            ASSERT_EQ(offered, expected) << "size " << size << " from " << from;
            // Stopping at an FF followed by 01 finds the first such pair.
            std::int64_t pair = size;
            // The expected stopping point is the first FF whose next byte is 01, or size when
            // there is none.
            for (std::int64_t at : expected) {
                if (at + 1 < size && data[static_cast<std::size_t>(at + 1)] == 0x01) {
                    pair = at;
                    break;
                }
            }
            // data[at + 1] is read only after at + 1 < size holds, so the callback never reads
            // past the end.
            EXPECT_EQ(FindByteWhere(data, from, 0xFF,
                                    [&](std::int64_t at) { return at + 1 < size && data[at + 1] == 0x01; }),
                      pair);
        }
    }
}

}  // namespace
}  // namespace velkor

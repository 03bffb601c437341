#pragma once
// The decoding of listed photos beside the sweep: worker threads judge copies of the
// photos' bytes in the order they were handed in, so that the sweep, and the reading of
// the drive behind it, go on while they work.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "carving/fragment_join.h"

namespace velkor {

// A photo judged, with its bytes when its data breaks off: the joining starts from them.
struct JudgedPhoto {
    PhotoJudgement judgement;
    ByteSet brokenBytes;
};

class PhotoJudging {
public:
    // workers threads, holding copies of at most maxBytes of photos at once.
    PhotoJudging(int workers, std::size_t maxBytes);
    // Judges what was handed in, then ends the workers.
    ~PhotoJudging();
    PhotoJudging(const PhotoJudging&) = delete;
    PhotoJudging& operator=(const PhotoJudging&) = delete;

    // Whether a photo of bytes may be handed in now; one larger than the bound fits
    // when nothing else is held.
    bool HasRoomFor(std::size_t bytes) const;
    std::future<JudgedPhoto> Judge(ByteSet photo);

private:
    void Work();

    const std::size_t maxBytes_;
    mutable std::mutex guard_;
    std::condition_variable waiting_;
    std::deque<std::pair<ByteSet, std::promise<JudgedPhoto>>> queue_;
    std::size_t held_ = 0;  // bytes queued or being judged
    bool ending_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace velkor

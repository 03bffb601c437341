/*
 * Runs a fixed set of threads that take photos off a shared queue in hand-in order, decode them
 * with JudgePhotoData and fulfil each caller's future. One mutex guards the queue, the held byte
 * count and the ending flag. The condition variable wakes a worker for each new photo and all of
 * them on destruction.
 */
#include "carving/photo_judging.h"

namespace velkor {

PhotoJudging::PhotoJudging(int workers, std::size_t maxBytes) : maxBytes_(maxBytes) {
    // workers_ is the last member, so the queue, mutex and counters exist before any thread runs
    // Work.
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

PhotoJudging::~PhotoJudging() {
    {
        const std::lock_guard lock(guard_);
        ending_ = true;
    }
    waiting_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool PhotoJudging::HasRoomFor(std::size_t bytes) const {
    const std::lock_guard lock(guard_);
    return held_ == 0 || held_ + bytes <= maxBytes_;
}

std::future<JudgedPhoto> PhotoJudging::Judge(ByteSet photo) {
    std::promise<JudgedPhoto> promise;
    std::future<JudgedPhoto> judged = promise.get_future();
    {
        const std::lock_guard lock(guard_);
        held_ += photo.size();
        queue_.emplace_back(std::move(photo), std::move(promise));
    }
    waiting_.notify_one();
    return judged;
}

void PhotoJudging::Work() {
    for (;;) {
        std::unique_lock lock(guard_);
        waiting_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        // Ending stops a worker only once the queue is empty, so photos handed in before
        // destruction are still judged.
        if (queue_.empty()) return;
        auto [photo, promise] = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        JudgedPhoto judged{JudgePhotoData(photo), {}};
        lock.lock();
        // The bytes are given back before the judgement shows, so that a settled photo
        // always leaves room for the next.
        held_ -= photo.size();
        lock.unlock();
        // Bytes are passed on only for broken photos; others are freed here.
        if (judged.judgement.data == PhotoData::kBroken) judged.brokenBytes = std::move(photo);
        promise.set_value(std::move(judged));
    }
}

}  // namespace velkor

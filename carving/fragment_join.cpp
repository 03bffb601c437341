#include "carving/fragment_join.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>

#include "carving/entropy_decoder.h"

namespace velkor {
namespace {

constexpr std::int64_t kSector = 512;
// The first look at a candidate: wrong data nearly always shows within it.
constexpr std::int64_t kFirstWindowSectors = 16;
constexpr std::int64_t kWindowGrowth = 16;
// A piece longer than this is not followed: no camera writes such a photo.
constexpr std::int64_t kMaxPieceSectors = std::int64_t{1} << 18;
// How far before the fault the break may lie: the decoder sees foreign data some way in.
constexpr std::int64_t kBreakSearchBytes = 16 * 1024;
constexpr std::size_t kMaxBreaksTried = 32;
constexpr std::size_t kMaxCandidateRuns = 1024;
// Breaks followed through a whole candidate, nearest the fault first.
constexpr std::size_t kMaxBreaksFollowed = 4;
// How long the window's events wait while the other thread decodes candidates.
constexpr std::chrono::milliseconds kWaitSlice{10};
// How many MCUs the decoding of a candidate from one break may end apart from the decoding
// from another: the data between the break and the seam decode into a few MCUs more or less
// before the codes fall back into step with the candidate's own.
constexpr std::int64_t kMcusOutOfStep = 64;
// The cutoff of seams worth following before any continuation completes the photo.
constexpr double kNoCutoff = std::numeric_limits<double>::max();
// How far a continuation that runs into other data must decode cleanly to be taken.
constexpr std::int64_t kFarIntoRun = 64 * 1024;

// Foreign data decoded from the photo's state shifts the whole row of blocks below the
// seam, far more than the picture changes from row to row. A horizon may lie at the seam
// too; the photo then stays unjoined rather than risk a wrong join.
bool SeamFits(const DecodeResult& trial, double rowStep) {
    if (trial.seamStep < 0 || rowStep < 0) return true;
    return trial.seamStep <= 3 * rowStep + 8;
}

// Whether a trial's seam, over its first sectors, leaves it worth following: a true
// continuation may meet an edge of the picture at its seam, data coded with the same
// tables from a wrong state jumps by far more.
bool SeamMayFit(const DecodeResult& trial, double rowStep) {
    if (trial.seamStep < 0 || rowStep < 0) return true;
    return trial.seamStep <= 6 * rowStep + 24;
}

// Pieces that lie one right behind the other are one: a run of coded-looking sectors can
// break where the photo itself does not.
std::vector<SectorRun> Merged(const std::vector<SectorRun>& pieces) {
    std::vector<SectorRun> merged;
    for (const SectorRun& piece : pieces) {
        if (!merged.empty() && merged.back().End() == piece.start) {
            merged.back().sectors += piece.sectors;
        } else {
            merged.push_back(piece);
        }
    }
    return merged;
}

// A cluster boundary of the piece being decoded, with the state at the last MCU begun before it.
struct Boundary {
    std::int64_t at = 0;  // picture offset
    DecodePoint point;
};

// Notes the decoder's state at every boundary of step bytes after first, keeping the last
// keep of them: passed to the decoder as its call at each MCU, then finished with its result.
class BoundaryNotes {
public:
    BoundaryNotes(std::deque<Boundary>& into, std::int64_t first, std::int64_t step, std::size_t keep, const DecodePoint& start)
        : into_(into), next_(first + step), step_(step), keep_(keep), previous_(start) {
        into_.clear();
    }
    void operator()(const DecodePoint& at) {
        for (; at.taken > next_; next_ += step_) Add({next_, previous_});
        previous_ = at;
    }
    void Finish(const DecodeResult& result) {
        for (; next_ <= result.stoppedAt; next_ += step_) {
            if (result.last.taken <= next_) Add({next_, result.last});
        }
    }
    // Whether boundaries before the first kept were let go.
    bool Dropped() const { return dropped_; }

private:
    void Add(const Boundary& boundary) {
        into_.push_back(boundary);
        if (into_.size() > keep_) {
            into_.pop_front();
            dropped_ = true;
        }
    }

    std::deque<Boundary>& into_;
    std::int64_t next_;
    std::int64_t step_;
    std::size_t keep_;
    DecodePoint previous_;
    bool dropped_ = false;
};

// The boundaries kept for the joining as a cluster grid of step bytes would lay them from
// picture offset 0: the last keep of those on the grid.
std::deque<Boundary> OnGrid(const std::deque<Boundary>& everySector, std::int64_t step, std::size_t keep) {
    std::deque<Boundary> onGrid;
    for (const Boundary& boundary : everySector) {
        if (boundary.at % step != 0) continue;
        onGrid.push_back(boundary);
        if (onGrid.size() > keep) onGrid.pop_front();
    }
    return onGrid;
}

// A continuation tried: from the state at break, the drive's sectors from start on.
struct Trial {
    const Boundary* from = nullptr;
    std::int64_t start = 0;
    std::int64_t run = 0;        // sectors of its orphan run from start on
    std::int64_t available = 0;  // sectors it may take: to its run's end, and one cluster more for the end marker
    std::int64_t window = 0;     // sectors given to the decoder so far
    DecodeResult result;

    bool Complete() const { return result.end == DecodeEnd::kComplete; }
    // Decoded cleanly through everything it was given.
    bool Clean() const { return result.end == DecodeEnd::kOutOfData; }
    bool Exhausted() const { return window >= available; }
    // Decoded cleanly through all of its orphan run: the piece goes on to the run's end at least.
    // An end marker right behind the run closes another picture, whose rest the run was.
    bool CoversRun() const {
        if (Complete()) return true;
        if (result.endedEarly && Reach() < (run + 1) * kSector) return false;
        return (Clean() || Exhausted()) && Reach() >= run * kSector;
    }
    std::int64_t Reach() const {
        return Complete() ? std::numeric_limits<std::int64_t>::max() : result.stoppedAt - from->at;
    }
};

}  // namespace

// Every sector boundary of the last kResumeSectors before the fault is kept, so that any
// cluster grid up to half of that finds its breaks there.
struct BreakState {
    explicit BreakState(BaselineDecoder held) : decoder(std::move(held)) {}

    BaselineDecoder decoder;  // held without its DC values
    BaselineDecoder::KeptDc dc;
    std::deque<Boundary> boundaries;
    bool dropped = false;  // boundaries before the first kept were let go
    DecodeResult result;  // the judging's, up to the fault
    ByteSet tail;  // the photo's bytes from the state of the first boundary kept on
    std::int64_t tailAt = 0;
};

namespace {

constexpr std::size_t kResumeSectors = 2 * 64 * 1024 / kSector;

class Joiner {
public:
    // A candidate's trials still worth following, nearest the fault first, and its seam.
    struct Candidate {
        std::vector<Trial*>* survivors;
        double roughness;
    };

    Joiner(const SectorReader& read, const GoingOn& goOn, SectorRun listed, const std::vector<SectorRun>& orphans,
           std::int64_t grid, const BreakState* breakState)
        : read_(read), goOn_(goOn), listed_(listed), orphans_(orphans), grid_(grid), breakState_(breakState) {}

    JoinOutcome Run();

private:
    // Decodes the current piece from point over pieces, noting its boundaries.
    DecodeResult DecodeNoting(const DecodePoint& point, const std::vector<PieceBytes>& pieces);
    bool Resume(DecodeResult& result);
    std::vector<const Boundary*> BreaksBefore(std::int64_t fault) const;
    std::vector<Trial> Candidates(const std::vector<const Boundary*>& breaks) const;
    bool TryAll(std::vector<Trial>& trials);
    bool FollowSmoothestFirst(const std::vector<Candidate>& ordered);
    void FollowCandidate(const Candidate& candidate, ByteView whole, std::atomic<double>& cutoff,
                         const std::atomic<bool>& going) const;
    bool DecodeFirstWindows(std::vector<Trial>& trials);
    // Decodes trial over the first window sectors of tail, its candidate's bytes.
    void DecodeOver(Trial& trial, ByteView tail) const;
    std::optional<ByteView> Bytes(std::int64_t start, std::int64_t sectors);
    const Trial* Choose(const std::vector<Trial>& trials) const;
    bool Taken(std::int64_t sector, const Boundary& from) const;

    const SectorReader& read_;
    const GoingOn& goOn_;
    SectorRun listed_;
    const std::vector<SectorRun>& orphans_;
    std::int64_t grid_;  // cluster size in sectors
    const BreakState* breakState_;
    std::optional<BaselineDecoder> decoder_;
    double rowStep_ = -1;
    std::vector<SectorRun> pieces_;  // settled pieces, then the current one
    std::int64_t currentAt_ = 0;     // picture offset of the current piece
    // The current piece's bytes, after the end of the piece before from the MCU it was
    // left in on; current_[0] lies at picture offset currentBase_.
    ByteSet current_;
    std::int64_t currentBase_ = 0;
    std::deque<Boundary> boundaries_;
    std::map<std::int64_t, ByteSet> reads_;  // candidate bytes read, by first sector
};

DecodeResult Joiner::DecodeNoting(const DecodePoint& point, const std::vector<PieceBytes>& pieces) {
    BoundaryNotes notes(boundaries_, currentAt_, grid_ * kSector, kMaxBreaksTried + 2, point);
    const DecodeResult result = decoder_->Run(point, pieces, notes);
    notes.Finish(result);
    return result;
}

// Takes up the first piece where its judging left it, when that holds every break the
// grid may have; false when the piece must be read and decoded again.
bool Joiner::Resume(DecodeResult& result) {
    if (breakState_ == nullptr) return false;
    const BreakState& state = *breakState_;
    const std::int64_t span = std::max(kBreakSearchBytes, grid_ * kSector);
    if (state.dropped && (state.boundaries.empty() || state.boundaries.front().at > state.result.stoppedAt - span)) return false;
    decoder_ = state.decoder.WithDc(state.dc);
    current_ = state.tail;
    currentBase_ = state.tailAt;
    boundaries_ = OnGrid(state.boundaries, grid_ * kSector, kMaxBreaksTried + 2);
    result = state.result;
    return true;
}

std::vector<const Boundary*> Joiner::BreaksBefore(std::int64_t fault) const {
    std::vector<const Boundary*> breaks;
    for (auto it = boundaries_.rbegin(); it != boundaries_.rend() && breaks.size() < kMaxBreaksTried; ++it) {
        if (it->at > fault) continue;
        if (fault - it->at > std::max(kBreakSearchBytes, grid_ * kSector) || it->at <= decoder_->DataOffset()) break;
        breaks.push_back(&*it);
    }
    return breaks;
}

// Whether sector belongs to the photo already, with the current piece ending at the break from.
bool Joiner::Taken(std::int64_t sector, const Boundary& from) const {
    const SectorRun& current = pieces_.back();
    if (sector >= current.start && sector < current.start + (from.at - currentAt_) / kSector) return true;
    return std::any_of(pieces_.begin(), pieces_.end() - 1,
                       [&](const SectorRun& piece) { return sector >= piece.start && sector < piece.End(); });
}

std::vector<Trial> Joiner::Candidates(const std::vector<const Boundary*>& breaks) const {
    std::vector<Trial> trials;
    if (breaks.empty()) return trials;
    // File systems put a file's next piece near its last one (a camera into the next hole,
    // ext4 and NTFS within the same group), so the runs nearest the break are tried; on a
    // large drive trying all would cost time and memory in proportion to its photos squared.
    const std::int64_t breakSector = pieces_.back().start + (breaks.front()->at - currentAt_) / kSector;
    std::vector<const SectorRun*> nearest;
    for (const SectorRun& run : orphans_) nearest.push_back(&run);
    const auto distance = [breakSector](const SectorRun* run) {
        return run->start > breakSector ? run->start - breakSector : breakSector - run->start;
    };
    if (nearest.size() > kMaxCandidateRuns) {
        std::nth_element(nearest.begin(), nearest.begin() + kMaxCandidateRuns, nearest.end(),
                         [&](const SectorRun* a, const SectorRun* b) { return distance(a) < distance(b); });
        nearest.resize(kMaxCandidateRuns);
    }
    for (const SectorRun* candidate : nearest) {
        const SectorRun& run = *candidate;
        // Clusters lie on the photo's own grid; an orphan run may begin in the slack of the cluster before.
        const std::int64_t offset = ((run.start - listed_.start) % grid_ + grid_) % grid_;
        const std::int64_t start = offset == 0 ? run.start : run.start + grid_ - offset;
        if (start >= run.End()) continue;
        const std::int64_t available = std::min(run.End() - start + grid_, kMaxPieceSectors);
        for (const Boundary* from : breaks) {
            if (Taken(start, *from)) continue;
            trials.push_back({from, start, std::min(run.End() - start, available), available,
                              std::min(kFirstWindowSectors, available), {}});
        }
    }
    return trials;
}

std::optional<ByteView> Joiner::Bytes(std::int64_t start, std::int64_t sectors) {
    ByteSet& held = reads_[start];
    if (static_cast<std::int64_t>(held.size()) < sectors * kSector) {
        std::optional<ByteSet> bytes = read_(start, sectors);
        if (!bytes) return std::nullopt;
        held = std::move(*bytes);
    }
    return ByteView(held).first(std::min(held.size(), static_cast<std::size_t>(sectors * kSector)));
}

void Joiner::DecodeOver(Trial& trial, ByteView tail) const {
    const DecodePoint& point = trial.from->point;
    const auto head = static_cast<std::size_t>(point.taken - currentBase_);
    const auto headEnd = static_cast<std::size_t>(trial.from->at - currentBase_);
    const std::vector<PieceBytes> pieces{{ByteView(current_).subspan(head, headEnd - head), point.taken},
                                         {tail.first(std::min(tail.size(), static_cast<std::size_t>(trial.window * kSector))),
                                          trial.from->at}};
    trial.result = decoder_->Try(point, pieces);
}

// Reads the first window of every candidate here, on the window's thread, then decodes
// the trials on two threads: a card of many photos in pieces has many candidates, each
// tried from every break.
bool Joiner::DecodeFirstWindows(std::vector<Trial>& trials) {
    // Trials from one start share its window; views are taken once every read is done, as
    // a read may replace what is held for its start.
    std::set<std::int64_t> read;
    for (const Trial& trial : trials) {
        if (!read.insert(trial.start).second) continue;
        if (!goOn_() || !Bytes(trial.start, trial.window)) return false;
    }
    std::vector<ByteView> windows;
    for (const Trial& trial : trials) windows.push_back(reads_.at(trial.start));
    std::atomic<bool> going = true;
    const auto decode = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to && going; ++i) DecodeOver(trials[i], windows[i]);
    };
    const std::size_t half = trials.size() / 2;
    std::future<void> other = std::async(std::launch::async, decode, half, trials.size());
    decode(0, half);
    while (other.wait_for(kWaitSlice) != std::future_status::ready) {
        if (!goOn_()) going = false;
    }
    return going && goOn_();
}

// How rough a trial's seam is over the rows it has decoded; no seam counts as smooth.
double Roughness(const Trial& trial) { return std::max(trial.result.seamStep, 0.0); }

// Decodes every trial on the first sectors of its candidate, then, candidate by candidate,
// gives the ones still clean all of it, one break at a time from the one nearest the
// fault: once one break completes the photo or runs through the whole run, the other
// breaks of that candidate cannot do better, and are not followed (desynchronised data
// can decode cleanly for a long while, so following every break would cost many times
// the candidate's own decoding). Candidates are followed smoothest seam first, on two
// threads (the joining runs after the sweep, when the second core has nothing else to do).
// Once one completes the photo, candidates whose seam is clearly rougher cannot be as good,
// and are neither read in whole nor followed: on a card of photos from one camera, whose
// pieces all decode cleanly from any state, following every one would cost time in
// proportion to the photos in pieces squared.
bool Joiner::TryAll(std::vector<Trial>& trials) {
    if (!DecodeFirstWindows(trials)) return false;
    std::map<std::int64_t, std::vector<Trial*>> byStart;
    for (Trial& trial : trials) {
        if (trial.Clean() && !trial.Exhausted() && SeamMayFit(trial.result, rowStep_)) byStart[trial.start].push_back(&trial);
    }
    std::vector<Candidate> ordered;
    for (auto& [start, survivors] : byStart) {
        std::stable_sort(survivors.begin(), survivors.end(),
                         [](const Trial* a, const Trial* b) { return a->from->at > b->from->at; });
        if (survivors.size() > kMaxBreaksFollowed) survivors.resize(kMaxBreaksFollowed);
        double roughness = std::numeric_limits<double>::max();
        for (const Trial* trial : survivors) roughness = std::min(roughness, Roughness(*trial));
        ordered.push_back({&survivors, roughness});
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Candidate& a, const Candidate& b) { return a.roughness < b.roughness; });
    return FollowSmoothestFirst(ordered);
}

// Two threads that follow what they are handed, in order, each as soon as it is free.
class Followers {
public:
    // Follows a candidate over its bytes while the flag given stays true.
    using Follow = std::function<void(const Joiner::Candidate&, ByteView, const std::atomic<bool>&)>;

    explicit Followers(Follow follow) : follow_(std::move(follow)) {
        for (std::future<void>& worker : workers_) worker = std::async(std::launch::async, [this] { Work(); });
    }
    // The threads end before anything they read goes.
    ~Followers() { End(false, [] { return true; }); }
    Followers(const Followers&) = delete;
    Followers& operator=(const Followers&) = delete;

    // Waits until a thread is free or about to be; false when goOn says stop meanwhile.
    bool AwaitRoom(const GoingOn& goOn) {
        std::unique_lock lock(guard_);
        while (handed_.size() + static_cast<std::size_t>(busy_) >= workers_.size()) {
            changed_.wait_for(lock, kWaitSlice);
            lock.unlock();
            const bool on = goOn();
            lock.lock();
            if (!on) return false;
        }
        return true;
    }

    void Hand(const Joiner::Candidate& candidate, ByteView whole) {
        {
            const std::lock_guard lock(guard_);
            handed_.emplace_back(&candidate, whole);
        }
        changed_.notify_all();
    }

    // Lets the threads finish what they were handed (or, when not finished, stop), asking
    // goOn meanwhile; true when they followed everything handed.
    bool End(bool finished, const GoingOn& goOn) {
        {
            const std::lock_guard lock(guard_);
            noMore_ = true;
            if (!finished) going_ = false;
        }
        changed_.notify_all();
        for (std::future<void>& worker : workers_) {
            while (worker.valid() && worker.wait_for(kWaitSlice) != std::future_status::ready) {
                if (!goOn()) going_ = false;
            }
            if (worker.valid()) worker.get();
        }
        return going_;
    }

private:
    void Work() {
        std::unique_lock lock(guard_);
        for (;;) {
            changed_.wait(lock, [this] { return !handed_.empty() || noMore_ || !going_; });
            if (handed_.empty() || !going_) return;
            const auto [candidate, whole] = handed_.front();
            handed_.pop_front();
            ++busy_;
            lock.unlock();
            follow_(*candidate, whole, going_);
            lock.lock();
            --busy_;
            changed_.notify_all();
        }
    }

    Follow follow_;
    std::mutex guard_;
    std::condition_variable changed_;
    std::deque<std::pair<const Joiner::Candidate*, ByteView>> handed_;
    int busy_ = 0;
    bool noMore_ = false;
    std::atomic<bool> going_ = true;
    std::array<std::future<void>, 2> workers_;
};

// Follows a candidate's trials over its whole bytes, nearest the fault first, until one
// runs through it; a completing one lowers cutoff to what can still compete with it.
void Joiner::FollowCandidate(const Candidate& candidate, ByteView whole, std::atomic<double>& cutoff,
                             const std::atomic<bool>& going) const {
    for (Trial* trial : *candidate.survivors) {
        if (!going) return;
        trial->window = trial->available;
        DecodeOver(*trial, whole);
        if (trial->Complete()) {
            double now = cutoff;
            const double mine = 2 * candidate.roughness + std::max(rowStep_, 0.0) + 4;
            while (mine < now && !cutoff.compare_exchange_weak(now, mine)) {
            }
        }
        if (trial->CoversRun()) return;
        // Once a continuation completes the photo, only another complete one counts. Breaks
        // are followed latest first, and an earlier one starts from fewer of the photo's
        // MCUs: where this one met the candidate's end marker well short of them, no
        // earlier one can complete the photo there.
        if (cutoff < kNoCutoff && trial->result.endedEarly && decoder_->TotalMcus() - trial->result.last.mcu > kMcusOutOfStep) {
            return;
        }
    }
}

// Follows candidates in order on two threads while this one reads the next one's bytes
// (the drive is read on the window's thread), each as soon as a thread is free.
bool Joiner::FollowSmoothestFirst(const std::vector<Candidate>& ordered) {
    std::atomic<double> cutoff = kNoCutoff;
    Followers followers([&](const Candidate& candidate, ByteView whole, const std::atomic<bool>& going) {
        FollowCandidate(candidate, whole, cutoff, going);
    });
    for (const Candidate& candidate : ordered) {
        if (!followers.AwaitRoom(goOn_)) return followers.End(false, goOn_);
        if (candidate.roughness > cutoff) break;
        const Trial& first = *candidate.survivors->front();
        const std::optional<ByteView> whole = goOn_() ? Bytes(first.start, first.available) : std::nullopt;
        if (!whole) return followers.End(false, goOn_);
        followers.Hand(candidate, *whole);
    }
    return followers.End(true, goOn_) && goOn_();
}

// The one trial to join, or none. A continuation that completes the photo, with every
// MCU its frame declares and then the end marker, is its own when no other one does.
// Others compete only when their seam is as smooth as the picture: foreign data coded
// with the same tables (another photo of the same camera) can decode far without a
// fault, but not from this photo's state without a step at the seam. Of them, one is
// taken when it runs cleanly through all its orphan run or far into it, well beyond
// every other. A piece that is not the photo's own could still slip through there, but
// a photo is joined only once it decodes to its end.
const Trial* Joiner::Choose(const std::vector<Trial>& trials) const {
    std::map<std::int64_t, const Trial*> bestByStart;
    for (const Trial& trial : trials) {
        if (!trial.Complete() && !SeamFits(trial.result, rowStep_)) continue;
        const Trial*& best = bestByStart[trial.start];
        if (best == nullptr || trial.Reach() > best->Reach()) best = &trial;
    }
    std::vector<const Trial*> ranked;
    for (const auto& entry : bestByStart) ranked.push_back(entry.second);
    std::sort(ranked.begin(), ranked.end(), [](const Trial* a, const Trial* b) { return a->Reach() > b->Reach(); });
    if (ranked.empty()) return nullptr;
    const Trial* best = ranked[0];
    const Trial* second = ranked.size() > 1 ? ranked[1] : nullptr;
    if (best->Complete()) return second != nullptr && second->Complete() ? nullptr : best;
    if (!best->CoversRun() && best->Reach() < kFarIntoRun) return nullptr;
    if (second != nullptr && (second->CoversRun() || second->Reach() * 4 > best->Reach())) return nullptr;
    return best;
}

JoinOutcome Joiner::Run() {
    JoinOutcome outcome;
    pieces_ = {listed_};
    DecodeResult result;
    if (!Resume(result)) {
        std::optional<ByteSet> first = read_(listed_.start, listed_.sectors);
        if (!first) return {PhotoData::kUnfollowed, {}, true};
        decoder_ = BaselineDecoder::For(*first);
        if (!decoder_) return outcome;
        current_ = std::move(*first);
        result = DecodeNoting(decoder_->Start(), {{current_, 0}});
    }
    rowStep_ = result.rowStep;
    if (result.end == DecodeEnd::kComplete) return {PhotoData::kWhole, {}, false};
    outcome.data = PhotoData::kBroken;
    while (static_cast<int>(pieces_.size()) < kMaxPieces) {
        reads_.clear();
        std::vector<Trial> trials = Candidates(BreaksBefore(result.stoppedAt));
        if (!TryAll(trials)) return {PhotoData::kBroken, {}, true};
        const Trial* chosen = Choose(trials);
        if (chosen == nullptr) return outcome;
        // The current piece ends at the break; the chosen candidate becomes the current piece.
        const Boundary from = *chosen->from;
        pieces_.back().sectors = (from.at - currentAt_) / kSector;
        if (chosen->Complete()) {
            // Its trial already decoded every MCU left and the end marker from the break on.
            pieces_.push_back({chosen->start, (chosen->result.stoppedAt - from.at + kSector - 1) / kSector});
            return {PhotoData::kWhole, Merged(pieces_), false};
        }
        const std::optional<ByteView> next = Bytes(chosen->start, chosen->available);
        if (!next) return {PhotoData::kBroken, {}, true};
        current_.erase(current_.begin(), current_.begin() + static_cast<std::ptrdiff_t>(from.point.taken - currentBase_));
        current_.resize(static_cast<std::size_t>(from.at - from.point.taken));
        current_.insert(current_.end(), next->begin(), next->end());
        currentBase_ = from.point.taken;
        currentAt_ = from.at;
        pieces_.push_back({chosen->start, chosen->available});
        result = DecodeNoting(from.point, {{current_, currentBase_}});
        if (result.end == DecodeEnd::kComplete) {
            pieces_.back().sectors = (result.stoppedAt - currentAt_ + kSector - 1) / kSector;
            return {PhotoData::kWhole, Merged(pieces_), false};
        }
    }
    return outcome;
}

}  // namespace

KeptReads::KeptReads(SectorReader read, std::int64_t maxBytes) : read_(std::move(read)), maxBytes_(maxBytes) {}

std::map<std::int64_t, ByteSet>::iterator KeptReads::Holding(std::int64_t sector) {
    auto it = kept_.upper_bound(sector);
    if (it == kept_.begin()) return kept_.end();
    --it;
    return sector * kSector < it->first * kSector + static_cast<std::int64_t>(it->second.size()) ? it : kept_.end();
}

void KeptReads::Keep(std::int64_t sector, ByteView bytes) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size == 0 || keptBytes_ + size > maxBytes_ || Holding(sector) != kept_.end()) return;
    keptBytes_ += size;
    auto before = kept_.upper_bound(sector);
    if (before != kept_.begin()) {
        --before;
        ByteSet& held = before->second;
        if (held.size() % kSector == 0 && before->first + static_cast<std::int64_t>(held.size()) / kSector == sector) {
            held.insert(held.end(), bytes.begin(), bytes.end());
            return;
        }
    }
    kept_.emplace(sector, ByteSet(bytes.begin(), bytes.end()));
}

void KeptReads::Forget(SectorRun run) {
    auto it = kept_.upper_bound(run.start);
    if (it != kept_.begin()) --it;
    while (it != kept_.end() && it->first < run.End()) {
        const std::int64_t first = it->first;
        ByteSet& held = it->second;
        const std::int64_t heldEnd = first + static_cast<std::int64_t>(held.size()) / kSector;
        if (heldEnd <= run.start || held.size() % kSector != 0) {
            ++it;
            continue;
        }
        const auto headBytes = static_cast<std::size_t>(std::max<std::int64_t>(run.start - first, 0) * kSector);
        const auto tailFrom = static_cast<std::size_t>(std::min(run.End() - first, heldEnd - first) * kSector);
        keptBytes_ -= static_cast<std::int64_t>(tailFrom - headBytes);
        if (tailFrom < held.size()) kept_.emplace(run.End(), ByteSet(held.begin() + static_cast<std::ptrdiff_t>(tailFrom), held.end()));
        if (headBytes > 0) {
            held.resize(headBytes);
            held.shrink_to_fit();
            ++it;
        } else {
            it = kept_.erase(it);
        }
    }
}

std::optional<ByteSet> KeptReads::Read(std::int64_t sector, std::int64_t count) {
    auto it = Holding(sector);
    if (it == kept_.end()) it = kept_.emplace(sector, ByteSet{}).first;
    ByteSet& held = it->second;
    const auto skip = static_cast<std::size_t>((sector - it->first) * kSector);
    const auto wanted = skip + static_cast<std::size_t>(count * kSector);
    // Only whole sectors go on from where they end: a short read ended at the drive's end.
    if (held.size() < wanted && held.size() % kSector == 0) {
        const auto have = static_cast<std::int64_t>(held.size()) / kSector;
        std::optional<ByteSet> more = read_(it->first + have, static_cast<std::int64_t>(wanted) / kSector - have);
        if (!more) return std::nullopt;
        if (keptBytes_ + static_cast<std::int64_t>(more->size()) > maxBytes_) {
            // Full: this read is handed on whole; what is held, much of it the orphans kept
            // from the sweep, stays for the photos after this one.
            ByteSet whole(held.begin() + static_cast<std::ptrdiff_t>(std::min(skip, held.size())), held.end());
            whole.insert(whole.end(), more->begin(), more->end());
            if (held.empty()) kept_.erase(it);
            return whole;
        }
        keptBytes_ += static_cast<std::int64_t>(more->size());
        held.insert(held.end(), more->begin(), more->end());
    }
    const std::size_t from = std::min(skip, held.size());
    return ByteSet(held.begin() + static_cast<std::ptrdiff_t>(from),
                   held.begin() + static_cast<std::ptrdiff_t>(std::min(held.size(), wanted)));
}

std::int64_t HeldBytes(const BreakState& state) {
    return static_cast<std::int64_t>(state.tail.size() + state.dc.values.size() * sizeof(std::int16_t) +
                                     state.boundaries.size() * sizeof(Boundary));
}

PhotoJudgement JudgePhotoData(ByteView photo) {
    std::optional<BaselineDecoder> decoder = BaselineDecoder::For(photo);
    if (!decoder) return {};
    auto state = std::make_shared<BreakState>(decoder->WithoutDc());
    BoundaryNotes notes(state->boundaries, 0, kSector, kResumeSectors, decoder->Start());
    const DecodeResult result = decoder->Run(decoder->Start(), {{photo, 0}}, notes);
    if (result.end == DecodeEnd::kComplete) return {PhotoData::kWhole, result.stoppedAt, nullptr};
    notes.Finish(result);
    if (state->boundaries.empty()) return {PhotoData::kBroken, result.stoppedAt, nullptr};
    const DecodePoint& first = state->boundaries.front().point;
    state->dc = decoder->DcBetween(first, result.last);
    state->dropped = notes.Dropped();
    state->result = result;
    state->tailAt = first.taken;
    const std::int64_t tailEnd = std::min<std::int64_t>(static_cast<std::int64_t>(photo.size()), result.stoppedAt + 2 * kSector);
    if (tailEnd > first.taken) state->tail.assign(photo.begin() + first.taken, photo.begin() + tailEnd);
    return {PhotoData::kBroken, result.stoppedAt, std::move(state)};
}

JoinOutcome JoinPhoto(const SectorReader& read, const JoinSetting& setting, SectorRun listed,
                      const std::vector<SectorRun>& orphans, const GoingOn& goOn,
                      const std::shared_ptr<const BreakState>& breakState) {
    JoinOutcome outcome =
        Joiner(read, goOn, listed, orphans, std::max<std::int64_t>(setting.clusterSectors, 1), breakState.get()).Run();
    // A guessed cluster size may be too coarse for breaks that fall at any sector.
    if (outcome.data == PhotoData::kBroken && outcome.pieces.empty() && !outcome.stopped && !setting.clusterKnown &&
        setting.clusterSectors > 1) {
        outcome = Joiner(read, goOn, listed, orphans, 1, breakState.get()).Run();
    }
    return outcome;
}

}  // namespace velkor

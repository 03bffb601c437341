#pragma once
// The one line velkor-autoscan keeps up to date on a terminal while it scans: a scan of a
// large card runs for minutes, and the JSON line only comes at the end.
#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

namespace velkor::host {

// "42.3%, 35.2 MB/s, 3:07 left, 12 photos found", with "--" for what is not known yet.
std::string ProgressText(double percent, std::optional<double> megabytesPerSecond, std::optional<double> secondsLeft,
                         int found);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Writes to terminal, or nowhere when it is nullptr.
    explicit ProgressLine(std::FILE* terminal) : terminal_(terminal) {}

    // True when there is a line and it is due to be rewritten: a terminal redrawn at every tick flickers.
    bool Due(Clock::time_point now = Clock::now()) const;

    // Rewrites the line from how far the scan is (percent of the drive) and how many bytes
    // this process has read since the scan started.
    void Show(double percent, long long bytesRead, int found, Clock::time_point now = Clock::now());

    // Ends the line, so that whatever is written next starts on a line of its own.
    void End();

private:
    struct Sample {
        Clock::time_point at;
        double percent;
        long long bytesRead;
    };
    std::FILE* terminal_;
    std::deque<Sample> samples_;  // of the last few seconds, for the rates
    std::optional<Clock::time_point> shownAt_;
    std::size_t shownWidth_ = 0;
};

// The percentage shown by the window's label ("42.17%"): 0 before the scan has shown one,
// 100 once the label tells anything else, which it does only after the sweep reached the end.
double PercentOfLabel(const std::string& label);

}  // namespace velkor::host

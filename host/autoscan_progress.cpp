/*
 * Turns scan progress into one terminal line that is rewritten in place. Show stores a sample of
 * time, percent and bytes read, derives the MB/s and time left from the oldest sample still in the
 * five-second window, and redraws after a carriage return. Due limits how often callers redraw,
 * and End closes the line with a newline. PercentOfLabel reads a percentage back from a label's
 * text.
 */
#include "host/autoscan_progress.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkor::host {
namespace {

// Rates over the last seconds follow a card that slows down; shorter ones jitter.
constexpr auto kRateWindow = std::chrono::seconds(5);
constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

// With a point whatever the locale: the window's own percentages have one.
std::string OneDecimal(double value) {
    char text[32];
    // The string is built from the returned end pointer because to_chars writes no terminating
    // null.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

std::string ClockText(double seconds) {
    // Rounds to whole seconds first, so 59.6 s shows as 1:00 rather than 0:60.
    const long long total = std::llround(seconds);
    char text[32];
    // From an hour on, hours lead: 3725 s gives 1:02:05.
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

std::string ProgressText(double percent, std::optional<double> megabytesPerSecond, std::optional<double> secondsLeft,
                         int found) {
    return OneDecimal(percent) + "%, " + (megabytesPerSecond ? OneDecimal(*megabytesPerSecond) : "--") +
           " MB/s, " + (secondsLeft ? ClockText(*secondsLeft) : "--:--") + " left, " + std::to_string(found) +
           (found == 1 ? " photo found" : " photos found");
}

bool ProgressLine::Due(Clock::time_point now) const {
    // With no earlier Show the line is due at once; after that, only once 250 ms have passed since
    // the last Show.
    return terminal_ != nullptr && (!shownAt_ || now - *shownAt_ >= kRedrawInterval);
}

void ProgressLine::Show(double percent, long long bytesRead, int found, Clock::time_point now) {
    samples_.push_back({now, percent, bytesRead});
    while (samples_.size() > 2 && now - samples_[1].at >= kRateWindow) samples_.pop_front();
    shownAt_ = now;
    if (terminal_ == nullptr) return;
    std::optional<double> megabytesPerSecond;
    std::optional<double> secondsLeft;
    const Sample& first = samples_.front();
    const double seconds = std::chrono::duration<double>(now - first.at).count();
    // Rates wait for a second of history; until then both stay empty and show as "--".
    if (seconds >= 1.0) {
        // Megabytes of 10^6 bytes: 35,200,000 bytes over 1 s gives 35.2.
        megabytesPerSecond = static_cast<double>(bytesRead - first.bytesRead) / seconds / 1e6;
        const double percentPerSecond = (percent - first.percent) / seconds;
        // Assumes the window's rate holds: at 40% gaining 2% a second, 60 / 2 gives 30 s left.
        // There is no estimate while the percent has not grown.
        if (percentPerSecond > 0) secondsLeft = std::max(0.0, 100.0 - percent) / percentPerSecond;
    }
    const std::string text = ProgressText(percent, megabytesPerSecond, secondsLeft, found);
    // Blanks cover what is left of a longer line before it.
    const std::string blanks(shownWidth_ > text.size() ? shownWidth_ - text.size() : 0, ' ');
    // The carriage return without a newline is what lets each Show overwrite the last.
    std::fprintf(terminal_, "\r%s%s", text.c_str(), blanks.c_str());
    std::fflush(terminal_);
    shownWidth_ = text.size();
}

void ProgressLine::End() {
    // Nothing was drawn, so no newline is owed; zeroing the width makes a second End do nothing.
    if (terminal_ == nullptr || shownWidth_ == 0) return;
    std::fputc('\n', terminal_);
    std::fflush(terminal_);
    shownWidth_ = 0;
}

double PercentOfLabel(const std::string& label) {
    if (label.empty()) return 0;
    // A label not ending in % gives 100; otherwise the number before the % is parsed, and percent
    // stays 0 when none is there.
    if (label.back() != '%') return 100;
    double percent = 0;
    std::from_chars(label.data(), label.data() + label.size() - 1, percent);
    return percent;
}

}  // namespace velkor::host

/*
 * Turns scan, join and save counts into a progress bar's value and its label's text, and keeps a
 * rate meter whose recent samples give a speed and a time left for the status bar. A shown
 * percentage is rounded to hundredths for the label, while the bar takes its whole part.
 * RateMeter::Note is fed the growing count; PerSecond and TimeLeft read only the samples it kept,
 * and ScanRateText and SaveRateText put them into words through TimeLeftText.
 */
#include "carving/progress_display.h"

#include <algorithm>
#include <cmath>

#include "platform/window/window_runtime.h"

namespace velkor {
namespace {

double RoundToHundredths(double value) { return std::round(value * 100.0) / 100.0; }

// The bar drops the fraction, so 33.9 shows a bar at 33 beside the label "33.9%".
void ShowPercentage(ProgressBar& bar, Label& label, double percentage) {
    bar.SetValue(static_cast<int>(percentage));
    label.SetText(Message(PercentText(percentage)));
}

}  // namespace

// Two decimals, then trailing zeros and a bare point are cut: 25.0 gives "25.00", then "25%";
// 33.333 gives "33.33%".
std::string PercentText(double percentage) {
    std::string text = FixedText(RoundToHundredths(percentage), 2);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text + "%";
}

void ShowScanProgress(ProgressBar& bar, Label& label, std::int64_t scanPosition, std::int64_t deviceSectors) {
    // A drive of unknown size has no progress to show; the timer keeps running.
    if (deviceSectors <= 0) {
        ShowPercentage(bar, label, 0.0);
        return;
    }
    // The position as a share of the drive: 250 of 1000 sectors gives 25.
    const double percentage = static_cast<double>(scanPosition) / (static_cast<double>(deviceSectors) / 100.0);
    // A position past the drive's end, as a stop or the last chunk's step leaves it, shows "完成"
    // and a full bar; exactly 100 still shows "100%".
    if (RoundToHundredths(percentage) > 100.0 + 0.0000001) {
        label.SetText(Words::tr("完成"));
        bar.SetValue(100);
        return;
    }
    ShowPercentage(bar, label, percentage);
}

void ShowJoinProgress(ProgressBar& bar, Label& label, std::int64_t i, std::int64_t n) {
    // n is at least 1 for the division; the label counts from 1, so i 2 of n 8 shows 25 and "拼接
    // 3/8".
    bar.SetValue(static_cast<int>(i * 100 / std::max<std::int64_t>(n, 1)));
    label.SetText(Words::tr("拼接 %1/%2").Arg(i + 1).Arg(n));
}

void ShowSaveProgress(ProgressBar& bar, Label& label, std::int64_t i, std::int64_t n) {
    ShowPercentage(bar, label, static_cast<double>(i) / (static_cast<double>(n) / 100.0));
}

// With a ten-second window, samples at 0, 5, 11 and a new one at 16 drop the 0, since 16 − 5 ≥ 10;
// the 5 stays, as 16 − 11 < 10, so the rate spans 11 seconds.
void RateMeter::Note(std::int64_t done, Clock::time_point at) {
    if (!samples_.empty() && done < samples_.back().done) samples_.clear();  // counting began again
    samples_.push_back({at, done});
    // The oldest sample kept lies just beyond the window, so the rate spans all of it.
    while (samples_.size() > 2 && at - samples_[1].at >= kRateWindow) samples_.pop_front();
}

std::optional<double> RateMeter::PerSecond() const {
    if (samples_.size() < 2) return std::nullopt;
    const Sample& first = samples_.front();
    const Sample& last = samples_.back();
    const double seconds = std::chrono::duration<double>(last.at - first.at).count();
    // A stalled count gives no rate rather than zero, so no time left is shown either.
    if (seconds < 1.0 || last.done <= first.done) return std::nullopt;
    return static_cast<double>(last.done - first.done) / seconds;
}

std::optional<std::chrono::seconds> RateMeter::TimeLeft(std::int64_t remaining) const {
    const std::optional<double> rate = PerSecond();
    if (!rate) return std::nullopt;
    // A negative remainder counts as none; the result rounds up, so 1000 left at 300 per second
    // gives 4 seconds.
    return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(static_cast<double>(std::max<std::int64_t>(remaining, 0)) / *rate)));
}

Message TimeLeftText(std::chrono::seconds left) {
    // 3725 seconds gives 1 hour 2 minutes, with its seconds dropped; 187 gives "3 分 07 秒".
    const std::int64_t total = left.count();
    const std::int64_t hours = total / 3600;
    const std::int64_t minutes = total % 3600 / 60;
    const std::int64_t seconds = total % 60;
    if (hours > 0) return Words::tr("约 %1 小时 %2 分").Arg(hours).Arg(minutes);
    if (minutes > 0) return Words::tr("约 %1 分 %2 秒").Arg(minutes).Padded(seconds, 2, '0');
    return Words::tr("约 %1 秒").Arg(seconds);
}

Message ScanRateText(const RateMeter& sectors, std::int64_t sectorsLeft) {
    const std::optional<double> rate = sectors.PerSecond();
    if (!rate) return Words::tr("正在估算读取速度");
    // The rate counts 512-byte sectors, shown in decimal megabytes.
    const double megabytes = *rate * 512.0 / 1e6;
    // TimeLeft has a value here, since it rests on the same PerSecond.
    return Words::tr("读取 %1 MB/s，还需%2").Fixed(megabytes, 1).Arg(TimeLeftText(*sectors.TimeLeft(sectorsLeft)));
}

Message SaveRateText(const RateMeter& bytes, std::int64_t bytesLeft, std::int64_t saved, std::int64_t total,
                     std::int64_t failed) {
    const Message files = failed == 0 ? Words::tr("已保存 %1 / %2 张").Arg(saved).Arg(total)
                                      : Words::tr("已保存 %1 / %2 张，%3 张未能保存").Arg(saved).Arg(total).Arg(failed);
    // With no bytes left, only the count of photos is shown.
    const std::optional<std::chrono::seconds> left = bytesLeft > 0 ? bytes.TimeLeft(bytesLeft) : std::nullopt;
    return left ? Words::tr("%1，还需%2").Arg(files, TimeLeftText(*left)) : files;
}

}  // namespace velkor

/*
 * Implements the parts of the window runtime that need no toolkit. It picks the window's language
 * from the user's locale preferences, and keeps the drive box's listing compared against the last
 * volume list. It keeps the tree box's counts of marks, indexes a text store by line, words why a
 * preview failed, and throttles the event pump. Each backend supplies the virtual calls these rely
 * on, such as ShowVolumes, SelectedLetter and PumpNow.
 */
#include "platform/window/window_runtime.h"

#include "platform/files/files.h"

#include <algorithm>

namespace velkor {
namespace {

// Long loops hand the window its events at least this often: often enough that Stop
// and closing answer at once, and no more often, since each round repaints the
// growing result tree (at 5 ms that took a fifth of a scan of a photo-dense card).
constexpr auto kPumpInterval = std::chrono::milliseconds(20);
// Pump reads the clock only on every 64th call, counted in calls_.
constexpr std::uint32_t kStepsPerClockRead = 64;

}  // namespace

// The first preference that decides wins, and unrecognised ones are skipped: {"fr_FR", "en_US"}
// gives "en".
std::string ChooseLanguage(const std::vector<std::string>& preferences) {
    for (const std::string& preference : preferences) {
        if (preference.rfind("en", 0) == 0) return "en";
        if (preference.rfind("zh", 0) == 0 || preference == "C" || preference.rfind("C.", 0) == 0 ||
            preference == "POSIX") {
            return "zh_CN";
        }
    }
    return "zh_CN";
}

std::vector<std::string> UserLanguagePreferences() {
    std::vector<std::string> preferences;
    const std::string languages = EnvironmentVariable("LANGUAGE");
    for (std::size_t from = 0; from < languages.size();) {
        // find gives npos for the last piece, so min ends that piece at the string's end and moves
        // from past the end. Empty pieces are skipped: "en::zh" yields "en" and "zh".
        const std::size_t colon = std::min(languages.find(':', from), languages.size());
        if (colon > from) preferences.push_back(languages.substr(from, colon - from));
        from = colon + 1;
    }
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = EnvironmentVariable(variable);
        if (!value.empty()) preferences.push_back(value);
    }
    return preferences;
}

void DriveBox::Refresh() { Fill(ListVolumes()); }

bool DriveBox::RefreshIfChanged() {
    std::vector<VolumeInfo> volumes = ListVolumes();
    // An unchanged drive list leaves the box and its selection untouched.
    if (volumes == listed_) return false;
    Fill(std::move(volumes));
    return true;
}

std::optional<VolumeInfo> DriveBox::SelectedVolume() const {
    const std::string letter = SelectedLetter();
    for (const VolumeInfo& volume : listed_) {
        if (volume.letter == letter) return volume;
    }
    return std::nullopt;
}

void DriveBox::ListFirstImage() {
    Refresh();
    if (const std::optional<std::string> letter = LetterOfFirstImage()) SelectLetter(*letter);
}

void DriveBox::Fill(std::vector<VolumeInfo> volumes) {
    // The selection is read before listed_ is replaced, so ShowVolumes can select the same letter
    // again.
    ShowVolumes(volumes, SelectedLetter());
    listed_ = std::move(volumes);
}

void TreeBox::NoteMark(EntryMark before, EntryMark after) {
    // Each comparison is 0 or 1: going from damaged to joined moves damaged_ by -1 and joined_ by
    // +1, and an unchanged mark moves neither.
    damaged_ += (after == EntryMark::kDamaged) - (before == EntryMark::kDamaged);
    joined_ += (after == EntryMark::kJoined) - (before == EntryMark::kJoined);
}

void TextStore::Clear() {
    text_.clear();
    lineStarts_.assign(1, 0);
}

void TextStore::Append(std::string_view text) {
    const std::size_t base = text_.size();
    text_.append(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each newline starts a line at the byte after it: appending "a\r\nb" at base 0 gives
        // starts {0, 3}.
        if (text[i] == '\n') lineStarts_.push_back(base + i + 1);
    }
}

std::string TextStore::Line(std::int64_t n) const {
    if (n < 0 || static_cast<std::uint64_t>(n) >= lineStarts_.size()) return {};
    const std::size_t begin = lineStarts_[static_cast<std::size_t>(n)];
    // A line ends at its '\n', one before the next start; the last line ends at the text's end.
    std::size_t end = static_cast<std::uint64_t>(n) + 1 < lineStarts_.size()
                          ? lineStarts_[static_cast<std::size_t>(n) + 1] - 1
                          : text_.size();
    if (end > begin && text_[end - 1] == '\r') --end;
    return text_.substr(begin, end - begin);
}

void TextStore::ReplaceLine(std::int64_t n, std::string_view text) {
    if (n < 0 || static_cast<std::uint64_t>(n) >= lineStarts_.size()) return;
    const std::size_t begin = lineStarts_[static_cast<std::size_t>(n)];
    // Measured without the line end, so the CR LF survives the replace.
    const std::size_t length = Line(n).size();
    text_.replace(begin, length, text);
    // Later lines move by the change in length: replacing "a" with "abc" moves start 3 to 5.
    const auto shift = static_cast<std::ptrdiff_t>(text.size()) - static_cast<std::ptrdiff_t>(length);
    for (std::size_t i = static_cast<std::size_t>(n) + 1; i < lineStarts_.size(); ++i) {
        lineStarts_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(lineStarts_[i]) + shift);
    }
}

Message WhyNoPreview(PreviewOutcome outcome) {
    switch (outcome) {
        case PreviewOutcome::kTooLarge:
            return Words::tr("图片太大");
        case PreviewOutcome::kTooManyScans:
            return Words::tr("扫描次数过多");
        case PreviewOutcome::kTimedOut:
            return Words::tr("解码超时");
        case PreviewOutcome::kNotDecodable:
        // Both fall through to the general message below.
        case PreviewOutcome::kDecoded:
            break;
    }
    return Words::tr("不是可以解码的 JPEG");
}

void EventPump::Pump() {
    // Reading the clock on every step would cost more than the steps themselves.
    if (++calls_ % kStepsPerClockRead != 0) return;
    const auto now = std::chrono::steady_clock::now();
    // last_ changes only in PumpNow, so the interval runs from the last real pump.
    if (now - last_ < kPumpInterval) return;
    PumpNow();
}

}  // namespace velkor

/*
 * Implements Message's marker filling. Arg and its helpers each return a copy with one more value
 * appended; Utf8 substitutes them only when the text is read. Utf8 ranks the distinct marker
 * numbers present in the text, so the n-th value fills every occurrence of the n-th lowest number.
 */
#include "platform/text/message.h"

#include <algorithm>
#include <charconv>

namespace velkor {
namespace {

// Returns the marker number at text[at] ("%1" to "%99") and its length; 0 when none is there.
std::pair<int, std::size_t> MarkerAt(const std::string& text, std::size_t at) {
    // A marker is '%' followed by a digit from 1 to 9, plus at most one more digit. So "%12" is
    // marker 12 with length 3, and "%123" is marker 12 followed by '3'. "%0" or a final '%' is no
    // marker.
    if (text[at] != '%' || at + 1 >= text.size() || text[at + 1] < '1' || text[at + 1] > '9') return {0, 0};
    int number = text[at + 1] - '0';
    if (at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9') return {number * 10 + (text[at + 2] - '0'), 3};
    return {number, 2};
}

}  // namespace

Message Message::Arg(const std::string& value) const {
    Message filled = *this;
    filled.values_.push_back(value);
    return filled;
}

Message Message::Padded(std::int64_t value, int width, char fill) const {
    std::string digits = std::to_string(value);
    // For example, 7 with width 3 and fill '0' becomes "007"; a number already wider than width is
    // left whole.
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), fill);
    return Arg(digits);
}

Message Message::Fixed(double value, int decimals) const { return Arg(FixedText(value, decimals)); }

std::string Message::Utf8() const {
    if (values_.empty()) return text_;
    std::vector<int> numbers;
    for (std::size_t at = 0; at < text_.size(); ++at) {
        if (const auto [number, length] = MarkerAt(text_, at); number != 0) numbers.push_back(number);
    }
    // For "%2 of %5, %2" the numbers are {2, 5}. The first value then fills both %2 and the second
    // fills %5.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::string out;
    for (std::size_t at = 0; at < text_.size();) {
        const auto [number, length] = MarkerAt(text_, at);
        const auto rank = static_cast<std::size_t>(std::find(numbers.begin(), numbers.end(), number) - numbers.begin());
        // Markers ranked beyond the number of values stay as literal text. Scanning continues in
        // text_, never in an inserted value, so values are never searched for markers.
        if (number == 0 || rank >= values_.size()) {
            out += text_[at++];
            continue;
        }
        out += values_[rank];
        at += length;
    }
    return out;
}

std::string FixedText(double value, int decimals) {
    // to_chars, unlike printf, writes a point whatever locale the toolkit has set.
    char text[400];
    // to_chars writes no terminator; its ptr marks where the digits end.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

}  // namespace velkor

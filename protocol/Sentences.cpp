/*
 * Fills the %1 to %9 placeholders of English sentence texts and joins several sentences into one
 * line.
 */
#include "protocol/Sentences.h"

namespace quillet::protocol {

std::string filled(const std::string& text, const std::vector<std::string>& values) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        const size_t n = static_cast<size_t>(next - '1');
        // A placeholder is replaced only when its value exists. With one value, "Port %1 %2"
        // becomes "Port COM3 %2". "%0" and a trailing lone "%" are copied unchanged.
        if (text[i] == '%' && next >= '1' && next <= '9' && n < values.size()) {
            out += values[n];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string joined(const Sentences& sentences) {
    std::string out;
    for (const auto& s : sentences) {
        if (!out.empty()) out += ' ';
        out += filled(s.text, s.values);
    }
    return out;
}

}  // namespace quillet::protocol

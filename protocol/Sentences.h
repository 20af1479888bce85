// Words for the user that a window shows in the user's language. Each text
// is written here in English (what the command line prints) and marked with
// QUILLET_WORDS, where the translation tools find it; a window looks the
// English text up in its translation. No translation machinery here.
#pragma once

#include <string>
#include <vector>

// Marks `text` as one to translate, in `context` (the translations' group).
#define QUILLET_WORDS(context, text) text

namespace quillet::protocol {

// One sentence (or a few that go together): its English text, with %1, %2,
// ... standing for its values (numbers, a port's name).
struct Sentence {
    const char* text;
    std::vector<std::string> values;
};
using Sentences = std::vector<Sentence>;

// The text with its values in place of %1 to %9.
std::string filled(const std::string& text, const std::vector<std::string>& values);

// The sentences filled in, one space between them.
std::string joined(const Sentences& sentences);

}  // namespace quillet::protocol

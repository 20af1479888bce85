// The command line as the user would type it again, for the log file's
// header: quoted the way a POSIX shell or Windows' cmd takes it back.
#pragma once

#include <string>
#include <vector>

namespace quillet::cli {

enum class QuoteStyle {
    Posix,  // 'it'\''s here': single quotes, nothing inside them special
    Cmd,    // "C:\My Images\a.cry": double quotes, backslashes as typed
};

#ifdef _WIN32
inline constexpr QuoteStyle kNativeQuoteStyle = QuoteStyle::Cmd;
#else
inline constexpr QuoteStyle kNativeQuoteStyle = QuoteStyle::Posix;
#endif

std::string quotedCommandLine(const std::vector<std::string>& args,
                              QuoteStyle style = kNativeQuoteStyle);

}  // namespace quillet::cli

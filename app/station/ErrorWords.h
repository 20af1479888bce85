// What an upload's error code means and what to do next, in the user's
// language: the same sentences the command line prints in English, each
// looked up in the translation loaded at start.
#pragma once

#include <QString>
#include <cstdint>

#include "protocol/Sentences.h"
#include "protocol/UploadError.h"

namespace quillet::app::station {

// The sentences translated, their values in place, one space between them.
QString translated(const protocol::Sentences& sentences);

// protocol::describeError() in the user's language.
QString explainCode(uint16_t code, bool bootImage = false,
                    protocol::FrontEnd front = protocol::FrontEnd::Window);

}  // namespace quillet::app::station

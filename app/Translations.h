// The program's words in the user's language: its translation, built into
// the program, chosen by the locale. The log's lines and the main window's
// caption, button, file dialog and boot question stay as they are.
#pragma once

namespace quillet::app {

// Once, after the application is made and before windows are; English
// (the texts as written) when there is no translation for the language.
void installTranslations();

}  // namespace quillet::app

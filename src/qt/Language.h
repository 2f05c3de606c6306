#pragma once
// The window's language: Simplified Chinese, the window as laid out, or English.
#include "views/ViewSettings.h"

namespace tq {

// Puts a language in use: Qt's own translations for its dialogs, buttons and context menus
// (qtbase and qtserialport from Qt's translations folder, or the folder "translations" beside
// the program), and for English the window's translation (built into the program) and the
// core's English texts. Called after QApplication is made and before the window; calling it
// again replaces the previous language (texts already shown keep theirs). Returns false when
// the window's English translation is missing.
bool UseLanguage(Language language);

}  // namespace tq

#pragma once

#include <QLocale>

class QTranslator;

namespace app {

// The language of every text the viewer shows: Russian, whatever the system
// is set to, since the program has no other.
QLocale programLanguage();

// The locale of the toolkit's own texts and controls: the program's language
// (the calendars' month and day names, the file and print dialogs), without
// group separators, so that a number a control shows reads as the viewer's
// own ("1234567", Latin digits). The viewer's texts never go through it: they
// keep their fixed formats (a decimal point, dd.mm.yyyy, hh:mm:ss).
QLocale toolkitLocale();

// Loads the toolkit's own translation (texts of its dialogs and standard
// buttons: "Отмена", "Прервать", ...) for the given language, before any
// window is made: first a qtbase_<language>.qm beside the executable (how the
// Windows deployment ships it), then the toolkit's translations folder.
// Only the texts change: numbers and dates keep the program's fixed formats.
// The layout stays left to right whatever the language, since the window's
// controls sit at fixed places. Returns the installed translation, owned by
// the application object (deleting it uninstalls it), or nullptr when there
// is none for the language.
QTranslator *installToolkitTranslation(const QLocale &locale = programLanguage());

// The toolkit's file dialog remembers its folder, history and view in a
// settings file of its own (QtProject.conf in the user's configuration
// folder) each time it closes. The viewer keeps no settings, so the toolkit's
// settings files are pointed at a place where no file can ever be made.
void keepToolkitSettingsUnwritten();

} // namespace app

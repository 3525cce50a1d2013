#pragma once
// Qt's own texts (the buttons of message boxes, the file, print and page setup dialogs) in the user's
// language. On Windows Qt's catalogues ship in a "translations" folder beside the module; elsewhere they
// are the ones of the Qt installation.

namespace kalvo {

// Loads Qt's catalogue for the user's language (QLocale()) into the running application. Later calls in
// the same language keep the one loaded; a call in another language puts that language's catalogue in
// its place, or none. Without a catalogue for the language Qt's texts stay in English.
// Returns true when a catalogue is installed.
bool InstallQtTranslations();

} // namespace kalvo

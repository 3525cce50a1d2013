#pragma once
// Qt's own texts (the buttons of message boxes, the file, print and page setup dialogs) in the user's
// language. On Windows Qt's catalogues ship in a "translations" folder beside the module; elsewhere they
// are the ones of the Qt installation.

namespace kalvo {

// Loads Qt's catalogue for the user's language into the running application, once per application;
// later calls do nothing. Without a catalogue for the language Qt's texts stay in English.
// Returns true when a catalogue is installed.
bool InstallQtTranslations();

} // namespace kalvo

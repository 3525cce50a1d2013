#pragma once
// What the grid remembers between sessions, per user (the user's registry) and per screen
// caption: the column widths, the column order the user dragged, the chosen sort, and the folder of
// the last export. Kept in "KRV\Config\Grade\<caption>"; the columns' visibility stays with
// "KRV\Campos". Written when the screen closes, applied at start-up after the visibility. A value
// that cannot be read (damaged, of another type, naming a column that is gone) is passed over.
#include <string>

namespace kalvo {

class TFormPrincipal;

inline constexpr const char* GridSettingsKey = "KRV\\Config\\Grade";

// Never raises: a registry that cannot be read leaves the grid as designed.
void ApplyGridSettings(TFormPrincipal& form, const std::string& caption) noexcept;
// Never raises: settings that cannot be written are lost, the close goes on.
void SaveGridSettings(TFormPrincipal& form, const std::string& caption) noexcept;

} // namespace kalvo

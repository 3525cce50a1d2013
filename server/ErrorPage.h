#pragma once
// The server's error page. The module recognises it by its title and shows the text between the two
// font markers as it stands: it decodes no entities, so only the characters that would break the page
// (& < >) are escaped; a quote stays a quote.
#include <string>
#include <string_view>

namespace kalvo {

inline constexpr std::string_view ErrorPageTitle = "<TITLE>KRV.Net</TITLE>";
inline constexpr std::string_view ErrorMessageStart = "<p align=center><strong><font face=Arial color=#990000 size=6>";
inline constexpr std::string_view ErrorMessageEnd = "</font></strong></p>";

std::string EscapeHtmlText(std::string_view text);

// The page for a UTF-8 message, as UTF-8 text; the HTTP layer sends it in code page 1252.
std::string MakeErrorPage(std::string_view message);

} // namespace kalvo

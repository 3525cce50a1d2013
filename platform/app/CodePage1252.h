#pragma once
// Windows code page 1252 at the module's borders (host strings, error log, HTTP form fields).
// The five bytes that 1252 leaves undefined (81 8D 8F 90 9D) map to U+0081.. as Windows does.
#include <string>
#include <string_view>

namespace kalvo {

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that 1252 cannot hold become '?', as the Windows conversion writes them.
std::string Utf8ToCp1252(std::string_view utf8);
// True when the text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// Number of characters (code points) in a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);
// The first `count` characters of a UTF-8 text, never splitting a character.
std::string_view Utf8Left(std::string_view utf8, std::size_t count);

} // namespace kalvo

#pragma once
// Windows code page 1252 at the module's borders (host strings, error log, HTTP form fields).
// The five bytes that 1252 leaves undefined (81 8D 8F 90 9D) map to U+0081.. as Windows does.
#include <string>
#include <string_view>

#include "platform/app/Utf8.h"

namespace kalvo {

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that 1252 cannot hold become '?', as the Windows conversion writes them.
std::string Utf8ToCp1252(std::string_view utf8);

// Appends the UTF-8 form of code page 1252 bytes.
void AppendCp1252AsUtf8(std::string& out, std::string_view bytes);
// True when every character of the UTF-8 text has a code page 1252 byte (malformed text has none).
bool FitsCp1252(std::string_view utf8);
// The code point of a code page 1252 byte.
char32_t Cp1252CodePoint(unsigned char byte);
// The code page 1252 byte of a code point, or -1 when the code page has none.
int Cp1252ByteOf(char32_t codePoint);

} // namespace kalvo

#pragma once
// The text side of the "/sql" exchange: parameter values written into the statement as literals,
// the select test, and the message of the application server's error page.
#include <string>
#include <string_view>

#include "platform/db/Params.h"

namespace kalvo {

// Drops "--" comments (up to their line break, which a join would otherwise make the end of the
// statement), spaces the statement out (" , ", " ) ", line breaks as blanks, one blank appended)
// and replaces each marker ":name " (case-insensitive, trailing blank consumed, kept after NULL)
// by the literal of the first parameter of that name. Quoted literals '...', quoted identifiers "..." and /* */
// comments of the statement are copied untouched, and values written in are never scanned again: one pass. Every
// parameter's literal is built, in index order, before any is written in: a value that cannot be converted raises
// EConvertError even when its marker is not in the text.
std::string SubstituteParams(std::string_view sqlText, const TParams& params);

// The literal written in place of a parameter's marker.
std::string ParamLiteral(const TParam& param);

// True when the trimmed text, lower-cased, begins with "select ".
bool IsSelectStatement(std::string_view text);

// True for a declared content type that neither a packet (XML, or zlib bytes) nor the server's own
// page or answer text can have, such as "application/json" or "image/png". Text, XML and plain
// bytes are not foreign, and neither is an empty type (none declared).
bool IsForeignContentType(std::string_view contentType);
// The failure of an answer whose content type is foreign: it names the type and the address.
std::string ForeignContentMessage(std::string_view contentType, std::string_view address);

inline constexpr std::string_view ServerErrorTitle = "<TITLE>KRV.Net</TITLE>";
inline constexpr std::string_view ServerMessageStart = "<p align=center><strong><font face=Arial color=#990000 size=6>";
inline constexpr std::string_view ServerMessageEnd = "</font></strong></p>";

// The text between the page's first start marker and the end marker after it; empty when no end
// marker follows. A page without the start marker gives its own text, tags stripped, blanks
// collapsed and cut to MaxPageTextLength characters, so the user still reads what the server said.
std::string ExtractServerMessage(std::string_view page);
inline constexpr std::size_t MaxPageTextLength = 300;

} // namespace kalvo

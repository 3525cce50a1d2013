/*
 * Builds the HTML error page by joining the fixed markers around the escaped message.
 */
#include "server/ErrorPage.h"

namespace kalvo {

std::string EscapeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    // One pass over the input, so the "&" of an inserted entity is not escaped again: "a<b & c"
    // gives "a&lt;b &amp; c".
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string MakeErrorPage(std::string_view message) {
    std::string page;
    page.reserve(message.size() + 256);
    page += "<HTML><HEAD>";
    page += ErrorPageTitle;
    page += "</HEAD>\r\n<BODY>\r\n";
    page += ErrorMessageStart;
    page += EscapeHtmlText(message);
    page += ErrorMessageEnd;
    page += "\r\n</BODY></HTML>\r\n";
    return page;
}

} // namespace kalvo

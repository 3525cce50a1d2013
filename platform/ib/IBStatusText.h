#pragma once
// The text of a Firebird status vector, as the client library words it. The client dataset's
// errors and the application server's error pages both carry it.
#include "platform/ib/FbClient.h"

#include <string>

namespace kalvo {

// Every line of the status's message joined by CR LF; empty when the library has no text for it.
inline std::string IscStatusText(const ISC_STATUS* status) {
    std::string text;
    const ISC_STATUS* cursor = status;
    char line[1024];
    while (FbClient().fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

} // namespace kalvo

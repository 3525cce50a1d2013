#pragma once
// The Portuguese text of a system error number (errno), for the messages a person reads: the C
// library's own texts follow the machine's language, which is English on most of them.
#include <string>

namespace kalvo {

// "arquivo ou pasta inexistente" for ENOENT and so on; a number without a text of its own gives
// "erro do sistema N".
std::string SystemErrorText(int error);

} // namespace kalvo

#pragma once
// The host's strings: a pointer to the first character of a zero-terminated code page 1252 text whose
// 32-bit length sits in the four bytes before it (and a reference count before that). Null is empty.
#include <string>

namespace kalvo {

// Reads a host string as UTF-8. The text is read by its length prefix, not by its terminator.
std::string ReadHostString(const char* hostString);

} // namespace kalvo

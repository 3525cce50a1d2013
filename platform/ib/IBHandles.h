#pragma once
// The client-library handles behind TIBDatabase and TIBTransaction, and the status check every
// call of this library goes through. Only platform/ib includes this header.
#include <ibase.h>

#include <string>

namespace kalvo {

struct TIBDatabaseHandle {
    isc_db_handle Handle = 0;
};

struct TIBTransactionHandle {
    isc_tr_handle Handle = 0;
};

// Raises EIBError with the full status text (lines joined by CR LF), the SQLCODE and the GDS code
// when the status vector holds an error.
void CheckStatus(const ISC_STATUS* status);
[[noreturn]] void RaiseStatus(const ISC_STATUS* status);

// Firebird's bytes per character of a character set id (NONE, OCTETS and the single-byte sets 1).
int BytesPerCharacter(int charsetId);

// Character set ids whose text is read and written as code page 1252: NONE and OCTETS (raw bytes,
// which host databases hold in 1252) and WIN1252 itself.
constexpr bool IsCp1252Charset(int charsetId) { return charsetId == 0 || charsetId == 1 || charsetId == 53; }
constexpr int CharsetUtf8 = 4;

} // namespace kalvo

#pragma once
// The client-library handles behind TIBDatabase and TIBTransaction, and the status check every
// call of this library goes through. Only platform/ib includes this header.
#include "platform/ib/FbClient.h"

#include <string>

#include "platform/ib/IBValueConversion.h" // character sets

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

} // namespace kalvo

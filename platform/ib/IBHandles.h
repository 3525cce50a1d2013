#pragma once
// The client-library handles behind TIBDatabase and TIBTransaction, and the status check every
// call of this library goes through. Only platform/ib includes this header.
#include "platform/ib/FbClient.h"

#include <string>
#include <string_view>

#include "platform/ib/IBValueConversion.h" // character sets

namespace kalvo {

struct TIBDatabaseHandle {
    isc_db_handle Handle = 0;
};

struct TIBTransactionHandle {
    isc_tr_handle Handle = 0;
};

// Raises EIBError with the SQLCODE and the GDS code when the status vector holds an error. Its text
// is a Portuguese lead saying what failed, then Firebird's own words as the detail (every line of
// the status, joined by CR LF): "não foi possível abrir o banco de dados X: I/O error ...". Without a
// lead of the caller's it is "erro do banco de dados".
void CheckStatus(const ISC_STATUS* status, std::string_view lead = {});
[[noreturn]] void RaiseStatus(const ISC_STATUS* status, std::string_view lead = {});

} // namespace kalvo

/*
 * Turns a failed client status vector into an EIBError with text, SQLCODE and GDS code.
 */
#include "platform/ib/IBHandles.h"

#include "platform/app/Exceptions.h"
#include "platform/ib/IBStatusText.h"

namespace kalvo {

// Error vectors start with 1 and a nonzero code; {1, 0} is success.
void CheckStatus(const ISC_STATUS* status) {
    if (status[0] == 1 && status[1] != 0) RaiseStatus(status);
}

void RaiseStatus(const ISC_STATUS* status) {
    std::string text = IscStatusText(status);
    if (text.empty()) text = "Erro do cliente Firebird";
    const long sqlCode = FbClient().isc_sqlcode(status);
    const long gdsCode = status[0] == 1 ? static_cast<long>(status[1]) : 0;
    throw EIBError(text, sqlCode, gdsCode);
}

} // namespace kalvo

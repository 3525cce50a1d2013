#include "platform/ib/IBHandles.h"

#include "platform/app/Exceptions.h"
#include "platform/ib/IBStatusText.h"

namespace kalvo {

void CheckStatus(const ISC_STATUS* status, std::string_view lead) {
    if (status[0] == 1 && status[1] != 0) RaiseStatus(status, lead);
}

void RaiseStatus(const ISC_STATUS* status, std::string_view lead) {
    const std::string detail = IscStatusText(status);
    std::string text = lead.empty() ? std::string("erro do banco de dados") : std::string(lead);
    text += ": ";
    text += detail.empty() ? std::string("o cliente Firebird não deu a causa") : detail;
    const long sqlCode = FbClient().isc_sqlcode(status);
    const long gdsCode = status[0] == 1 ? static_cast<long>(status[1]) : 0;
    throw EIBError(text, sqlCode, gdsCode);
}

} // namespace kalvo

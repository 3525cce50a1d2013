/*
 * Builds the message for a result column whose type cannot be read, naming the type from its code,
 * scale and subtype.
 */
#include "platform/ib/FirebirdTypes.h"

#include <ibase.h>

namespace kalvo {

std::string IscTypeName(short sqlType, short scale, short subType) {
    // Matches even codes only; the client marks a nullable column by an odd code, which would fall
    // to the default.
    switch (sqlType) {
    case SqlInt128:
        // Scale is minus the number of decimals: -2 with subtype 2 gives DECIMAL(38,2), with
        // another subtype NUMERIC(38,2).
        if (scale < 0) return (subType == 2 ? "DECIMAL(38," : "NUMERIC(38,") + std::to_string(-scale) + ")";
        return "INT128";
    case SqlDecFloat16: return "DECFLOAT(16)";
    case SqlDecFloat34: return "DECFLOAT(34)";
    case SqlTimeTz:
    case SqlTimeTzEx: return "TIME WITH TIME ZONE";
    case SqlTimestampTz:
    case SqlTimestampTzEx: return "TIMESTAMP WITH TIME ZONE";
    case SQL_ARRAY: return "ARRAY";
    default: return "tipo SQL " + std::to_string(sqlType);
    }
}

std::string UnreadableColumnMessage(std::string_view column, short sqlType, short scale, short subType) {
    return "A coluna '" + std::string(column) + "' é do tipo " + IscTypeName(sqlType, scale, subType) +
           ", que este módulo não lê. Peça ao administrador do servidor Firebird que ponha "
           "\"DataTypeCompatibility = 3.0\" no firebird.conf (Firebird 4 ou mais novo), ou que a consulta "
           "converta a coluna (CAST) para um tipo do Firebird 3.";
}

} // namespace kalvo

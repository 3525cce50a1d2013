#pragma once
// The column types Firebird 4 added (INT128 and NUMERIC/DECIMAL over it, DECFLOAT, the WITH TIME
// ZONE types), which the Firebird 3 C API header does not name, and the attach item that asks the
// server for their older forms. Both the module's connection and the application server's
// attachments send that item; a server or client that does not honour it still hands over the new
// types, which platform/ib/WideIscValues reads.
#include <string>
#include <string_view>

namespace kalvo {

constexpr short SqlTimestampTzEx = 32748; // TIMESTAMP WITH TIME ZONE, with its offset at that moment
constexpr short SqlTimeTzEx = 32750;
constexpr short SqlInt128 = 32752;
constexpr short SqlTimestampTz = 32754;
constexpr short SqlTimeTz = 32756;
constexpr short SqlDecFloat16 = 32760;
constexpr short SqlDecFloat34 = 32762;

// isc_dpb_set_bind: the attachment's "SET BIND OF ..." clauses. With it Firebird 4 and later send
// BIGINT and NUMERIC(18,x) for INT128 and NUMERIC(38,x), DOUBLE PRECISION for DECFLOAT, and TIME /
// TIMESTAMP in the session's time zone for the WITH TIME ZONE types; Firebird 3 ignores the item.
constexpr char IscDpbSetBind = 93;
constexpr std::string_view LegacyTypeBind = "int128 to legacy; decfloat to legacy; time zone to legacy";

// The SQL name of a column type for messages: "INT128", "NUMERIC(38,2)", "DECFLOAT(34)",
// "TIME WITH TIME ZONE", ..., or "tipo SQL 540" for a type without a name here.
std::string IscTypeName(short sqlType, short scale, short subType);

// The message for a result column the module cannot read: the column, its type, and what the
// server's administrator can do about it.
std::string UnreadableColumnMessage(std::string_view column, short sqlType, short scale, short subType);

} // namespace kalvo

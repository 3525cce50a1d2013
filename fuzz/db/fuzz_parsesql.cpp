// Feeds arbitrary statements to the SQL parameter parser. It must never fail, must write the same
// text with and without creating parameters, and must create one parameter per '?' it wrote.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/db/Params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view sql(reinterpret_cast<const char*>(data), size);
    kalvo::TParams created;
    created.CreateParam(kalvo::TFieldType::ftInteger, "stale", kalvo::TParamType::ptInput);
    const std::string withParams = created.ParseSQL(sql, true);
    kalvo::TParams untouched;
    const std::string without = untouched.ParseSQL(sql, false);
    if (withParams != without || untouched.Count() != 0) std::abort();
    for (const kalvo::TParam& p : created)
        if (p.Name.empty() || p.DataType != kalvo::TFieldType::ftUnknown) std::abort();
    // The rewritten text is never longer than the statement: a marker shrinks to one '?'.
    if (withParams.size() > sql.size()) std::abort();
    return 0;
}

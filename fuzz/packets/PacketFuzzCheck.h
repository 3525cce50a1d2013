#pragma once
// What both packet fuzzers check about a packet that loaded: our own writers' output of it loads
// again, in both forms, with the same rows.
#include "platform/db/DataTable.h"

namespace kalvo {

void CheckRewrites(const TDataTable& table);

} // namespace kalvo

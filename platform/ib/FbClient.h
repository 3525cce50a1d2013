#pragma once
// The Firebird client library, loaded when first needed rather than linked: the ERP's machines carry
// their own client (fbclient.dll, or gds32.dll on older installations) on the program's search path,
// and a machine without one must still start the screen and say what is missing. Only platform/ib
// and the code that reads status vectors include this header.
#include <ibase.h>

#include "platform/app/Exceptions.h"

namespace kalvo {

// The client library is not installed (or lacks a function the module calls); the message names it.
KALVO_DECLARE_EXCEPTION(EFbClientMissing, EDatabaseError);

// Every client function the module and the application server call, by their C names.
#define KALVO_FB_CLIENT_FUNCTIONS(X)                                                                                   \
    X(isc_attach_database)                                                                                             \
    X(isc_detach_database)                                                                                             \
    X(isc_start_transaction)                                                                                           \
    X(isc_commit_transaction)                                                                                          \
    X(isc_rollback_transaction)                                                                                        \
    X(isc_dsql_allocate_statement)                                                                                     \
    X(isc_dsql_prepare)                                                                                                \
    X(isc_dsql_describe)                                                                                               \
    X(isc_dsql_describe_bind)                                                                                          \
    X(isc_dsql_execute)                                                                                                \
    X(isc_dsql_execute2)                                                                                               \
    X(isc_dsql_execute_immediate)                                                                                      \
    X(isc_dsql_fetch)                                                                                                  \
    X(isc_dsql_free_statement)                                                                                         \
    X(isc_dsql_sql_info)                                                                                               \
    X(isc_open_blob2)                                                                                                  \
    X(isc_get_segment)                                                                                                 \
    X(isc_close_blob)                                                                                                  \
    X(isc_encode_sql_date)                                                                                             \
    X(isc_vax_integer)                                                                                                 \
    X(isc_sqlcode)                                                                                                     \
    X(fb_interpret)                                                                                                    \
    X(fb_cancel_operation)

// The client's entry points with their own calling convention (ISC_EXPORT: __stdcall on Windows),
// taken from the library by name.
struct TFbClient {
#define KALVO_FB_CLIENT_POINTER(name) decltype(&::name) name = nullptr;
    KALVO_FB_CLIENT_FUNCTIONS(KALVO_FB_CLIENT_POINTER)
#undef KALVO_FB_CLIENT_POINTER
    // The entry to the client's object interfaces (Firebird 3 and later; null in older clients),
    // used only for what the C API lacks: the time zones of Firebird 4's types.
    void*(ISC_EXPORT* fb_get_master_interface)() = nullptr;
};

// The loaded client: fbclient.dll then gds32.dll on Windows, libfbclient.so.2 elsewhere. Loaded once
// for the life of the process; EFbClientMissing when there is none (asked again on the next call, so
// a client installed meanwhile is found).
const TFbClient& FbClient();

} // namespace kalvo

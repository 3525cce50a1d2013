#pragma once
// What the stand-in start-up records for the boundary host to check.
#include <cstdint>

struct TBoundaryRecord {
    char Caption[64];
    char Database[64];
    char User[32];
    char Password[32];
    std::uint32_t Parent;
    std::int32_t Token;
    std::uint16_t X87Inside;
    std::uint32_t CallProcCalls;
    std::uint32_t NewPositionCalls;
    std::uint32_t SetLibOpenFound;
};

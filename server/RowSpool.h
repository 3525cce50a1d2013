#pragma once
// Rows of an answer kept in an anonymous temporary file while the packet's head waits for all of
// them (the binary head holds the record count, and both forms choose a text column's encoding over
// every row). The file is unlinked as it is created, so nothing is left behind, whatever happens to
// the process; memory holds one batch at a time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/DataTable.h"

namespace kalvo {

class TRowSpool {
public:
    // A file in `directory` (the system's temporary folder when empty). Exception when none can be made.
    TRowSpool(const std::string& directory, TFieldDefs fields);
    ~TRowSpool();
    TRowSpool(const TRowSpool&) = delete;
    TRowSpool& operator=(const TRowSpool&) = delete;

    // Keeps one batch (a table with the spool's fields). Exception when the file cannot take it.
    void Append(const TDataTable& rows);
    std::size_t Batches() const { return FBatches.size(); }
    std::size_t Rows() const { return FRows; }
    // Batch `index` back into `rows` (emptied first), exactly as it was kept.
    void Read(std::size_t index, TDataTable& rows);

private:
    struct TBatch {
        std::uint64_t Offset;
        std::size_t Bytes;
        std::size_t Rows;
    };
    int FFile = -1;
    TFieldDefs FFields;
    std::vector<TBatch> FBatches;
    std::uint64_t FEnd = 0;
    std::size_t FRows = 0;
    std::string FBuffer;
};

} // namespace kalvo

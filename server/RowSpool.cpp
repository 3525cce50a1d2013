/*
 * Writes batches of table rows to a nameless temporary file and reads them back by index. Append
 * serialises a batch into FBuffer, writes it at the file's end and records its place; Read loads
 * those bytes into the same FBuffer and decodes them through TReader. The two must agree cell by
 * cell on order and types, because the file carries no type marks. The shared buffer also means
 * that calls on one spool must not overlap.
 */
#include "server/RowSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

// O_TMPFILE makes a file with no name at all; file systems without it get a named one unlinked at once.
int OpenAnonymousFile(const std::string& directory) {
    std::string dir = directory;
    if (dir.empty()) {
        std::error_code ec;
        // The error_code form reports a missing temporary folder instead of throwing, so the
        // fallback below can apply.
        dir = std::filesystem::temp_directory_path(ec).string();
        if (ec || dir.empty()) dir = "/tmp";
    }
    // With O_TMPFILE, O_EXCL forbids giving the file a name later; O_CLOEXEC keeps the descriptor
    // out of programs the process starts.
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/krv-appserver-XXXXXX";
    // mkostemp replaces the X characters in place, so `name` must be writable and afterwards holds
    // the path to unlink.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        throw Exception("Não foi possível criar o arquivo temporário da resposta em " + dir + ": " +
                        std::strerror(errno));
    }
    ::unlink(name.c_str());
    return fd;
}

template <typename T>
void Put(std::string& out, T value) {
    // Copies the value's raw bytes, so T must be trivially copyable and be read back with the same
    // type.
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A 64-bit length, then the bytes: "abc" takes 8 + 3 = 11. An empty text is a zero length,
// distinct from a null cell.
void PutText(std::string& out, const void* data, std::size_t size) {
    Put<std::uint64_t>(out, size);
    out.append(static_cast<const char*>(data), size);
}

// A cursor over a string it does not own. The views from Text point into that string and hold only
// until it changes.
class TReader {
public:
    explicit TReader(const std::string& data) : FData(data) {}
    template <typename T>
    T Get() {
        T value;
        Need(sizeof value);
        // Values follow each other without padding, so one may start at an unaligned address;
        // memcpy copes with that where a cast would not.
        std::memcpy(&value, FData.data() + FAt, sizeof value);
        FAt += sizeof value;
        return value;
    }
    std::string_view Text() {
        const auto size = Get<std::uint64_t>();
        Need(size);
        std::string_view text(FData.data() + FAt, static_cast<std::size_t>(size));
        FAt += static_cast<std::size_t>(size);
        return text;
    }

private:
    void Need(std::uint64_t size) const {
        // FAt never passes the size, so the subtraction cannot wrap, while FAt + size could with a
        // damaged length.
        if (size > FData.size() - FAt) throw Exception("Arquivo temporário da resposta corrompido");
    }
    const std::string& FData;
    std::size_t FAt = 0;
};

} // namespace

TRowSpool::TRowSpool(const std::string& directory, TFieldDefs fields)
    : FFile(OpenAnonymousFile(directory)), FFields(std::move(fields)) {}

// The file has no name, so closing its descriptor lets the system free the space.
TRowSpool::~TRowSpool() {
    if (FFile >= 0) ::close(FFile);
}

void TRowSpool::Append(const TDataTable& rows) {
    // Each cell: a null byte, then the value in this machine's own layout (the file never leaves it).
    FBuffer.clear();
    const std::size_t columns = FFields.size();
    for (std::size_t row = 0; row < rows.RowCount(); ++row) {
        for (std::size_t col = 0; col < columns; ++col) {
            const bool null = rows.IsNull(row, col);
            // The flag is 1 for null and 0 for a value: a null cell takes one byte, an Int32 takes
            // 1 + 4.
            FBuffer.push_back(null ? 1 : 0);
            if (null) continue;
            switch (rows.StorageKind(col)) {
            case TStorageKind::Int32: Put(FBuffer, rows.GetInt32(row, col)); break;
            case TStorageKind::Int64: Put(FBuffer, rows.GetInt64(row, col)); break;
            case TStorageKind::Decimal: Put(FBuffer, rows.GetDecimal(row, col)); break;
            case TStorageKind::Double: Put(FBuffer, rows.GetDouble(row, col)); break;
            case TStorageKind::DateTime: Put(FBuffer, rows.GetDateTime(row, col)); break;
            case TStorageKind::Bool: FBuffer.push_back(rows.GetBool(row, col) ? 1 : 0); break;
            case TStorageKind::String: {
                const std::string_view text = rows.GetString(row, col);
                PutText(FBuffer, text.data(), text.size());
                break;
            }
            case TStorageKind::Bytes: {
                const TBytes& bytes = rows.GetBytes(row, col);
                PutText(FBuffer, bytes.data(), bytes.size());
                break;
            }
            }
        }
    }
    // pwrite may take only part of the bytes, so the loop goes on from `done`. The explicit offset
    // makes the file's own position irrelevant.
    for (std::size_t done = 0; done < FBuffer.size();) {
        const ssize_t n =
            ::pwrite(FFile, FBuffer.data() + done, FBuffer.size() - done, static_cast<off_t>(FEnd + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so it is reported as a full disk.
        if (n <= 0) {
            throw Exception(std::string("Não foi possível gravar o arquivo temporário da resposta: ") +
                            std::strerror(n < 0 ? errno : ENOSPC));
        }
        done += static_cast<std::size_t>(n);
    }
    // Recorded only once all bytes are written: after a failed write FEnd has not moved, and the
    // spool still describes just its complete batches.
    FBatches.push_back({FEnd, FBuffer.size(), rows.RowCount()});
    FEnd += FBuffer.size();
    FRows += rows.RowCount();
}

// Batches can be read in any order and more than once; an index out of range throws
// std::out_of_range.
void TRowSpool::Read(std::size_t index, TDataTable& rows) {
    const TBatch& batch = FBatches.at(index);
    FBuffer.resize(batch.Bytes);
    for (std::size_t done = 0; done < batch.Bytes;) {
        const ssize_t n =
            ::pread(FFile, FBuffer.data() + done, batch.Bytes - done, static_cast<off_t>(batch.Offset + done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the recorded size, which counts as a failure too.
        if (n <= 0) throw Exception("Não foi possível ler o arquivo temporário da resposta");
        done += static_cast<std::size_t>(n);
    }
    rows.Clear();
    const std::size_t first = rows.AddRows(batch.Rows);
    const std::size_t columns = FFields.size();
    TReader in(FBuffer);
    for (std::size_t row = first; row < first + batch.Rows; ++row) {
        for (std::size_t col = 0; col < columns; ++col) {
            if (in.Get<char>() != 0) continue; // rows start as nulls
            // The types asked of Get must match what Append put for the same kind; another width
            // would shift every later cell of the batch.
            switch (rows.StorageKind(col)) {
            case TStorageKind::Int32: rows.SetInt32(row, col, in.Get<std::int32_t>()); break;
            case TStorageKind::Int64: rows.SetInt64(row, col, in.Get<std::int64_t>()); break;
            case TStorageKind::Decimal: rows.SetDecimal(row, col, in.Get<std::int64_t>()); break;
            case TStorageKind::Double: rows.SetDouble(row, col, in.Get<double>()); break;
            case TStorageKind::DateTime: rows.SetDateTime(row, col, in.Get<TDateTime>()); break;
            case TStorageKind::Bool: rows.SetBool(row, col, in.Get<char>() != 0); break;
            case TStorageKind::String: rows.SetString(row, col, in.Text()); break;
            case TStorageKind::Bytes: {
                const std::string_view bytes = in.Text();
                rows.SetBytes(row, col, TBytes(bytes.begin(), bytes.end()));
                break;
            }
            }
        }
    }
}

} // namespace kalvo

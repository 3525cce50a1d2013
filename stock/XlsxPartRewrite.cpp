/*
 * Loads a whole ZIP archive into memory, finds its end record and central directory, and builds a
 * second archive in which one named part has new contents. The directory is walked once to collect
 * the entries. A second walk copies or rebuilds each part and, in the same step, patches that
 * entry's directory record with the part's new offset. The patched records and the end record
 * follow the parts, and the result goes to a temporary file that is renamed over the original.
 */
#include "stock/XlsxPartRewrite.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

constexpr std::uint32_t LocalSignature = 0x04034b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
// The fixed portions of the three records; names, extra fields and comments of varying length come
// after them.
constexpr std::size_t LocalHeaderSize = 30, CentralHeaderSize = 46, EndSize = 22;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw Exception("Não foi possível gravar a planilha " + path + ": " + why);
}

// Reads a little-endian number from the highest byte down: 50 4B 03 04 gives 0x04034b50. The cast
// to unsigned char keeps bytes from 0x80 up from being sign-extended. There is no range check
// here, so `at + bytes` has to lie within `data`.
std::uint32_t Get(const std::string& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data[at + std::size_t(i)]);
    return value;
}

void Put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
}

// Overwrites in place, in Put's byte order, so the record keeps its length and its later fields
// keep their offsets.
void Set(std::string& data, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data[at + std::size_t(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// Raw deflate or inflate of a whole part (no zlib header), as ZIP stores it.
std::string Inflate(const std::string& in, std::size_t size, const std::string& path) {
    // The buffer has exactly the size the directory announces. A stream that holds more cannot
    // reach Z_STREAM_END, and one that holds less fails the total_out test.
    std::string out(size, '\0');
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail(path, "zlib");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = inflate(&z, Z_FINISH);
    // Released before the check, because Fail throws.
    inflateEnd(&z);
    if (result != Z_STREAM_END || z.total_out != size) Fail(path, "parte danificada");
    return out;
}

std::string Deflate(const std::string& in, const std::string& path) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        Fail(path, "zlib");
    // deflateBound gives the worst case for this input, so a single call with Z_FINISH can
    // complete; the surplus is cut off afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) Fail(path, "zlib");
    return out;
}

// One directory entry. Its positions index the archive as it was read, which stays unchanged while
// the new one is built.
struct TEntry {
    std::size_t Central = 0; // where its central record starts
    std::size_t CentralSize = 0;
    std::size_t Local = 0; // where its local header starts
    std::string Name;
};

} // namespace

void RewriteXlsxPart(const std::string& path, const std::string& name,
                     const std::function<std::string(std::string)>& change) {
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::string zip;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) Fail(path, "não foi possível lê-la");
        zip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (zip.size() < EndSize) Fail(path, "não é um arquivo ZIP");
    // The end record may be followed by a comment of unknown length, so the search runs backwards
    // from the last place it could start. Without a comment the first try matches.
    std::size_t end = zip.size() - EndSize;
    while (end > 0 && Get(zip, end, 4) != EndSignature) --end;
    if (Get(zip, end, 4) != EndSignature) Fail(path, "não é um arquivo ZIP");
    const std::size_t count = Get(zip, end + 10, 2);
    const std::size_t directory = Get(zip, end + 16, 4);

    std::vector<TEntry> entries;
    std::size_t at = directory;
    for (std::size_t i = 0; i < count; ++i) {
        // Also guarantees that the fixed fields read below lie before the end record.
        if (at + CentralHeaderSize > end || Get(zip, at, 4) != CentralSignature) Fail(path, "diretório danificado");
        TEntry e;
        e.Central = at;
        // Name, extra field and comment lengths: a 24-character name with neither of the others
        // makes a record of 46 + 24 = 70 bytes.
        e.CentralSize = CentralHeaderSize + Get(zip, at + 28, 2) + Get(zip, at + 30, 2) + Get(zip, at + 32, 2);
        e.Local = Get(zip, at + 42, 4);
        e.Name = zip.substr(at + CentralHeaderSize, Get(zip, at + 28, 2));
        entries.push_back(e);
        at += e.CentralSize;
    }
    // Each part's bytes run from its local header to the next part's (or to the directory).
    std::vector<std::size_t> starts;
    for (const TEntry& e : entries) starts.push_back(e.Local);
    // The directory need not list the parts in the order they lie in the file, so finding the next
    // part takes a sorted copy.
    std::sort(starts.begin(), starts.end());
    // With parts at 0, 500 and 900 and the directory at 1200, the part at 500 is 400 bytes long
    // and the one at 900 is 300. The span takes in a data descriptor after the part, which the
    // copied header may announce.
    auto extent = [&](std::size_t local) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), local);
        return (next == starts.end() ? directory : *next) - local;
    };

    std::string out, central;
    out.reserve(zip.size() + 4096);
    bool found = false;
    for (const TEntry& e : entries) {
        std::string record = zip.substr(e.Central, e.CentralSize);
        // The part is appended next, so the current length of `out` is its new offset.
        Set(record, 42, static_cast<std::uint32_t>(out.size()), 4);
        if (e.Name != name) {
            out.append(zip, e.Local, extent(e.Local));
        } else {
            found = true;
            if (Get(zip, e.Local, 4) != LocalSignature || Get(record, 10, 2) != Z_DEFLATED)
                Fail(path, "parte " + name + " inesperada");
            // The name and extra lengths come from the local header, as its extra field may differ
            // from the directory's. The sizes below come from the directory, because a local
            // header whose part has a data descriptor can hold zeros there.
            const std::size_t dataAt =
                e.Local + LocalHeaderSize + Get(zip, e.Local + 26, 2) + Get(zip, e.Local + 28, 2);
            const std::string part = change(Inflate(zip.substr(dataAt, Get(record, 20, 4)), Get(record, 24, 4), path));
            const std::string packed = Deflate(part, path);
            const auto crc = static_cast<std::uint32_t>(
                crc32(0L, reinterpret_cast<const Bytef*>(part.data()), static_cast<uInt>(part.size())));
            // The sizes go into the local header: no data descriptor follows.
            Set(record, 8, Get(record, 8, 2) & ~0x0008u, 2);
            Set(record, 16, crc, 4);
            Set(record, 20, static_cast<std::uint32_t>(packed.size()), 4);
            Set(record, 24, static_cast<std::uint32_t>(part.size()), 4);
            // The new local header takes its fields from the patched record, so the flags, CRC and
            // sizes must be set before this point.
            Put(out, LocalSignature, 4);
            out.append(record, 6, 2); // version needed
            out.append(record, 8, 2); // flags
            Put(out, Z_DEFLATED, 2);
            out.append(record, 12, 4);  // time and date
            out.append(record, 16, 12); // CRC and sizes
            Put(out, static_cast<std::uint32_t>(e.Name.size()), 2);
            // No extra field: the data starts right after the name.
            Put(out, 0, 2);
            out += e.Name;
            out += packed;
        }
        central += record;
    }
    if (!found) Fail(path, "não tem a parte " + name);
    // The end record is kept with its comment. Its entry counts still hold, since no part is added
    // or removed; just the directory's size and start change.
    std::string tail = zip.substr(end, EndSize + Get(zip, end + 20, 2));
    Set(tail, 12, static_cast<std::uint32_t>(central.size()), 4);
    // Must be taken before `central` is appended, while the length of `out` is still where the
    // directory starts.
    Set(tail, 16, static_cast<std::uint32_t>(out.size()), 4);
    out += central;
    out += tail;

    // "lista.xlsx" is written as "lista.xlsx.tmp" in the same folder, so the rename does not have
    // to cross file systems.
    std::filesystem::path aside = file;
    aside += ".tmp";
    {
        std::ofstream written(aside, std::ios::binary | std::ios::trunc);
        written.write(out.data(), static_cast<std::streamsize>(out.size()));
        written.close();
        // Tested after close, so that a failed open, write or final flush shows up here.
        if (!written) {
            std::error_code ignored;
            std::filesystem::remove(aside, ignored);
            Fail(path, "a gravação no disco falhou");
        }
    }
    std::error_code error;
    std::filesystem::rename(aside, file, error);
    if (error) {
        // Reuses `error` just to keep remove from throwing; Fail follows whatever it reports.
        std::filesystem::remove(aside, error);
        Fail(path, "a gravação no disco falhou");
    }
}

} // namespace kalvo

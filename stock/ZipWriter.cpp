/*
 * Writes a ZIP archive from front to back without seeking. A part's bytes are deflated as they
 * arrive, and its CRC and sizes follow in a descriptor, because they are unknown when its header
 * is written. Begin opens a part and ends the one before, Write feeds it, and Finish writes the
 * directory from FEntries and closes the file. File output passes through Put, whose running count
 * supplies the recorded offsets. Write needs an open part, and Finish must be the last call.
 */
#include "stock/ZipWriter.h"

#include <zlib.h>

#include <array>
#include <filesystem>
#include <limits>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

constexpr std::uint32_t LocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t DescriptorSignature = 0x08074b50;
constexpr std::uint32_t CentralSignature = 0x02014b50;
constexpr std::uint32_t EndSignature = 0x06054b50;
constexpr std::uint16_t VersionNeeded = 20;    // deflate
constexpr std::uint16_t DescriptorFlag = 0x08; // sizes and CRC after the data
constexpr std::uint16_t Utf8NameFlag = 0x800;
constexpr std::uint16_t Deflated = 8;
// 1980-01-01 00:00 in DOS form: the entries carry no meaningful time, and a fixed one keeps two
// exports of the same list byte for byte equal.
constexpr std::uint16_t DosTime = 0, DosDate = (0 << 9) | (1 << 5) | 1;
// The largest value the 32-bit size and offset fields can hold.
constexpr std::uint64_t ZipLimit = std::numeric_limits<std::uint32_t>::max();

// Assembles a record's fields in little-endian order whatever the machine's own order is:
// U32(0x04034b50) appends 50 4B 03 04, the low half first.
class TBytes {
public:
    TBytes& U16(std::uint16_t v) {
        FData.push_back(static_cast<char>(v & 0xFF));
        FData.push_back(static_cast<char>(v >> 8));
        return *this;
    }
    TBytes& U32(std::uint32_t v) {
        return U16(static_cast<std::uint16_t>(v & 0xFFFF)).U16(static_cast<std::uint16_t>(v >> 16));
    }
    TBytes& Text(const std::string& s) {
        FData += s;
        return *this;
    }
    const std::string& Data() const { return FData; }

private:
    std::string FData;
};

std::FILE* OpenForWriting(const std::string& path) {
#ifdef _WIN32
    // The UTF-8 path goes through its wide form, because the narrow fopen on Windows would read it
    // in the code page.
    return _wfopen(std::filesystem::u8path(path).wstring().c_str(), L"wb");
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

} // namespace

// The compression state of the part being written. Open is set once deflateInit2 has succeeded, so
// the destructor ends just a stream that was really started, also when an exception cuts the part
// short.
struct TZipWriter::TDeflater {
    z_stream Stream{};
    std::uint32_t Crc = 0;
    bool Open = false;
    ~TDeflater() {
        if (Open) deflateEnd(&Stream);
    }
};

TZipWriter::TZipWriter(const std::string& path) : FFile(OpenForWriting(path)) {
    // The message leaves out the path; WriteStockXlsx puts it in front when it raises the error
    // again.
    if (!FFile) throw Exception("o arquivo não pôde ser criado");
}

// Defined here because TDeflater is a complete type in this file, which its owning pointer needs
// for deletion.
TZipWriter::~TZipWriter() = default;

// The cast loses nothing: Put refuses to let FWritten pass ZipLimit.
std::uint32_t TZipWriter::Position() const { return static_cast<std::uint32_t>(FWritten); }

void TZipWriter::Put(const void* bytes, std::size_t size) {
    if (size == 0) return;
    if (FWritten + size > ZipLimit) throw Exception("o arquivo passaria de 4 GiB");
    if (std::fwrite(bytes, 1, size, FFile.get()) != size) throw Exception("a gravação no disco falhou");
    FWritten += size;
}

void TZipWriter::Begin(const std::string& name) {
    if (FDeflater) End();
    // The offset is taken before the header is written, as the directory must point at the header.
    FEntries.push_back({name, 0, 0, 0, Position()});
    TBytes header;
    header.U32(LocalHeaderSignature).U16(VersionNeeded).U16(DescriptorFlag | Utf8NameFlag).U16(Deflated);
    header.U16(DosTime).U16(DosDate).U32(0).U32(0).U32(0); // CRC and sizes follow the data
    header.U16(static_cast<std::uint16_t>(name.size())).U16(0).Text(name);
    Put(header.Data().data(), header.Data().size());
    FDeflater = std::make_unique<TDeflater>();
    // Raw deflate (negative window bits): ZIP frames the stream itself.
    if (deflateInit2(&FDeflater->Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception("a compactação falhou");
    FDeflater->Open = true;
    FDeflater->Crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    FEntrySize = FEntryCompressed = 0;
}

// A full output buffer means zlib may hold more, so the loop goes on; for the last call it runs
// until the stream's end is reached. If the output ended exactly at the buffer's end, the extra
// round returns Z_BUF_ERROR, which is harmless, so Z_STREAM_ERROR is the one treated as a failure.
void TZipWriter::Deflate(std::string_view bytes, bool last) {
    z_stream& stream = FDeflater->Stream;
    std::array<unsigned char, 64 * 1024> buffer;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    int result = Z_OK;
    do {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) throw Exception("a compactação falhou");
        const std::size_t produced = buffer.size() - stream.avail_out;
        Put(buffer.data(), produced);
        FEntryCompressed += produced;
    } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
}

// The CRC and FEntrySize count the text before compression. A text of 2.5 GiB goes in pieces of 1,
// 1 and 0.5 GiB; an empty one does nothing.
void TZipWriter::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        // zlib counts in 32-bit units: hand it the text a piece at a time.
        const std::string_view piece = bytes.substr(0, 1u << 30);
        FDeflater->Crc = static_cast<std::uint32_t>(
            crc32(FDeflater->Crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
        FEntrySize += piece.size();
        if (FEntrySize > ZipLimit) throw Exception("o arquivo passaria de 4 GiB");
        Deflate(piece, false);
        bytes.remove_prefix(piece.size());
    }
}

void TZipWriter::End() {
    // Must come first: flushing the rest of the stream still adds to FEntryCompressed, which is
    // recorded below.
    Deflate({}, true);
    TEntry& entry = FEntries.back();
    entry.Crc = FDeflater->Crc;
    entry.Size = static_cast<std::uint32_t>(FEntrySize);
    entry.Compressed = static_cast<std::uint32_t>(FEntryCompressed);
    // An empty FDeflater means no part is open; Begin and Finish test for it.
    FDeflater.reset();
    TBytes descriptor;
    descriptor.U32(DescriptorSignature).U32(entry.Crc).U32(entry.Compressed).U32(entry.Size);
    Put(descriptor.Data().data(), descriptor.Data().size());
}

void TZipWriter::Finish() {
    if (FDeflater) End();
    // Taken after End, whose data and descriptor still move the position.
    const std::uint32_t start = Position();
    TBytes directory;
    for (const TEntry& e : FEntries) {
        directory.U32(CentralSignature).U16(VersionNeeded).U16(VersionNeeded);
        directory.U16(DescriptorFlag | Utf8NameFlag).U16(Deflated).U16(DosTime).U16(DosDate);
        directory.U32(e.Crc).U32(e.Compressed).U32(e.Size);
        directory.U16(static_cast<std::uint16_t>(e.Name.size())).U16(0).U16(0).U16(0).U16(0).U32(0).U32(e.Offset);
        directory.Text(e.Name);
    }
    // Measured before the end record joins the same buffer, since the size must cover the
    // directory entries alone.
    const auto size = static_cast<std::uint32_t>(directory.Data().size());
    const auto count = static_cast<std::uint16_t>(FEntries.size());
    directory.U32(EndSignature).U16(0).U16(0).U16(count).U16(count).U32(size).U32(start).U16(0);
    Put(directory.Data().data(), directory.Data().size());
    // Released first so that the file is not closed twice. fclose writes out what is still
    // buffered, so a full disk may show up no earlier than here.
    std::FILE* file = FFile.release();
    if (std::fclose(file) != 0) throw Exception("a gravação no disco falhou");
}

} // namespace kalvo

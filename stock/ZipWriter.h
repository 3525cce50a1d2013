#pragma once
// A ZIP archive written front to back, as an XLSX workbook needs it: each entry is deflated as its
// bytes come (so an entry of any length costs a fixed buffer), its sizes and CRC follow it in a data
// descriptor, and the central directory closes the file. Entries and the archive stay below 4 GiB
// (no ZIP64): past that Write raises Exception. Its messages name the cause only ("a gravação no
// disco falhou"): the caller says which file.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

class TZipWriter {
public:
    // Creates (or replaces) the file at the UTF-8 `path`; raises Exception when it cannot.
    explicit TZipWriter(const std::string& path);
    ~TZipWriter();
    TZipWriter(const TZipWriter&) = delete;
    TZipWriter& operator=(const TZipWriter&) = delete;

    // Starts the entry `name` (a path inside the archive, "/" between folders).
    void Begin(const std::string& name);
    void Write(std::string_view bytes);
    // Ends the current entry.
    void End();
    // Writes the central directory and closes the file, reporting any write that failed.
    void Finish();

private:
    struct TEntry {
        std::string Name;
        std::uint32_t Crc = 0, Compressed = 0, Size = 0, Offset = 0;
    };
    struct TDeflater;
    struct TFileCloser {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };

    void Deflate(std::string_view bytes, bool last);
    void Put(const void* bytes, std::size_t size);
    std::uint32_t Position() const;

    std::unique_ptr<std::FILE, TFileCloser> FFile;
    std::unique_ptr<TDeflater> FDeflater;
    std::vector<TEntry> FEntries;
    std::uint64_t FWritten = 0;
    std::uint64_t FEntrySize = 0, FEntryCompressed = 0;
};

} // namespace kalvo

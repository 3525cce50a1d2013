#pragma once
// The texts of one string column: every row's characters in one buffer, and per row where its text
// starts and how many bytes it has. A table of 100k rows thus holds its texts in a few blocks
// instead of one allocation per cell, and sort and filter read them from contiguous memory.
//
// Texts are never overwritten: a new text for a row is appended and the row points at it; the bytes
// it leaves become waste, which a compaction removes once it outweighs the live texts. So two rows
// may share bytes (a copied cell), and a view of a text stays valid until the next change of the
// column (a Set may move the buffer).
//
// Offsets are 32-bit, on every build alike: a column holds at most MaxBytes (4 GiB - 1) of text. A
// text that would take it past that is refused with EDatabaseError, the column left as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kalvo {

struct TTextSpan {
    std::uint32_t Offset = 0;
    std::uint32_t Length = 0;
};

class TTextColumn {
public:
    static constexpr std::size_t MaxBytes = 0xFFFFFFFFu;

    // `maxBytes` lowers the limit (no higher than MaxBytes), so that the refusal can be shown
    // without gigabytes of text.
    explicit TTextColumn(std::size_t maxBytes = MaxBytes);
    TTextColumn(const TTextColumn& other);
    TTextColumn& operator=(const TTextColumn& other);
    TTextColumn(TTextColumn&& other) noexcept;
    TTextColumn& operator=(TTextColumn&& other) noexcept;
    ~TTextColumn();

    std::size_t Size() const { return FSpans.size(); }
    std::string_view operator[](std::size_t row) const {
        const TTextSpan s = FSpans[row];
        return {FChars.get() + s.Offset, s.Length};
    }
    // The row's text becomes `text` (which may be a view of this column's own texts).
    void Set(std::size_t row, std::string_view text) {
        const std::size_t n = text.size();
        if (n > FCapacity - FUsed) {
            SetGrowing(row, text);
            return;
        }
        // The new bytes go after every text there is, so they overlap none, the source included.
        CopyBytes(FChars.get() + FUsed, text.data(), n);
        FLive += n;
        FLive -= FSpans[row].Length;
        FSpans[row] = {static_cast<std::uint32_t>(FUsed), static_cast<std::uint32_t>(n)};
        FUsed += n;
    }
    // Row `to` takes row `from`'s text, sharing its bytes.
    void Share(std::size_t from, std::size_t to);

    void Reserve(std::size_t rows) { FSpans.reserve(rows); }
    // Room for `bytes` of text in all (within the limit), so that filling the column need not move
    // it. A hint: when the memory is not there, the column grows as it fills instead.
    void ReserveBytes(std::size_t bytes);
    void Resize(std::size_t rows); // rows added are empty
    void PopBack();
    void Clear(); // keeps the buffer for the next rows
    // Keeps the given rows, in the given order (each at most once).
    void Keep(const std::vector<std::size_t>& rows);

    // The buffer's bytes in use, and the bytes of every row's text counted once per row: after
    // Compact() they are equal.
    std::size_t UsedBytes() const { return FUsed; }
    std::uint64_t LiveBytes() const { return FLive; }
    void Compact();

private:
    struct TFree {
        void operator()(char* p) const;
    };
    // malloc'd, so that a growing buffer can often be extended where it is (realloc).
    std::unique_ptr<char, TFree> FChars;
    std::size_t FCapacity = 0;
    std::size_t FUsed = 0;
    std::uint64_t FLive = 0; // may pass FUsed when rows share bytes
    std::size_t FMaxBytes = MaxBytes;
    bool FShared = false; // some rows may share bytes, so none is given back on its own
    std::vector<TTextSpan> FSpans;

    void SetGrowing(std::size_t row, std::string_view text);
    void Grow(std::size_t bytes); // to a capacity of `bytes`, more than now
    // Moves the live texts, in row order, into a buffer of at least `room` free bytes after them;
    // `skipRow`'s text is dropped (an empty text) unless it is npos.
    void Rebuild(std::size_t room, std::size_t skipRow);
    bool WasteOutweighsLive() const;

    // Most texts of a table are short: a few fixed-size moves instead of a call to memcpy.
    static void CopyBytes(char* to, const char* from, std::size_t n) {
        if (n >= 8 && n <= 16) {
            std::uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + n - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t head, tail;
            std::memcpy(&head, from, 4);
            std::memcpy(&tail, from + n - 4, 4);
            std::memcpy(to, &head, 4);
            std::memcpy(to + n - 4, &tail, 4);
        } else if (n > 16) {
            std::memcpy(to, from, n);
        } else {
            for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
        }
    }
};

} // namespace kalvo

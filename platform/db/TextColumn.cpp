/*
 * Keeps a column's texts in one malloc'd buffer that is filled by appending, while each row holds
 * an offset and a length into it. Set appends directly when there is room; otherwise SetGrowing
 * enlarges the buffer or rebuilds it without its waste, and then calls Set again. FUsed counts the
 * bytes appended and FLive the bytes the rows refer to, and their difference decides when a
 * rebuild pays. FShared keeps PopBack from giving back bytes that another row may still use.
 */
#include "platform/db/TextColumn.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "platform/app/Exceptions.h"

namespace kalvo {

namespace {

// Waste below this is never worth a compaction.
constexpr std::size_t MinWaste = 64 * 1024;
// The first buffer: enough for a few hundred short texts.
constexpr std::size_t FirstCapacity = 4 * 1024;

[[noreturn]] void RaiseTooLong(std::uint64_t bytes, std::size_t limit) {
    throw EDatabaseError("Os textos de uma coluna ocupariam " + std::to_string(bytes) + " bytes, além do limite de " +
                         std::to_string(limit) + " bytes por coluna");
}

// Zero bytes gives null instead of malloc(0), whose result varies between libraries.
char* Allocate(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    void* p = std::malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<char*>(p);
}

} // namespace

void TTextColumn::TFree::operator()(char* p) const { std::free(p); }

TTextColumn::TTextColumn(std::size_t maxBytes) : FMaxBytes(std::min(maxBytes, MaxBytes)) {}

// Copies the used bytes as they lie, waste included, so the copied offsets stay right; spare
// capacity is not copied.
TTextColumn::TTextColumn(const TTextColumn& other)
    : FCapacity(other.FUsed), FUsed(other.FUsed), FLive(other.FLive), FMaxBytes(other.FMaxBytes),
      FShared(other.FShared), FSpans(other.FSpans) {
    FChars.reset(Allocate(FUsed));
    if (FUsed != 0) std::memcpy(FChars.get(), other.FChars.get(), FUsed);
}

TTextColumn& TTextColumn::operator=(const TTextColumn& other) {
    // The copy is built before anything is replaced, so a failed allocation leaves this column
    // unchanged.
    if (this != &other) *this = TTextColumn(other);
    return *this;
}

TTextColumn::TTextColumn(TTextColumn&& other) noexcept
    : FChars(std::move(other.FChars)), FCapacity(other.FCapacity), FUsed(other.FUsed), FLive(other.FLive),
      FMaxBytes(other.FMaxBytes), FShared(other.FShared), FSpans(std::move(other.FSpans)) {
    // The source has lost its buffer, so its capacity must become 0 too; otherwise its next Set
    // would write through a null pointer.
    other.FCapacity = other.FUsed = 0;
    other.FShared = false;
    other.FLive = 0;
    other.FSpans.clear();
}

TTextColumn& TTextColumn::operator=(TTextColumn&& other) noexcept {
    if (this != &other) {
        FChars = std::move(other.FChars);
        FCapacity = other.FCapacity;
        FUsed = other.FUsed;
        FLive = other.FLive;
        FMaxBytes = other.FMaxBytes;
        FShared = other.FShared;
        FSpans = std::move(other.FSpans);
        other.FCapacity = other.FUsed = 0;
        other.FShared = false;
        other.FLive = 0;
        other.FSpans.clear();
    }
    return *this;
}

TTextColumn::~TTextColumn() = default;

void TTextColumn::SetGrowing(std::size_t row, std::string_view text) {
    const std::size_t n = text.size();
    // A view of this column's own bytes would move with the buffer: it is taken out first.
    std::string own;
    // The std function objects order unrelated pointers too, which the plain operators do not
    // promise.
    const char* base = FChars.get();
    if (base != nullptr && std::greater_equal<const char*>()(text.data(), base) &&
        std::less<const char*>()(text.data(), base + FUsed)) {
        own.assign(text);
        text = own;
    }
    const std::uint64_t liveAfter = FLive - FSpans[row].Length + n;
    if (FUsed + static_cast<std::uint64_t>(n) > FMaxBytes || WasteOutweighsLive()) {
        // Dropping the waste makes room; without enough of it the text is refused before anything
        // changes.
        if (liveAfter > FMaxBytes) RaiseTooLong(liveAfter, FMaxBytes);
        const std::uint64_t wanted = std::max<std::uint64_t>(liveAfter + liveAfter / 2, FirstCapacity);
        // The room is the target capacity less the other rows' texts. With liveAfter 10000 and n
        // 100, wanted is 15000 and room 5100, beside 9900 bytes kept.
        Rebuild(static_cast<std::size_t>(std::min<std::uint64_t>(wanted, FMaxBytes) - (liveAfter - n)), row);
    } else {
        // Doubles the buffer, or goes straight to what the text needs: with 4096 bytes, 4000 of
        // them used, a text of 10000 gives 14000.
        std::uint64_t capacity = std::max<std::uint64_t>(2 * static_cast<std::uint64_t>(FCapacity), FirstCapacity);
        capacity = std::min<std::uint64_t>(std::max<std::uint64_t>(capacity, FUsed + static_cast<std::uint64_t>(n)),
                                           FMaxBytes);
        Grow(static_cast<std::size_t>(capacity));
    }
    Set(row, text);
}

void TTextColumn::ReserveBytes(std::size_t bytes) {
    bytes = std::min(bytes, FMaxBytes);
    if (bytes <= FCapacity) return;
    void* grown = std::realloc(FChars.get(), bytes);
    if (grown == nullptr) return;
    // realloc has already freed or reused the old block, so the pointer is released, not freed
    // again. On failure the old block is still owned and valid.
    static_cast<void>(FChars.release());
    FChars.reset(static_cast<char*>(grown));
    FCapacity = bytes;
}

void TTextColumn::Grow(std::size_t bytes) {
    void* grown = std::realloc(FChars.get(), bytes);
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(FChars.release());
    FChars.reset(static_cast<char*>(grown));
    FCapacity = bytes;
}

bool TTextColumn::WasteOutweighsLive() const {
    // Shared rows can push FLive past FUsed, and the unsigned subtraction below would then wrap.
    if (FLive >= FUsed) return false;
    const std::uint64_t waste = FUsed - FLive;
    return waste > MinWaste && waste > FLive;
}

void TTextColumn::Rebuild(std::size_t room, std::size_t skipRow) {
    std::uint64_t live = 0;
    // Counted afresh, once per row, because shared texts are written out once for each row that
    // uses them.
    for (std::size_t r = 0; r < FSpans.size(); ++r)
        if (r != skipRow) live += FSpans[r].Length;
    // Within the limit: the caller checked that the live texts and the room fit.
    const auto capacity = static_cast<std::size_t>(live + room);
    std::unique_ptr<char, TFree> chars(Allocate(capacity));
    if (skipRow < FSpans.size()) FSpans[skipRow] = {};
    std::size_t used = 0;
    for (TTextSpan& s : FSpans) {
        if (s.Length != 0) std::memcpy(chars.get() + used, FChars.get() + s.Offset, s.Length);
        s.Offset = static_cast<std::uint32_t>(used);
        used += s.Length;
    }
    FChars = std::move(chars);
    FCapacity = capacity;
    FUsed = used;
    FLive = live;
    FShared = false;
}

void TTextColumn::Compact() {
    std::uint64_t live = 0;
    for (const TTextSpan& s : FSpans) live += s.Length;
    // Rows sharing bytes get a copy each, which may not fit; they then stay shared.
    if (live > FMaxBytes) return;
    // No row has this index, so no text is dropped.
    Rebuild(0, static_cast<std::size_t>(-1));
}

void TTextColumn::Share(std::size_t from, std::size_t to) {
    const TTextSpan s = FSpans[from];
    FLive += s.Length;
    FLive -= FSpans[to].Length;
    FSpans[to] = s;
    if (s.Length != 0) FShared = true;
}

// Bytes of rows cut off become waste; the buffer and FUsed stay as they are unless no row is left.
void TTextColumn::Resize(std::size_t rows) {
    if (rows == 0) {
        Clear();
        return;
    }
    for (std::size_t r = rows; r < FSpans.size(); ++r) FLive -= FSpans[r].Length;
    FSpans.resize(rows);
}

void TTextColumn::PopBack() {
    const TTextSpan s = FSpans.back();
    FSpans.pop_back();
    // With FUsed 50 and a last text at 40 of length 10, FUsed returns to 40. If bytes were shared,
    // the next append could overwrite another row's text.
    FLive -= s.Length;
    // The last row added is usually the last text appended: its bytes are given back at once.
    if (!FShared && s.Length != 0 && s.Offset + static_cast<std::size_t>(s.Length) == FUsed) FUsed = s.Offset;
}

void TTextColumn::Clear() {
    FSpans.clear();
    FUsed = 0;
    FLive = 0;
    FShared = false;
}

// FShared is left as it was, since rows kept may still share bytes.
void TTextColumn::Keep(const std::vector<std::size_t>& rows) {
    std::vector<TTextSpan> kept;
    kept.reserve(rows.size());
    std::uint64_t live = 0;
    for (const std::size_t r : rows) {
        kept.push_back(FSpans[r]);
        live += FSpans[r].Length;
    }
    FSpans = std::move(kept);
    FLive = live;
    if (FSpans.empty()) Clear();
    if (WasteOutweighsLive()) Compact();
}

} // namespace kalvo

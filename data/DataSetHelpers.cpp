/*
 * Sorts a client data set by one or several fields, splits and trims text, writes numbers for SQL,
 * and inflates zlib data from one memory stream into another under a size limit. SortDataSet
 * relies on SplitText and TrimBlanks for lists of fields. The two failure styles differ: sorting
 * reports to the user in a dialog and returns, while decompression throws EZDecompressionError to
 * its caller.
 */
#include "data/DataSetHelpers.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "data/MemoryStream.h"
#include "platform/app/Application.h"
#include "platform/app/Exceptions.h"
#include "platform/app/FormatSettings.h"

namespace kalvo {

void SortDataSet(TClientDataSet& dataSet, const std::string& fieldNames, TIndexOptions options) {
    try {
        // The active index is let go before the definitions are cleared, so none is removed while
        // in use. A failure further down therefore leaves the data set without its former order.
        dataSet.SetIndexName({});
        dataSet.SetIndexFieldNames({});
        dataSet.IndexDefs().Clear();

        if (fieldNames.find(';') == std::string::npos) {
            const std::string indexName = SortIndexPrefix + fieldNames;
            if (dataSet.IndexDefs().IndexOf(indexName) < 0) dataSet.IndexDefs().Add(indexName, fieldNames, options);
            dataSet.SetIndexName(indexName);
        } else {
            TStringList pieces;
            SplitText(fieldNames, ";", pieces);
            std::string work;
            for (const std::string& piece : pieces) {
                // A field listed twice gets one definition, though it still appears twice in the
                // final list.
                if (dataSet.IndexDefs().IndexOf(piece) < 0) dataSet.IndexDefs().Add(piece, piece, options);
                work += ';';
                work += piece;
            }
            // Each piece went in with a ';' before it, so ";Nome;Tipo" loses its first character.
            // The branch runs only when a ';' was found, so work is never empty here.
            dataSet.SetIndexFieldNames(TrimBlanks(std::string_view(work).substr(1)));
        }
        dataSet.First();
    } catch (const std::exception& error) {
        Application().Dialogs().MessageDlg(std::string("Não é possível ordenar por essa coluna: ") + error.what(),
                                           TMsgDlgType::mtInformation);
    }
}

// Appends to the list without clearing it. Empty pieces are kept: "a;;b" gives "a", "" and "b",
// and an empty text gives one empty item.
TStringList& SplitText(std::string_view text, std::string_view separator, TStringList& list) {
    if (separator.empty()) {
        list.emplace_back(text);
        return list;
    }
    for (;;) {
        const std::size_t at = text.find(separator);
        if (at == std::string_view::npos) {
            list.emplace_back(text);
            return list;
        }
        list.emplace_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
}

std::string FloatToSQL(double value) {
    const TFormatSettings& fs = Application().FormatSettings;
    std::string text = FormatFloat("0.00", value, fs);
    if (text.empty()) return "0.00";
    // The pattern has no grouping, so the only separator in the text is the regional decimal one.
    std::replace(text.begin(), text.end(), ',', '.');
    if (fs.DecimalSeparator != ',' && fs.DecimalSeparator != '.')
        std::replace(text.begin(), text.end(), fs.DecimalSeparator, '.');
    return text;
}

std::string TrimBlanks(std::string_view text) {
    // The cast matters: where char is signed, the bytes of accented UTF-8 letters are negative and
    // would be cut off as blanks.
    auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

namespace {

// Owns a z_stream between inflateInit and inflateEnd.
class TInflater {
public:
    // When this throws, the destructor does not run, so inflateEnd is called only on a stream that
    // was initialised.
    TInflater() {
        if (inflateInit(&FStream) != Z_OK)
            throw EZDecompressionError("Falha ao descompactar a resposta: zlib não iniciou");
    }
    ~TInflater() { inflateEnd(&FStream); }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    z_stream& Stream() { return FStream; }

private:
    // Zeroed because inflateInit reads the input and allocator fields; null allocators select
    // zlib's own.
    z_stream FStream{};
};

[[noreturn]] void RaiseTooLarge(std::size_t limit) {
    throw EZDecompressionError("Falha ao descompactar a resposta: o pacote descompactado passa do limite de " +
                               THTTPClient::LimitText(limit));
}

[[noreturn]] void RaiseZlib(const z_stream& stream, int code) {
    std::string reason = stream.msg ? stream.msg : zError(code);
    throw EZDecompressionError("Falha ao descompactar a resposta: " + reason);
}

} // namespace

void DecompressStream(TMemoryStream& source, TMemoryStream& dest, std::size_t inflateLimit) {
    const std::span<const std::uint8_t> input = source.Remaining();
    // The source counts as read to its end from here on, even if the inflating below throws.
    source.SetPosition(std::max(source.Size(), source.Position()));
    if (input.empty()) {
        dest.SetPosition(0);
        return;
    }

    TInflater inflater;
    z_stream& stream = inflater.Stream();
    TBytes output;
    std::size_t produced = 0;
    std::size_t remainingIn = input.size();
    const std::uint8_t* nextIn = input.data();
    constexpr std::size_t Chunk = 1u << 30; // zlib counts in 32-bit units

    for (;;) {
        if (produced == output.size()) {
            if (output.size() > inflateLimit) RaiseTooLarge(inflateLimit);
            // 100 KB of input start with 400 KB of output, then 800 KB; small inputs start at 64
            // KB. With a limit of SIZE_MAX, adding one would wrap to 0, hence the test.
            const std::size_t grown =
                std::max<std::size_t>(output.size() * 2, std::max<std::size_t>(input.size() * 4, 64 * 1024));
            // One byte past the limit tells "exactly at the limit" from "beyond it".
            output.resize(std::min(grown, inflateLimit == SIZE_MAX ? inflateLimit : inflateLimit + 1));
        }
        if (stream.avail_in == 0 && remainingIn > 0) {
            const std::size_t take = std::min(remainingIn, Chunk);
            stream.next_in = const_cast<Bytef*>(nextIn);
            stream.avail_in = static_cast<uInt>(take);
            nextIn += take;
            remainingIn -= take;
        }
        const std::size_t room = std::min(output.size() - produced, Chunk);
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int code = inflate(&stream, Z_NO_FLUSH);
        produced += room - stream.avail_out;
        if (code == Z_STREAM_END) break;
        // Z_BUF_ERROR only says that no progress was possible this time; the next pass brings more
        // room or input.
        if (code != Z_OK && code != Z_BUF_ERROR) RaiseZlib(stream, code);
        // All input is used, room is left and the end mark has not come: the data was cut short.
        // Without this test the loop would spin forever.
        if (stream.avail_in == 0 && remainingIn == 0 && stream.avail_out > 0)
            throw EZDecompressionError("Falha ao descompactar a resposta: fluxo zlib incompleto");
    }
    // A stream that ends exactly on the extra byte leaves the loop before the check at its top, so
    // the limit is tested once more.
    if (produced > inflateLimit) RaiseTooLarge(inflateLimit);

    output.resize(produced);
    if (dest.Size() == 0 && dest.Position() == 0)
        dest = TMemoryStream(std::move(output)); // the usual case: no second copy of a large packet
    else
        dest.Write(std::span<const std::uint8_t>(output.data(), produced));
    dest.SetPosition(0);
}

} // namespace kalvo

#pragma once
// Free-standing helpers of the data-access library: sorting a client dataset, splitting text,
// writing SQL numeric literals and inflating the application server's compressed answers.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/ClientDataSet.h"
#include "platform/http/HTTPClient.h"

namespace kalvo {

class TMemoryStream;

using TStringList = std::vector<std::string>;

// The name of the index a sort by one column makes: this prefix and the column's name.
inline constexpr const char* SortIndexPrefix = "IDX_";

// Orders `dataSet` by one column ("IDX_<name>" index with `options`) or by a ";"-separated list of
// columns (ascending, through IndexFieldNames). Never raises: a failure shows an information box
// "Não é possível ordenar por essa coluna: <error>" and leaves the dataset in its default order.
void SortDataSet(TClientDataSet& dataSet, const std::string& fieldNames, TIndexOptions options);

// Appends the pieces of `text` between occurrences of `separator` (exact match) to `list` and
// returns it. Empty pieces are kept; an empty separator yields the whole text as one piece.
TStringList& SplitText(std::string_view text, std::string_view separator, TStringList& list);

// `value` as an SQL numeric literal: two decimals, "." as the decimal point, no grouping.
std::string FloatToSQL(double value);

// Blanks and control characters (every byte up to 32) removed from both ends.
std::string TrimBlanks(std::string_view text);

// Upper bound on what DecompressStream inflates: a hostile answer must not exhaust memory. The
// exchange passes its answer limit, so one figure bounds an answer as it comes and once inflated.
inline constexpr auto DefaultInflateLimit = static_cast<std::size_t>(THTTPClient::DefaultMaxAnswerBytes);

// Inflates the zlib stream (RFC 1950) held in `source` from its position to its end, writes the
// output into `dest` at its position and rewinds `dest`. Leaves `source` at its end. An invalid or
// truncated stream, or output beyond `inflateLimit` bytes, raises EZDecompressionError and writes
// nothing. An empty remainder writes nothing and only rewinds `dest`.
void DecompressStream(TMemoryStream& source, TMemoryStream& dest, std::size_t inflateLimit = DefaultInflateLimit);

} // namespace kalvo

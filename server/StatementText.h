#pragma once
// What the server reads in an SQL text before Firebird sees it, through one tokenizer that skips what
// Firebird's lexer skips or takes as one piece: blanks, comments (/* */ and --), string literals
// ('...' with doubled quotes, q'{...}' with a delimiter of its own) and quoted names ("...").
// Words are upper-cased; a keyword inside a literal, a comment or a quoted name is no keyword.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

struct TSqlToken {
    enum class TKind { Word, Literal, Punctuation } Kind = TKind::Word;
    std::string Text; // a word upper-cased, the punctuation character; empty for a literal or quoted name
};

// Every token of the text in order. An unterminated literal, quoted name or comment runs to the end
// (Firebird refuses such a text when it prepares it).
std::vector<TSqlToken> SqlTokens(std::string_view sql);

// The statement's first words, up to `count`, stopping at the first token that is not a word.
std::vector<std::string> LeadingWords(std::string_view sql, std::size_t count);

// How deep the text nests parentheses outside literals and comments.
int ParenthesisDepth(std::string_view sql);

// What a database that takes no writes must not run although its prepared kind is a read: the first
// construct found (its words, e.g. "EXECUTE STATEMENT") and why, or nothing.
struct TReadOnlyRefusal {
    std::string Construct;
    std::string Reason;
};
std::optional<TReadOnlyRefusal> FindReadOnlyRefusal(std::string_view sql);

} // namespace kalvo

/*
 * Cuts an SQL text into words, literals and punctuation, and answers questions from that list
 * without parsing the grammar. SqlTokens does the scanning, with RunEnd and QuotedStringEnd
 * finding where comments and quoted runs stop. The leading words, the parenthesis depth and the
 * search for constructs barred on read-only databases each tokenize the text they are given, so
 * they agree on what counts as a keyword. Nothing is kept between calls except the constant table
 * of constructs.
 */
#include "server/StatementText.h"

#include <algorithm>

#include "server/UsersFile.h"

namespace kalvo {

namespace {

bool IsWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The end of the run that starts at `at` and closes with `close`; a doubled `close` (when `doubled`) stays
// inside. The text's end when it never closes.
std::size_t RunEnd(std::string_view sql, std::size_t at, std::string_view close, bool doubled) {
    // With `doubled`, two closers in a row are stepped over as a pair. For 'it''s', scanned from
    // 1, the quote at 3 has a twin at 4, so the search resumes at 5, finds the quote at 6 and
    // returns 7.
    for (std::size_t i = at;;) {
        const std::size_t end = sql.find(close, i);
        if (end == std::string_view::npos) return sql.size();
        if (doubled && sql.substr(end + close.size(), close.size()) == close) {
            i = end + 2 * close.size();
            continue;
        }
        return end + close.size();
    }
}

// q'<delimiter>...<closing delimiter>' starting at `at` (the q); its end.
std::size_t QuotedStringEnd(std::string_view sql, std::size_t at) {
    // Text that ends right after q' has no delimiter to read, so the run takes the rest.
    if (at + 2 >= sql.size()) return sql.size();
    const char open = sql[at + 2];
    char close = open;
    switch (open) {
    case '(': close = ')'; break;
    case '{': close = '}'; break;
    case '[': close = ']'; break;
    case '<': close = '>'; break;
    default: break;
    }
    // Delimiter and quote must stand together to close, so a lone quote inside is plain content:
    // q'{a'b}' ends at 8, past the }' at 6.
    const char closing[] = {close, '\''};
    return RunEnd(sql, at + 3, std::string_view(closing, 2), false);
}

} // namespace

std::vector<TSqlToken> SqlTokens(std::string_view sql) {
    std::vector<TSqlToken> tokens;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const std::string_view two = sql.substr(i, 2);
        // The cast keeps UTF-8 bytes from 0x80 up out of this branch; as a signed char they would
        // be negative and pass for blanks.
        if (static_cast<unsigned char>(c) <= 0x20) {
            ++i;
        } else if (two == "/*") {
            i = RunEnd(sql, i + 2, "*/", false);
        } else if (two == "--") {
            i = RunEnd(sql, i + 2, "\n", false);
        } else if ((c == 'q' || c == 'Q') && i + 1 < sql.size() && sql[i + 1] == '\'') {
            // Tested before the word branch, because q is itself a word byte. A q that ends a
            // longer word never gets here, as the word's run has already consumed it.
            i = QuotedStringEnd(sql, i);
            tokens.push_back({TSqlToken::TKind::Literal, {}});
        } else if (c == '\'' || c == '"') {
            i = RunEnd(sql, i + 1, std::string_view(&sql[i], 1), true);
            // The token stays, though empty, so that words on either side of a literal don't
            // become neighbours. Comments leave no token.
            tokens.push_back({TSqlToken::TKind::Literal, {}});
        } else if (IsWordByte(c)) {
            const std::size_t start = i;
            while (i < sql.size() && IsWordByte(sql[i])) ++i;
            tokens.push_back({TSqlToken::TKind::Word, UpperAscii(sql.substr(start, i - start))});
        } else {
            // A byte outside ASCII lands here too, so an accented letter yields one token per
            // byte.
            tokens.push_back({TSqlToken::TKind::Punctuation, std::string(1, c)});
            ++i;
        }
    }
    return tokens;
}

std::vector<std::string> LeadingWords(std::string_view sql, std::size_t count) {
    std::vector<std::string> words;
    for (const TSqlToken& token : SqlTokens(sql)) {
        if (token.Kind != TSqlToken::TKind::Word || words.size() == count) break;
        words.push_back(token.Text);
    }
    return words;
}

int ParenthesisDepth(std::string_view sql) {
    // An unmatched ")" leaves the depth at 0 rather than below it: "(a(b))" gives 2 and ")(" gives
    // 1.
    int depth = 0;
    int deepest = 0;
    for (const TSqlToken& token : SqlTokens(sql)) {
        if (token.Kind != TSqlToken::TKind::Punctuation) continue;
        if (token.Text == "(") deepest = std::max(deepest, ++depth);
        if (token.Text == ")") depth = std::max(0, depth - 1);
    }
    return deepest;
}

std::optional<TReadOnlyRefusal> FindReadOnlyRefusal(std::string_view sql) {
    struct TConstruct {
        std::vector<std::string> Words;
        const char* Reason;
    };
    static const std::vector<TConstruct> constructs = {
        {{"EXECUTE", "BLOCK"}, "um bloco pode chegar a qualquer comando por EXECUTE STATEMENT"},
        {{"EXECUTE", "STATEMENT"}, "roda um comando montado em texto, que o servidor não pode conferir antes"},
        {{"ON", "EXTERNAL"}, "conecta a outro banco de dados, que este servidor não serve"},
        {{"GEN_ID"}, "avança um gerador, o que nenhuma transação desfaz"},
        {{"NEXT", "VALUE", "FOR"}, "avança um gerador, o que nenhuma transação desfaz"},
    };
    const std::vector<TSqlToken> tokens = SqlTokens(sql);
    for (std::size_t at = 0; at < tokens.size(); ++at) {
        // The words must be consecutive whole tokens, so a comment or line break between EXECUTE
        // and STATEMENT doesn't hide the pair, while a longer name containing GEN_ID doesn't
        // match. The earliest position in the text wins, not the table's order.
        for (const TConstruct& construct : constructs) {
            const std::size_t length = construct.Words.size();
            if (at + length > tokens.size()) continue;
            bool matches = true;
            for (std::size_t k = 0; k < length && matches; ++k) {
                const TSqlToken& token = tokens[at + k];
                matches = token.Kind == TSqlToken::TKind::Word && token.Text == construct.Words[k];
            }
            if (!matches) continue;
            std::string words;
            for (const std::string& word : construct.Words) words += (words.empty() ? "" : " ") + word;
            return TReadOnlyRefusal{words, construct.Reason};
        }
    }
    return std::nullopt;
}

} // namespace kalvo

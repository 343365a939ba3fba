/*
 * Scans SQL text lexically. SkipLiteralOrComment is the first step of every other scan: quotes,
 * q'…' literals and comments are passed over whole, so their contents are never read as a
 * parameter, a terminator or a keyword. ParseNamedParams, WithoutComments and SplitScript all
 * build on it.
 */
#include "core/db/sql_text.h"

#include <cctype>

namespace vivi::db {
namespace {

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Called with pos at the opening quote. A doubled quote stays inside the literal, so 'it''s' ends
// after its fourth quote; an unclosed literal runs to the end of the text.
size_t SkipQuoted(std::string_view sql, size_t pos, char quote) {
    for (size_t i = pos + 1; i < sql.size(); ++i) {
        if (sql[i] != quote) continue;
        if (i + 1 < sql.size() && sql[i + 1] == quote) {
            ++i;  // doubled quote inside the literal
            continue;
        }
        return i + 1;
    }
    return sql.size();
}

// Firebird's alternative literal q'<...>' (also with (), [], {} or any other character).
size_t SkipAlternative(std::string_view sql, size_t pos) {
    // On entry, pos is at q, pos + 1 at the quote and pos + 2 at the delimiter, which the caller
    // has checked exists. For q'{a}b}' the first brace is followed by b, so the literal ends only
    // after the second brace and its quote.
    char open = sql[pos + 2];
    char close = open == '('   ? ')'
                 : open == '[' ? ']'
                 : open == '{' ? '}'
                 : open == '<' ? '>'
                               : open;
    for (size_t i = pos + 3; i + 1 < sql.size(); ++i) {
        if (sql[i] == close && sql[i + 1] == '\'') return i + 2;
    }
    return sql.size();
}

std::string_view Trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size() && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    size_t end = text.size();
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// The text without comments, for telling what kind of statement it is.
std::string WithoutComments(std::string_view sql) {
    std::string out;
    for (size_t i = 0; i < sql.size();) {
        size_t next = SkipLiteralOrComment(sql, i);
        if (next == i) {
            out += sql[i++];
        } else {
            if (sql[i] == '-' || sql[i] == '/') {
                out += ' ';
            } else {
                out.append(sql.substr(i, next - i));
            }
            i = next;
        }
    }
    return out;
}

// Words of an isql command, upper-cased and separated by single blanks.
std::string NormalisedWords(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : Trim(text)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        // A blank is written only between words, so "  set   term ^ " gives "SET TERM ^".
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool IsIsqlCommand(const std::string& words) {
    // SET NAMES needs a further word, through its trailing blank; the other commands match by
    // prefix, whatever follows them.
    return words == "COMMIT" || words == "COMMIT WORK" || StartsWith(words, "SET SQL DIALECT") ||
           StartsWith(words, "SET NAMES ") || StartsWith(words, "SET AUTODDL");
}

}  // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

size_t SkipLiteralOrComment(std::string_view sql, size_t pos) {
    const char c = sql[pos];
    const char next = pos + 1 < sql.size() ? sql[pos + 1] : '\0';
    if (c == '\'' || c == '"') return SkipQuoted(sql, pos, c);
    // A q starts an alternative literal only when it does not end a name; in seq'x' the quote
    // opens an ordinary literal at the next position.
    if ((c == 'q' || c == 'Q') && next == '\'' && pos + 2 < sql.size() &&
        (pos == 0 || !IsNameChar(sql[pos - 1]))) {
        return SkipAlternative(sql, pos);
    }
    if (c == '-' && next == '-') {
        size_t end = sql.find('\n', pos);
        // A line comment ends just after its newline, or at the end of the text.
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    if (c == '/' && next == '*') {
        size_t end = sql.find("*/", pos + 2);
        return end == std::string_view::npos ? sql.size() : end + 2;
    }
    return pos;
}

NamedSql ParseNamedParams(std::string_view sql) {
    NamedSql result;
    for (size_t i = 0; i < sql.size();) {
        size_t skipped = SkipLiteralOrComment(sql, i);
        if (skipped != i) {
            result.sql.append(sql.substr(i, skipped - i));
            i = skipped;
            continue;
        }
        // A colon needs a letter or an underscore after it, so "::" or ": x" is copied as it
        // stands.
        if (sql[i] == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
            size_t end = i + 1;
            while (end < sql.size() && IsNameChar(sql[end])) ++end;
            // WHERE A = :a OR B = :a becomes WHERE A = ? OR B = ?, with the names A and A, one for
            // each position.
            result.names.push_back(UpperAscii(sql.substr(i + 1, end - i - 1)));
            result.sql += '?';
            i = end;
            continue;
        }
        result.sql += sql[i++];
    }
    return result;
}

std::vector<std::string> SplitScript(std::string_view script) {
    std::vector<std::string> statements;
    std::string terminator = ";";
    size_t start = 0;
    auto finish = [&](size_t end) {
        std::string_view text = Trim(script.substr(start, end - start));
        const std::string words = NormalisedWords(WithoutComments(text));
        // A SET TERM line ends with the old terminator, and the word after it becomes the new one:
        // SET TERM ^ ; sets ^, and SET TERM ; ^ sets ; back.
        if (StartsWith(words, "SET TERM ")) {
            terminator = std::string(Trim(std::string_view(words).substr(9)));
        } else if (!words.empty() && !IsIsqlCommand(words)) {
            // The statement keeps its own comments and case; only the words used to classify it
            // are normalised.
            statements.emplace_back(text);
        }
    };
    for (size_t i = 0; i < script.size();) {
        size_t skipped = SkipLiteralOrComment(script, i);
        if (skipped != i) {
            i = skipped;
        } else if (script.compare(i, terminator.size(), terminator) == 0) {
            finish(i);
            i += terminator.size();
            start = i;
        } else {
            ++i;
        }
    }
    // A last statement with no terminator after it is kept too.
    finish(script.size());
    return statements;
}

}  // namespace vivi::db

/*
 * Splits and joins comma text as the product's string lists do, and takes the name and value out
 * of name=value lines. Split scans the text once: a quoted item runs to a lone closing quote, and
 * a bare item stops at a blank or comma. Join quotes only the items that Split would otherwise
 * break apart or lose.
 */
#include "core/config/comma_text.h"

namespace vivi {
namespace {

bool IsBlank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 1 && u <= ' ';
}

bool NeedsQuotes(std::string_view item) {
    for (char c : item) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || c == '"' || c == ',') return true;
    }
    return false;
}

// A quoted item from `pos` (at the opening quote); leaves `pos` after the closing one.
std::string ExtractQuoted(std::string_view text, size_t& pos) {
    std::string item;
    ++pos;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            // A doubled quote is one literal quote; a quote that is never closed runs the item to
            // the end of the text.
            if (pos + 1 < text.size() && text[pos + 1] == '"') {
                item += '"';
                pos += 2;
                continue;
            }
            ++pos;
            break;
        }
        item += text[pos++];
    }
    return item;
}

}  // namespace

std::vector<std::string> CommaTextSplit(std::string_view text) {
    // The product's lists read comma text as a C string: a NUL ends it. (Reading on past
    // it would also stall the loop below, which neither skips a NUL nor takes it in.)
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> items;
    size_t pos = 0;
    auto skip_blanks = [&] {
        while (pos < text.size() && IsBlank(text[pos])) ++pos;
    };
    skip_blanks();
    while (pos < text.size()) {
        if (text[pos] == '"') {
            items.push_back(ExtractQuoted(text, pos));
        } else {
            const size_t start = pos;
            while (pos < text.size() && static_cast<unsigned char>(text[pos]) > ' ' &&
                   text[pos] != ',') {
                ++pos;
            }
            // A comma with nothing before it gives an empty item: ",a" gives "" and "a", and
            // "a,,b" gives "a", "" and "b".
            items.emplace_back(text.substr(start, pos - start));
        }
        skip_blanks();
        // A comma as the very last byte adds an empty last item, so "a," gives "a" and ""; empty
        // text, or blanks only, gives no items.
        if (pos < text.size() && text[pos] == ',') {
            if (pos + 1 == text.size()) items.emplace_back();
            ++pos;
            skip_blanks();
        }
    }
    return items;
}

std::string CommaTextJoin(const std::vector<std::string>& items) {
    // A lone empty item is written as "" so that it reads back as one item; an empty list gives
    // empty text.
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        const std::string& item = items[i];
        if (!NeedsQuotes(item)) {
            text += item;
            continue;
        }
        text += '"';
        for (char c : item) {
            if (c == '"') text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::string ItemAt(const std::vector<std::string>& items, size_t index) {
    return index < items.size() ? items[index] : std::string();
}

std::string NameOf(std::string_view line) {
    const size_t eq = line.find('=');
    // Without "=" the whole line is the name and ValueOf gives ""; the value keeps any later "=".
    return std::string(eq == std::string_view::npos ? line : line.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
    const size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
}

}  // namespace vivi

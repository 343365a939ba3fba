/*
 * Wraps a FieldValue, tagged by kind, and converts it on request to text, integers, floats or
 * TDateTime days. Null reads as empty text or zero, and text is trimmed and parsed. A value that
 * cannot convert throws DbError with code 0, naming the field and its text.
 */
#include "core/db/field.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/db/error.h"

namespace vivi::db {
namespace {

using Kind = FieldValue::Kind;

// Bytes up to space, control characters included, are cut from both ends; the unsigned cast keeps
// UTF-8 bytes above 127.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The platform's general float text: up to 15 significant digits, ',' as separator,
// an exponent written as "E20" or "E-5".
std::string FormatGeneral(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string out;
    for (const char* p = buffer; *p; ++p) {
        if (*p == '.') {
            out += ',';
        } else if (*p == 'e') {
            out += 'E';
            // After 'e', a '+' is dropped and a '-' kept, and the exponent's leading zeros are
            // skipped but never its last digit: "1e+20" becomes "1E20" and "1e-05" becomes "1E-5".
            ++p;
            if (*p == '-') out += '-';
            while (p[1] == '0' && p[2] != '\0') ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::optional<int64_t> ParseInteger(std::string_view text) {
    text = TrimBlanks(text);
    // from_chars takes no '+', so it is removed here; the whole text must be read, and empty or
    // overflowing text gives nullopt.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> ParseFloat(std::string_view text) {
    std::string copy(TrimBlanks(text));
    // A decimal comma reads as a point, so "3,5" gives 3.5; from_chars ignores the locale.
    for (char& c : copy) {
        if (c == ',') c = '.';
    }
    double value = 0;
    auto [end, ec] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    if (ec != std::errc() || end != copy.data() + copy.size() || copy.empty()) return std::nullopt;
    return value;
}

}  // namespace

void Field::Fail(std::string_view wanted) const {
    throw DbError("Field " + name_ + ": '" + AsString() + "' is not a valid " + std::string(wanted),
                  0);
}

std::string Field::AsString() const {
    switch (value_->kind) {
        case Kind::kNull:
            return {};
        case Kind::kText:
            return value_->text;
        case Kind::kInteger:
            return std::to_string(value_->integer);
        case Kind::kFloat:
            return FormatGeneral(value_->number);
        case Kind::kDate:
            return DateToStr(value_->number);
        case Kind::kTime:
            return TimeToStr(value_->number);
        case Kind::kDateTime:
            return DateTimeToStr(value_->number);
        case Kind::kBoolean:
            return value_->integer ? "True" : "False";
    }
    return {};
}

int64_t Field::AsInt64() const {
    switch (value_->kind) {
        case Kind::kNull:
            return 0;
        case Kind::kInteger:
        case Kind::kBoolean:
            return value_->integer;
        case Kind::kFloat:
            // The bound stays below 2^63 so llround cannot overflow, and the negated test also
            // rejects NaN; 2.5 rounds to 3.
            if (!(std::fabs(value_->number) < 9.2e18)) Fail("integer value");
            return std::llround(value_->number);
        case Kind::kText:
            if (auto value = ParseInteger(value_->text)) return *value;
            // Fail always throws, so text never falls into the next case.
            Fail("integer value");
        default:
            Fail("integer value");
    }
}

int Field::AsInteger() const {
    int64_t value = AsInt64();
    // A value outside int, such as 3000000000, fails even though AsInt64 took it.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        Fail("32-bit integer value");
    }
    return static_cast<int>(value);
}

double Field::AsFloat() const {
    switch (value_->kind) {
        case Kind::kNull:
            return 0;
        case Kind::kInteger:
            return static_cast<double>(value_->integer);
        case Kind::kText:
            if (auto value = ParseFloat(value_->text)) return *value;
            Fail("floating point value");
        // Unlike AsInt64, a boolean is refused here; the date and time kinds return their stored
        // days.
        case Kind::kBoolean:
            Fail("floating point value");
        default:
            return value_->number;
    }
}

TDateTime Field::AsDateTime() const {
    switch (value_->kind) {
        case Kind::kNull:
            return 0;
        case Kind::kDate:
        case Kind::kTime:
        case Kind::kDateTime:
        case Kind::kFloat:
            return value_->number;
        case Kind::kText: {
            std::string_view text = TrimBlanks(value_->text);
            // The ISO form is tried before the local date form, both on the trimmed text.
            if (auto value = TryIsoToDateTime(text)) return *value;
            if (auto value = TryStrToDate(text)) return *value;
            Fail("date");
        }
        default:
            Fail("date");
    }
}

// Passes AsDateTime's result through DateOf, so it fails wherever AsDateTime fails.
TDateTime Field::AsDate() const { return DateOf(AsDateTime()); }

}  // namespace vivi::db

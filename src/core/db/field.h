#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/time/datetime.h"

namespace vivi::db {

// One column's value of the current row, already in the program's terms: text as UTF-8
// (CHAR values keep their trailing blanks, as the database returns them), every exact
// or approximate number, dates and times as TDateTime, text BLOBs as text.
struct FieldValue {
    enum class Kind { kNull, kText, kInteger, kFloat, kDate, kTime, kDateTime, kBoolean };
    Kind kind = Kind::kNull;
    std::string text;     // kText
    int64_t integer = 0;  // kInteger, kBoolean (0 or 1)
    double number = 0;    // kFloat, kDate, kTime, kDateTime
};

// Typed access to a field, in the manner of the product's platform: a NULL reads as "",
// 0 or 0.0 through the plain accessors (the optional ones tell it apart); an integer
// reads as its decimal text; a float as its general text with ',' as the decimal
// separator; a date as "dd/mm/yyyy" and a date-time as DateTimeToStr gives it. A text
// that does not hold the number or date asked for throws DbError (code 0).
class Field {
  public:
    Field(std::string_view name, const FieldValue& value) : name_(name), value_(&value) {}

    bool IsNull() const { return value_->kind == FieldValue::Kind::kNull; }
    FieldValue::Kind kind() const { return value_->kind; }
    std::string AsString() const;
    int AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    TDateTime AsDate() const;  // the date part only

    std::optional<std::string> AsOptionalString() const { return Optional(&Field::AsString); }
    std::optional<int> AsOptionalInteger() const { return Optional(&Field::AsInteger); }
    std::optional<int64_t> AsOptionalInt64() const { return Optional(&Field::AsInt64); }
    std::optional<double> AsOptionalFloat() const { return Optional(&Field::AsFloat); }
    std::optional<TDateTime> AsOptionalDateTime() const { return Optional(&Field::AsDateTime); }

    // get<std::string>, get<int>, get<int64_t>, get<double> and their std::optional forms.
    // A date-time is a double: read it with get<double> or AsDateTime.
    template <typename T>
    T get() const;

    const std::string& name() const { return name_; }

  private:
    template <typename R>
    std::optional<R> Optional(R (Field::*read)() const) const {
        if (IsNull()) return std::nullopt;
        return (this->*read)();
    }
    [[noreturn]] void Fail(std::string_view wanted) const;

    std::string name_;
    const FieldValue* value_;
};

namespace detail {
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <typename T>
T Field::get() const {
    if constexpr (detail::IsOptional<T>::value) {
        if (IsNull()) return std::nullopt;
        return get<typename T::value_type>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return AsString();
    } else if constexpr (std::is_same_v<T, int>) {
        return AsInteger();
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return AsInt64();
    } else if constexpr (std::is_same_v<T, double>) {
        return AsFloat();
    } else {
        static_assert(!sizeof(T), "unsupported field type");
    }
}

}  // namespace vivi::db

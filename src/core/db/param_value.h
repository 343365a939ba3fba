#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Firebird {
class IStatement;
class IMessageMetadata;
}  // namespace Firebird

namespace vivi::db {

class Transaction;

// A value bound to a statement parameter; unset parameters are NULL.
struct ParamValue {
    enum class Kind { kNull, kString, kInteger, kFloat, kDate, kDateTime };
    Kind kind = Kind::kNull;
    std::string text;     // kString, UTF-8
    int64_t integer = 0;  // kInteger
    double number = 0;    // kFloat, kDate and kDateTime (TDateTime)
};

// The layout of a statement's last input message, kept with the statement: building
// message metadata allocates in the client library's shared memory pool, under its lock,
// so executions whose values have the same kinds (and texts of the same size class)
// reuse it. A text longer than its parameter is laid out at its own length, so the
// engine's refusal quotes that length, not the size class.
class InputLayout {
  public:
    InputLayout() = default;
    ~InputLayout();
    InputLayout(const InputLayout&) = delete;
    InputLayout& operator=(const InputLayout&) = delete;

  private:
    friend class InputMessage;
    struct Slot {
        ParamValue::Kind kind;
        unsigned length;  // declared text length; 0 for other kinds
        bool operator==(const Slot&) const = default;
    };
    bool typed_ = false;
    std::vector<unsigned> original_types_;    // the statement's own parameter types
    std::vector<unsigned> original_lengths_;  // and their declared lengths in bytes
    std::vector<Slot> slots_;
    Firebird::IMessageMetadata* metadata_ = nullptr;
    unsigned length_ = 0;
    std::vector<unsigned> offsets_, null_offsets_, types_;
};

// The input message of one execution: its metadata follows the values' own types, so
// Firebird converts each one to its parameter's type (a text into an INTEGER column is
// read as a number); a text bound to a BLOB parameter is written as a blob.
class InputMessage {
  public:
    InputMessage(Firebird::IStatement* statement, const std::vector<const ParamValue*>& values,
                 Transaction& transaction, InputLayout& layout);
    ~InputMessage();
    InputMessage(const InputMessage&) = delete;
    InputMessage& operator=(const InputMessage&) = delete;

    Firebird::IMessageMetadata* metadata() const { return metadata_; }
    unsigned char* buffer() { return count_ ? buffer_.data() : nullptr; }

  private:
    Firebird::IMessageMetadata* metadata_ = nullptr;
    std::vector<unsigned char> buffer_;
    unsigned count_ = 0;
};

}  // namespace vivi::db

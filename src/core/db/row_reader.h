#pragma once

#include <string>
#include <vector>

#include "core/db/field.h"

namespace Firebird {
class IMessageMetadata;
}

namespace vivi::db {

class Transaction;

// Internal to the database layer: the output message of a statement and the decoding of
// each fetched row into FieldValues (text BLOBs are read while the transaction is open).
class RowReader {
  public:
    explicit RowReader(Firebird::IMessageMetadata* metadata);  // takes a reference
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    Firebird::IMessageMetadata* metadata() const { return metadata_; }
    unsigned char* buffer() { return buffer_.data(); }
    const std::vector<std::string>& names() const { return names_; }  // upper-cased aliases

    void Decode(Transaction& transaction, std::vector<FieldValue>& row) const;

  private:
    struct Column {
        unsigned type;
        int sub_type;
        int scale;
        unsigned charset;
        unsigned offset;
        unsigned null_offset;
        unsigned length;
    };

    FieldValue DecodeColumn(Transaction& transaction, const Column& column) const;

    Firebird::IMessageMetadata* metadata_;
    std::vector<unsigned char> buffer_;
    std::vector<Column> columns_;
    std::vector<std::string> names_;
};

}  // namespace vivi::db

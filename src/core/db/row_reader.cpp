/*
 * Decodes rows of a Firebird statement's output message. The constructor takes a reference on the
 * metadata, which the destructor releases, and zeroes a buffer of the message's length. It records
 * each column's type, subtype, scale, character set, offsets and length, with its upper-cased
 * alias in names_ at the same index. The caller fetches a row into buffer(), and Decode then turns
 * every column, in metadata order, into a FieldValue. BLOB columns are read through the
 * transaction passed in, so it must still be open.
 */
#include "core/db/row_reader.h"

#include <cmath>
#include <cstring>

#include "core/db/attachment.h"
#include "core/db/fb_client.h"
#include "core/db/fb_convert.h"
#include "core/db/sql_text.h"
#include "core/db/transaction.h"

namespace vivi::db {
namespace {

using Kind = FieldValue::Kind;

constexpr unsigned kOctets = 1;  // character set of binary text

template <typename T>
T Read(const unsigned char* data) {
    // The value is copied rather than cast, because a column's offset in the buffer need not suit
    // the alignment of T.
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// Reads the whole BLOB in 32 KiB chunks. RESULT_SEGMENT means the segment was longer than the
// chunk and its rest comes with the next call; any other result, such as the end of the data,
// stops the loop. When a call throws, release drops the handle before the error goes on.
std::string ReadBlob(Transaction& transaction, ISC_QUAD id) {
    fb::Status status(transaction.attachment().connection());
    Firebird::IBlob* blob =
        transaction.attachment().handle()->openBlob(&status, transaction.handle(), &id, 0, nullptr);
    std::string bytes;
    try {
        char chunk[32 * 1024];
        for (;;) {
            unsigned length = 0;
            int result = blob->getSegment(&status, sizeof chunk, chunk, &length);
            if (result != Firebird::IStatus::RESULT_OK &&
                result != Firebird::IStatus::RESULT_SEGMENT) {
                break;
            }
            bytes.append(chunk, length);
        }
        blob->close(&status);
    } catch (...) {
        blob->release();
        throw;
    }
    return bytes;
}

// A scaled integer becomes a float: 12345 with scale -2 gives 12345 × 10^-2 = 123.45, while scale
// 0 keeps the exact integer.
FieldValue Integer(int64_t value, int scale) {
    FieldValue out;
    if (scale == 0) {
        out.kind = Kind::kInteger;
        out.integer = value;
    } else {
        out.kind = Kind::kFloat;
        out.number = static_cast<double>(value) * std::pow(10.0, scale);
    }
    return out;
}

FieldValue Number(Kind kind, double value) {
    FieldValue out;
    out.kind = kind;
    out.number = value;
    return out;
}

}  // namespace

RowReader::RowReader(Firebird::IMessageMetadata* metadata) : metadata_(metadata) {
    metadata_->addRef();
    fb::Status status;
    buffer_.assign(metadata_->getMessageLength(&status), 0);
    const unsigned count = metadata_->getCount(&status);
    for (unsigned i = 0; i < count; ++i) {
        // The low bit of a Firebird type marks a nullable column; masking it leaves the base type
        // that DecodeColumn switches on.
        columns_.push_back({metadata_->getType(&status, i) & ~1u, metadata_->getSubType(&status, i),
                            metadata_->getScale(&status, i), metadata_->getCharSet(&status, i),
                            metadata_->getOffset(&status, i), metadata_->getNullOffset(&status, i),
                            metadata_->getLength(&status, i)});
        names_.push_back(UpperAscii(metadata_->getAlias(&status, i)));
    }
}

RowReader::~RowReader() { metadata_->release(); }

void RowReader::Decode(Transaction& transaction, std::vector<FieldValue>& row) const {
    row.clear();
    row.reserve(columns_.size());
    for (const Column& column : columns_) row.push_back(DecodeColumn(transaction, column));
}

FieldValue RowReader::DecodeColumn(Transaction& transaction, const Column& column) const {
    const unsigned char* data = buffer_.data() + column.offset;
    // A nonzero null indicator means SQL NULL, which comes back as a default FieldValue.
    if (Read<short>(buffer_.data() + column.null_offset) != 0) return {};
    const Attachment& attachment = transaction.attachment();
    auto text = [&](std::string bytes) {
        FieldValue out;
        out.kind = Kind::kText;
        // OCTETS text is binary and is kept byte for byte; every other character set goes through
        // the attachment's conversion.
        out.text = column.charset == kOctets ? std::move(bytes) : attachment.FromDb(bytes);
        return out;
    };
    switch (column.type) {
        case SQL_TEXT:
            // CHAR data is read at its full declared length, so any padding stays in the text.
            return text(std::string(reinterpret_cast<const char*>(data), column.length));
        case SQL_VARYING: {
            // VARCHAR data is a two-byte length followed by that many bytes.
            auto length = Read<unsigned short>(data);
            return text(std::string(reinterpret_cast<const char*>(data) + 2, length));
        }
        case SQL_SHORT:
            return Integer(Read<ISC_SHORT>(data), column.scale);
        case SQL_LONG:
            return Integer(Read<ISC_LONG>(data), column.scale);
        case SQL_INT64:
            return Integer(Read<ISC_INT64>(data), column.scale);
        case SQL_FLOAT:
            return Number(Kind::kFloat, Read<float>(data));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return Number(Kind::kFloat, Read<double>(data));
        case SQL_TYPE_DATE:
            return Number(Kind::kDate, fb::DecodeIscDate(Read<ISC_DATE>(data)));
        case SQL_TYPE_TIME:
            return Number(Kind::kTime, fb::DecodeIscTime(Read<ISC_TIME>(data)));
        case SQL_TIMESTAMP:
            return Number(Kind::kDateTime, fb::DecodeIscTimestamp(Read<ISC_TIMESTAMP>(data)));
        case SQL_BOOLEAN: {
            FieldValue out;
            out.kind = Kind::kBoolean;
            out.integer = Read<FB_BOOLEAN>(data) ? 1 : 0;
            return out;
        }
        case SQL_BLOB: {
            std::string bytes = ReadBlob(transaction, Read<ISC_QUAD>(data));
            // A BLOB whose subtype is not text comes back as raw bytes, with no character-set
            // conversion.
            if (column.sub_type != isc_blob_text) {
                FieldValue out;
                out.kind = Kind::kText;
                out.text = std::move(bytes);
                return out;
            }
            return text(std::move(bytes));
        }
        default:
            // Any type not listed throws, so such a column fails once a non-NULL value of it is
            // decoded.
            throw DbError("Unsupported column type " + std::to_string(column.type), 0);
    }
}

}  // namespace vivi::db

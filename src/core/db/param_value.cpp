/*
 * Builds the Firebird input message for one statement execution from ParamValues. The statement's
 * own parameter types are read once into the InputLayout. Each call then derives a slot (kind and
 * text length) per value and rebuilds the metadata only when those slots differ from the layout's
 * last ones. The values are then copied into a zeroed buffer at the metadata's offsets, writing
 * texts bound to BLOB parameters as blobs first.
 */
#include "core/db/param_value.h"

#include <algorithm>
#include <cstring>

#include "core/db/attachment.h"
#include "core/db/fb_client.h"
#include "core/db/fb_convert.h"
#include "core/db/transaction.h"

namespace vivi::db {
namespace {

using Kind = ParamValue::Kind;

// Longest text laid out as VARYING; a longer text for a non-blob parameter makes the constructor
// throw.
constexpr size_t kMaxVarchar = 32765;

bool IsText(unsigned type) { return type == SQL_TEXT || type == SQL_VARYING; }

// The message type of one value; text keeps the parameter's character set so the
// engine transliterates it as the column's own.
void Describe(fb::Status& status, Firebird::IMetadataBuilder* builder, unsigned index,
              unsigned original_type, unsigned text_length, Kind kind) {
    // The low bit of a type marks it nullable; every declared slot takes it, since the null flag
    // is always written.
    auto set = [&](unsigned type, unsigned length) {
        builder->setType(&status, index, type | 1);  // nullable
        builder->setLength(&status, index, length);
        builder->setScale(&status, index, 0);
        builder->setSubType(&status, index, 0);
    };
    switch (kind) {
        case Kind::kNull:
            // A NULL keeps the parameter's own type: only its null flag is read.
            builder->setType(&status, index, original_type | 1);
            break;
        case Kind::kString:
            if (original_type == SQL_BLOB) {
                builder->setType(&status, index, SQL_BLOB | 1);
            } else {
                // Only a non-text parameter has its character set set to 0; a text parameter keeps
                // the one the builder copied. The length below is at least 1, so an empty text
                // still declares one byte.
                if (!IsText(original_type)) builder->setCharSet(&status, index, 0);
                set(SQL_VARYING, std::max(text_length, 1u));
            }
            break;
        case Kind::kInteger:
            set(SQL_INT64, sizeof(ISC_INT64));
            break;
        case Kind::kFloat:
            set(SQL_DOUBLE, sizeof(double));
            break;
        case Kind::kDate:
            set(SQL_TYPE_DATE, sizeof(ISC_DATE));
            break;
        case Kind::kDateTime:
            set(SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
            break;
    }
}

// Writes `bytes` in 32 KB segments and returns the new blob's id for the message; an empty string
// writes no segment and gives an empty blob.
ISC_QUAD WriteBlob(fb::Status& status, Transaction& transaction, const std::string& bytes) {
    ISC_QUAD id{};
    Firebird::IBlob* blob = transaction.attachment().handle()->createBlob(
        &status, transaction.handle(), &id, 0, nullptr);
    try {
        constexpr size_t kSegment = 32 * 1024;
        for (size_t pos = 0; pos < bytes.size(); pos += kSegment) {
            size_t length = std::min(kSegment, bytes.size() - pos);
            blob->putSegment(&status, static_cast<unsigned>(length), bytes.data() + pos);
        }
        blob->close(&status);  // releases the blob
    } catch (...) {
        // close failed or a segment failed, so the blob is released rather than left open.
        blob->release();
        throw;
    }
    return id;
}

// Declared text lengths go by size classes, so texts of similar sizes share a layout. A
// text that cannot fit its parameter keeps its own length: the engine's truncation
// error quotes the length the message declares as the "actual" one.
unsigned TextSlot(size_t size, size_t parameter_length) {
    // Examples: size 20 in a 50-byte parameter gives 32; size 60 in it gives 60; size 20000 where
    // the limit is kMaxVarchar doubles to 32768 and is capped at 32765.
    if (size > parameter_length) return static_cast<unsigned>(size);
    size_t slot = 16;
    while (slot < size) slot *= 2;
    return static_cast<unsigned>(std::min(slot, kMaxVarchar));
}

}  // namespace

InputLayout::~InputLayout() {
    if (metadata_) metadata_->release();
}

InputMessage::InputMessage(Firebird::IStatement* statement,
                           const std::vector<const ParamValue*>& values, Transaction& transaction,
                           InputLayout& layout) {
    const Attachment& attachment = transaction.attachment();
    fb::Status status(attachment.connection());
    // Read once per layout; on failure the vectors are cleared and typed_ stays false, so the next
    // execution reads them again.
    if (!layout.typed_) {
        Firebird::IMessageMetadata* original = statement->getInputMetadata(&status);
        try {
            const unsigned count = original->getCount(&status);
            for (unsigned i = 0; i < count; ++i) {
                layout.original_types_.push_back(original->getType(&status, i) & ~1u);
                layout.original_lengths_.push_back(original->getLength(&status, i));
            }
        } catch (...) {
            original->release();
            layout.original_types_.clear();
            layout.original_lengths_.clear();
            throw;
        }
        original->release();
        layout.typed_ = true;
    }
    count_ = static_cast<unsigned>(layout.original_types_.size());
    // Throws before any metadata is built when the statement takes a different number of values.
    if (count_ != values.size()) throw DbError("Parameter count does not match the statement", 0);

    std::vector<std::string> texts(count_);
    std::vector<InputLayout::Slot> slots(count_);
    for (unsigned i = 0; i < count_; ++i) {
        slots[i] = {values[i]->kind, 0};
        if (values[i]->kind != Kind::kString) continue;
        // Converted first, so every length below counts bytes in the database's encoding.
        texts[i] = attachment.ToDb(values[i]->text);
        // A blob has no length limit and keeps slot length 0.
        if (layout.original_types_[i] == SQL_BLOB) continue;
        if (texts[i].size() > kMaxVarchar) {
            throw DbError("Text of parameter " + std::to_string(i + 1) + " is too long", 0);
        }
        // A text parameter is bounded by its own declared length, any other parameter by
        // kMaxVarchar.
        slots[i].length = TextSlot(texts[i].size(), IsText(layout.original_types_[i])
                                                        ? layout.original_lengths_[i]
                                                        : kMaxVarchar);
    }
    // Rebuilt only on the first execution or when some kind or size class changed.
    if (!layout.metadata_ || slots != layout.slots_) {
        Firebird::IMessageMetadata* original = statement->getInputMetadata(&status);
        Firebird::IMetadataBuilder* builder = nullptr;
        Firebird::IMessageMetadata* built = nullptr;
        try {
            builder = original->getBuilder(&status);
            for (unsigned i = 0; i < count_; ++i) {
                Describe(status, builder, i, layout.original_types_[i], slots[i].length,
                         slots[i].kind);
            }
            built = builder->getMetadata(&status);
            std::vector<unsigned> offsets(count_), null_offsets(count_), types(count_);
            for (unsigned i = 0; i < count_; ++i) {
                offsets[i] = built->getOffset(&status, i);
                null_offsets[i] = built->getNullOffset(&status, i);
                types[i] = built->getType(&status, i) & ~1u;
            }
            layout.length_ = built->getMessageLength(&status);
            layout.offsets_ = std::move(offsets);
            layout.null_offsets_ = std::move(null_offsets);
            layout.types_ = std::move(types);
        } catch (...) {
            if (built) built->release();
            if (builder) builder->release();
            original->release();
            // The old metadata goes too, so the offsets written just above never pair with a stale
            // metadata; the next call rebuilds.
            if (layout.metadata_) layout.metadata_->release();
            layout.metadata_ = nullptr;
            throw;
        }
        builder->release();
        original->release();
        if (layout.metadata_) layout.metadata_->release();
        layout.metadata_ = built;
        layout.slots_ = std::move(slots);
    }
    // The message holds its own reference, so a later rebuild of the layout cannot free metadata
    // still in use.
    metadata_ = layout.metadata_;
    metadata_->addRef();

    // Zero-filled, so bytes past a text's length and unused slots are zero.
    buffer_.assign(layout.length_, 0);
    for (unsigned i = 0; i < count_; ++i) {
        const ParamValue& value = *values[i];
        unsigned char* data = buffer_.data() + layout.offsets_[i];
        auto* null_flag = reinterpret_cast<short*>(buffer_.data() + layout.null_offsets_[i]);
        *null_flag = value.kind == Kind::kNull ? -1 : 0;
        switch (value.kind) {
            case Kind::kNull:
                break;
            case Kind::kString:
                // Goes by the built types: only a parameter Describe kept as SQL_BLOB is written
                // as a blob.
                if (layout.types_[i] == SQL_BLOB) {
                    ISC_QUAD id = WriteBlob(status, transaction, texts[i]);
                    std::memcpy(data, &id, sizeof id);
                } else {
                    // VARYING layout: a two-byte length, then the bytes; the length fits, as texts
                    // were limited to kMaxVarchar.
                    auto length = static_cast<unsigned short>(texts[i].size());
                    std::memcpy(data, &length, sizeof length);
                    std::memcpy(data + sizeof length, texts[i].data(), texts[i].size());
                }
                break;
            case Kind::kInteger:
                std::memcpy(data, &value.integer, sizeof(ISC_INT64));
                break;
            case Kind::kFloat:
                std::memcpy(data, &value.number, sizeof(double));
                break;
            case Kind::kDate: {
                // number is a TDateTime; its date part goes through the shared encoder.
                ISC_DATE date = fb::EncodeIscDate(value.number);
                std::memcpy(data, &date, sizeof date);
                break;
            }
            case Kind::kDateTime: {
                ISC_TIMESTAMP stamp{fb::EncodeIscDate(value.number),
                                    fb::EncodeIscTime(value.number)};
                std::memcpy(data, &stamp, sizeof stamp);
                break;
            }
        }
    }
}

// Drops only this message's reference; the layout keeps its own.
InputMessage::~InputMessage() {
    if (metadata_) metadata_->release();
}

}  // namespace vivi::db

#pragma once

#include <string>
#include <string_view>

namespace Firebird {
class IAttachment;
}

namespace vivi::db {

struct ConnectParams {
    std::string database;  // a file path (embedded engine) or "host:path" (server over TCP)
    std::string user = "SYSDBA";
    std::string password;
    // The connection's character set: the product's databases are 8-bit. Text crosses
    // the layer's edge as UTF-8 and is converted to and from this set ("UTF8": no change).
    std::string charset = "WIN1252";
};

// One attachment to a database. Detaches in its destructor; movable, not copyable.
// Not for use by two threads at once (the pool gives each caller its own).
class Attachment {
  public:
    static Attachment Attach(const ConnectParams& params);
    // Creates the database file (its default character set is the connection's).
    static Attachment Create(const ConnectParams& params, int page_size = 8192);

    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment();

    // False when the connection is gone (server stopped, network lost).
    bool Ping();
    void Detach();

    const ConnectParams& params() const { return params_; }

    // Text to and from the connection's character set.
    std::string ToDb(std::string_view utf8) const;
    std::string FromDb(std::string_view text) const;

    Firebird::IAttachment* handle() const { return handle_; }

  private:
    Attachment(ConnectParams params, Firebird::IAttachment* handle);

    ConnectParams params_;
    const char* iconv_name_ = nullptr;  // nullptr: no conversion
    Firebird::IAttachment* handle_ = nullptr;
};

}  // namespace vivi::db

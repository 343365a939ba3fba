#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "updater/curl_handle.h"
#include "updater/dbx_error.h"

namespace vivi {

// The client side of a connection to an application server of our framework: REST calls
// over plain HTTP to http://HostName:Port/<DatasnapContext>rest/<class>/<method>/args/,
// with the server's session kept from reply to reply. Settings are texts, as the
// framework's connection keeps them; they take effect at the next Open.
class TSQLConnection {
  public:
    std::string HostName;
    std::string Port = "2112";
    std::string DatasnapContext = "datasnap/";
    std::string ConnectTimeout;        // milliseconds
    std::string CommunicationTimeout;  // milliseconds

    // Events run after a successful open and after a close of an open connection.
    std::function<void()> AfterConnect;
    std::function<void()> AfterDisconnect;

    TSQLConnection() = default;
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;
    ~TSQLConnection();

    // Reaches the server (a TCP connect within ConnectTimeout); throws TDBXError with
    // libcurl's code and message when it cannot. Opening an open connection does nothing.
    void Open();
    void Close();
    bool Connected() const { return handle_ != nullptr; }

    // Runs the server method "Class.Method" with the arguments in signature order and
    // gives the reply's "result" array. Throws TDBXError when the connection is closed,
    // the server is not reached or does not answer in time, answers with an error, or
    // answers with something that is not a result.
    nlohmann::json Ejecutar(std::string_view comando, const std::vector<nlohmann::json>& args);

  private:
    std::string UrlBase() const;
    long Milisegundos(const std::string& texto, long def) const;

    CurlPtr handle_;
    std::string sesion_;
};

}  // namespace vivi

#pragma once

#include <boost/beast/http/message.hpp>
#include <string_view>

namespace vivi::http {

// curl, PHP and .NET send a body of more than a kilobyte only once the server has answered
// "Expect: 100-continue" (or after a second or more of waiting): whether a request whose body
// is still to come asks for that answer. An HTTP/1.0 request never does.
bool AsksToContinue(const boost::beast::http::request_header<>& head);

// The interim answer that lets such a client send its body.
inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace vivi::http

/*
 * Tells whether a request head asks for an interim 100 Continue: only HTTP/1.1 or later with that
 * Expect value, in any letter case.
 */
#include "core/http/expect_continue.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

namespace vivi::http {

bool AsksToContinue(const boost::beast::http::request_header<>& head) {
    if (head.version() < 11) return false;
    const auto expect = head[boost::beast::http::field::expect];
    return boost::beast::iequals(expect, "100-continue");
}

}  // namespace vivi::http

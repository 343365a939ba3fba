/*
 * Turns the result values of published methods into JSON, and wraps them in the three reply bodies
 * that the clients read: a result array, an error or an expired session.
 */
#include "core/http/reply.h"

#include "core/time/datetime.h"

namespace vivi::http {

Json ToResult(const std::string& v) { return v; }
Json ToResult(int v) { return v; }
Json ToResult(std::int64_t v) { return v; }
Json ToResult(double v) { return v; }
Json ToResult(bool v) { return v; }
// Only the text of the time is sent, in the same pattern that the clients use for their arguments.
Json ToResult(const DateTimeArg& v) { return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v.value); }
Json ToResult(const JsonValue& v) { return v.value; }

Json ToResult(const StringList& v) {
    // The framework's serialised TStringList: every object of the graph carries an id,
    // the list being 1 and its items counting on from 2.
    Json items = Json::array();
    // Three lines give items with ids 2, 3 and 4.
    int id = 2;
    for (const auto& line : v.lines) {
        items.push_back(Json{{"type", "DBXJSONReflect.TSerStringItem"},
                             {"id", id++},
                             {"fields", Json{{"FString", line}, {"FObject", nullptr}}}});
    }
    return Json{{"type", "DBXJSONReflect.TSerStringList"},
                {"id", 1},
                {"fields", Json{{"FSerStringItemList", std::move(items)},
                                {"FSorted", false},
                                {"FDuplicates", "dupIgnore"},
                                {"FCaseSensitive", false}}}};
}

// An indent of -1 gives a single line, and false leaves non-ASCII characters as UTF-8 instead of
// escaping them.
std::string Dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// `results` is put as it is under "result", so callers pass the array whole.
std::string ResultBody(Json results) { return Dump(Json{{"result", std::move(results)}}); }

std::string ErrorBody(std::string_view message) { return Dump(Json{{"error", message}}); }

std::string SessionExpiredBody(std::string_view message) {
    return Dump(Json{{"SessionExpired", message}});
}

}  // namespace vivi::http

/*
 * Builds the XML-RPC request bodies by plain string concatenation. Each public builder wraps its
 * parameters in MethodCall. Text parameters pass through StringParam and so through XmlEscape, and
 * days pass through Dia. Numbers are written with std::to_string, which yields only digits and a
 * sign, so they need no escaping.
 */
#include "channel/xmlrpc_request.h"

namespace vivi::channel {
namespace {

std::string Dia(TDateTime dia) { return FormatDateTime("dd/mm/yyyy", dia); }

std::string StringParam(std::string_view value) {
    return "<param><value><string>" + XmlEscape(value) + "</string></value></param>";
}

std::string MethodCall(std::string_view method, const std::string& params) {
    // The method name is not escaped; only literals are passed here.
    return "<methodCall><methodName>" + std::string(method) + "</methodName><params>" + params +
           "</params></methodCall>";
}

}  // namespace

std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Only &, < and > are replaced: "a&b" becomes "a&amp;b". Quotes pass unchanged, since no
        // value is written inside an attribute.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string AcquireTokenBody(std::string_view usr_hotel, std::string_view pass_hotel,
                             std::string_view key_rizuru) {
    return MethodCall("acquire_token",
                      StringParam(usr_hotel) + StringParam(pass_hotel) + StringParam(key_rizuru));
}

std::string FetchRoomsValuesBody(std::string_view token, int lcode, TDateTime dia,
                                 int id_habitacion) {
    const std::string day = Dia(dia);
    // The same day is sent as both the start and the end of the range, so a single night is
    // fetched for the one room id, which goes as an int inside an array.
    return MethodCall("fetch_rooms_values",
                      StringParam(token) + StringParam(std::to_string(lcode)) + StringParam(day) +
                          StringParam(day) + "<param><value><array><data><value><int>" +
                          std::to_string(id_habitacion) +
                          "</int></value></data></array></value></param>");
}

std::string UpdateAvailBody(std::string_view token, int lcode, TDateTime dia, int id_habitacion,
                            int disponibilidad) {
    // The room id value carries no type element, while avail is an <int>. The day appears once, as
    // the update's date, and the one days entry holds the new count.
    return MethodCall(
        "update_avail",
        StringParam(token) + StringParam(std::to_string(lcode)) + StringParam(Dia(dia)) +
            "<param><value><array><data><value><struct><member><name>id</name><value>" +
            std::to_string(id_habitacion) +
            "</value></member><member><name>days</name><value><array><data><value><struct>"
            "<member><name>avail</name><value><int>" +
            std::to_string(disponibilidad) +
            "</int></value></member></struct></value></data></array></value></member></struct>"
            "</value></data></array></value></param>");
}

std::string ReleaseTokenBody(std::string_view token) {
    // release_token takes the token as its only parameter.
    return MethodCall("release_token", StringParam(token));
}

}  // namespace vivi::channel

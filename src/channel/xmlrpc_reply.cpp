/*
 * Reads channel-manager replies with pugixml, taking elements by position. The constructor sorts a
 * reply into empty, fault or data, and throws ChannelSinRespuesta for any other document. The
 * getters then read the data array's first value as a status and its second as a message or
 * payload, or read the fault's text. Missing steps give empty nodes rather than errors, so a short
 * reply turns into empty text, or into a throw from StrToInt.
 */
#include "channel/xmlrpc_reply.h"

#include <charconv>

#include "channel/http_post.h"

namespace vivi::channel {

pugi::xml_node NthElement(pugi::xml_node parent, int n) {
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        // n counts down only on elements, so text or comment nodes between tags never shift a
        // position. For n = 1, the first element brings n to 0 and the second is returned.
        if (c.type() == pugi::node_element && n-- == 0) return c;
    }
    return {};
}

std::string Texto(pugi::xml_node node) { return node.text().get(); }

std::string TextoValor(pugi::xml_node value) {
    const pugi::xml_node tipo = NthElement(value, 0);
    // An untyped value has no child element, so its own text is taken.
    return Texto(tipo ? tipo : value);
}

int StrToInt(std::string_view text) {
    int value = 0;
    std::string_view digits = text;
    // from_chars takes no leading '+', so it is stripped here. "+7" reads as 7, while "", "7x", "
    // 7" or an out-of-range number throw, because the whole text must be consumed.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
        throw ChannelSinRespuesta("'" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

XmlRpcReply::XmlRpcReply(std::string_view text) {
    // Blank or empty text returns with forma_ still kVacia, before the parser sees it.
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    pugi::xml_parse_result r = doc_.load_buffer(text.data(), text.size());
    if (!r) throw ChannelSinRespuesta(std::string("respuesta XML no válida: ") + r.description());
    const pugi::xml_node root = doc_.document_element();
    // A proxy's or a maintenance page's document is no answer of the channel manager.
    if (std::string_view(root.name()) != "methodResponse") {
        throw ChannelSinRespuesta("respuesta que no es XML-RPC: <" + std::string(root.name()) +
                                  ">");
    }
    pugi::xml_node first = NthElement(root, 0);
    // A methodResponse without any element child is an empty reply.
    if (!first) return;
    const std::string_view nombre = first.name();
    if (nombre == "fault") {
        forma_ = Forma::kMalConstruida;
        fault_ = first;
        return;
    }
    if (nombre != "params") {
        throw ChannelSinRespuesta("respuesta XML-RPC sin resultado ni fallo: <" +
                                  std::string(nombre) + ">");
    }
    forma_ = Forma::kDatos;
    // This is the path params/param/value/array/data. A missing step yields an empty node, and
    // NthElement of an empty node is empty too, so data_ may end up empty and HasValues is then
    // false.
    data_ = NthElement(NthElement(NthElement(NthElement(first, 0), 0), 0), 0);
}

bool XmlRpcReply::HasValues() const { return static_cast<bool>(NthElement(data_, 0)); }

// A missing first value gives empty text, which StrToInt rejects.
int XmlRpcReply::Status() const { return StrToInt(TextoValor(NthElement(data_, 0))); }

pugi::xml_node XmlRpcReply::Payload() const { return NthElement(NthElement(data_, 1), 0); }

std::string XmlRpcReply::Message() const { return TextoValor(NthElement(data_, 1)); }

namespace {

// The text of every node below, joined by single blanks.
class TextoDe : public pugi::xml_tree_walker {
  public:
    bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_pcdata && node.type() != pugi::node_cdata) return true;
        std::string_view trozo = node.value();
        const size_t a = trozo.find_first_not_of(" \t\r\n");
        if (a == std::string_view::npos) return true;
        trozo = trozo.substr(a, trozo.find_last_not_of(" \t\r\n") - a + 1);
        // Trimmed pieces are joined by one blank, and whitespace-only nodes are skipped, so
        // indentation adds nothing.
        if (!texto.empty()) texto += ' ';
        texto += trozo;
        return true;
    }
    std::string texto;
};

}  // namespace

std::string XmlRpcReply::TextoFallo() const {
    // The usual form: value/struct/member with name faultString.
    for (pugi::xml_node member : fault_.child("value").child("struct").children("member")) {
        if (Texto(member.child("name")) != "faultString") continue;
        return TextoValor(member.child("value"));
    }
    // When there is no faultString member, every text of the fault is joined. For example,
    // <fault><value>bad</value></fault> gives "bad".
    TextoDe todo;
    // traverse is not a const member, so it runs on a copy of the node handle.
    pugi::xml_node fault = fault_;
    fault.traverse(todo);
    return todo.texto;
}

}  // namespace vivi::channel

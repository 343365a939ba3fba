#pragma once

#include <pugixml.hpp>
#include <string>
#include <string_view>

namespace vivi::channel {

// A channel-manager reply, walked the way every call reads it: below the result, elements
// are taken by position, and an XML-RPC fault counts as a malformed reply.
class XmlRpcReply {
  public:
    enum class Forma { kVacia, kMalConstruida, kDatos };

    // Throws ChannelSinRespuesta unless the text is an XML-RPC reply (methodResponse) that
    // holds a result (params), a fault, or nothing: a truncated or malformed document, an
    // HTML page or another document is no answer. An empty text, or a methodResponse with
    // nothing in it, is an empty reply.
    explicit XmlRpcReply(std::string_view text);

    Forma forma() const { return forma_; }

    // The data element (params/param/value/array/data); only when forma() is kDatos.
    pugi::xml_node data() const { return data_; }
    bool HasValues() const;
    // The int of the first value; throws ChannelSinRespuesta when it is no integer.
    int Status() const;
    // What a fault (forma() kMalConstruida) says of itself: its faultString, or else its
    // text; empty when it says nothing.
    std::string TextoFallo() const;
    // The first element inside the second value: the payload of a success.
    pugi::xml_node Payload() const;
    // The second value as text: the message of a failure, the token of acquire_token.
    std::string Message() const;

  private:
    pugi::xml_document doc_;
    Forma forma_ = Forma::kVacia;
    pugi::xml_node data_;
    pugi::xml_node fault_;
};

// Child elements by position (text nodes are skipped); an empty node when missing.
pugi::xml_node NthElement(pugi::xml_node parent, int n);
// The text of an element; empty for a missing one.
std::string Texto(pugi::xml_node node);
// The text of an XML-RPC value: that of its type element (<string>, <int>, ...), or its
// own text when it names no type (an untyped value is a string); empty for a missing one.
std::string TextoValor(pugi::xml_node value);

// A decimal integer with an optional sign; throws ChannelSinRespuesta otherwise (a reply
// whose numbers cannot be read is no answer).
int StrToInt(std::string_view text);

}  // namespace vivi::channel

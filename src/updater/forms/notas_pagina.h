#pragma once

#include <QString>
#include <string>

namespace vivi::forms {

// The installation notes at a web address, as HTML text for the dialog's notes area; empty
// when the address is not http or https or the page cannot be fetched (the dialog then
// shows the address alone). Blocks while it fetches: call it off the window's thread.
QString LeerNotas(const std::string& direccion);

}  // namespace vivi::forms

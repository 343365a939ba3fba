#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace vivi::forms {

// Hands an address to whatever shows web pages; true when it was taken.
using AbridorEnlaces = std::function<bool(const QUrl&)>;

// The desktop's default handler (QDesktopServices).
AbridorEnlaces AbridorDelEscritorio();

// True for a well-formed http or https address with a host.
bool EsDireccionWeb(const QUrl& url);

// Opens `direccion` through `abrir` only when it is a web address: the notes come from a
// remote service, and a file or script address must not start a local program.
bool AbrirEnlaceWeb(const QUrl& direccion, const AbridorEnlaces& abrir);
bool AbrirEnlaceWeb(const QString& direccion, const AbridorEnlaces& abrir);

}  // namespace vivi::forms

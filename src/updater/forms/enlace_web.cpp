/*
 * Guards link opening: an address reaches the opener only when it parses, uses http or https, and
 * names a host. The string overload first trims and strictly parses the text, so a malformed
 * string fails the check.
 */
#include "updater/forms/enlace_web.h"

#include <QDesktopServices>

namespace vivi::forms {

AbridorEnlaces AbridorDelEscritorio() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

bool EsDireccionWeb(const QUrl& url) {
    const QString esquema = url.scheme().toLower();
    return url.isValid() && (esquema == "http" || esquema == "https") && !url.host().isEmpty();
}

bool AbrirEnlaceWeb(const QUrl& direccion, const AbridorEnlaces& abrir) {
    if (!abrir || !EsDireccionWeb(direccion)) return false;
    return abrir(direccion);
}

bool AbrirEnlaceWeb(const QString& direccion, const AbridorEnlaces& abrir) {
    return AbrirEnlaceWeb(QUrl(direccion.trimmed(), QUrl::StrictMode), abrir);
}

}  // namespace vivi::forms

#include "updater/forms/notas_pagina.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>
#include <exception>

#include "updater/forms/enlace_web.h"
#include "updater/idhttp_descarga.h"

namespace vivi::forms {

QString LeerNotas(const std::string& direccion) {
    if (!EsDireccionWeb(QUrl(QString::fromStdString(direccion), QUrl::StrictMode))) return {};
    std::string pagina;
    try {
        TIdHTTPDescarga http;
        pagina = http.Get(direccion);
    } catch (const std::exception&) {
        // The question is asked all the same, with the address alone.
        return {};
    }
    const QByteArray datos = QByteArray::fromStdString(pagina);
    // The page's own charset declaration decides; without one it is read as UTF-8.
    QStringDecoder decoder = QStringDecoder::decoderForHtml(datos);
    if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(datos);
}

}  // namespace vivi::forms

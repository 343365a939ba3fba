/*
 * Painting helpers. One unpacks a product colour byte by byte, so 0x0000FF gives pure red. The
 * other sets a widget's Window palette role and turns on auto-fill so the colour actually shows.
 */
#include "updater/forms/estilo.h"

#include <QPalette>
#include <QWidget>

namespace vivi::forms {

QColor ColorDeProducto(std::uint32_t color) {
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>((color >> 16) & 0xFF));
}

void PintarFondo(QWidget& widget, const QColor& color) {
    QPalette paleta = widget.palette();
    paleta.setColor(QPalette::Window, color);
    widget.setPalette(paleta);
    widget.setAutoFillBackground(true);
}

}  // namespace vivi::forms

#pragma once

#include <QColor>
#include <cstdint>

class QWidget;

namespace vivi::forms {

// A colour as the product stores it: red in the low byte, then green, then blue.
QColor ColorDeProducto(std::uint32_t color);

// Fills the widget's background with `color`.
void PintarFondo(QWidget& widget, const QColor& color);

}  // namespace vivi::forms

#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPixmap>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace vivi::test {

// Runs the event loop until `hecho` holds; false when `limite` passes first.
inline bool Esperar(const std::function<bool()>& hecho,
                    std::chrono::milliseconds limite = std::chrono::seconds(60)) {
    QDeadlineTimer fin(limite);
    while (!hecho()) {
        if (fin.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The first visible top-level window of type T, or null.
template <class T>
T* VentanaVisible() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
    }
    return nullptr;
}

// Saves a picture of the widget in the build folder's updater-pictures/, for a person to
// look at the windows without a desktop.
inline void GuardarImagen(QWidget& widget, const std::string& nombre) {
    const std::filesystem::path carpeta = VIVI_PICTURES_DIR;
    std::filesystem::create_directories(carpeta);
    const std::string ruta = (carpeta / nombre).string();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString(ruta), "PNG")) << ruta;
}

}  // namespace vivi::test

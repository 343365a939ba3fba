#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/version/actualizacion.h"

namespace vivi {

// The yes/no question of the update window, without a screen: the dialog's texts and
// visible parts are fields, and the user's part of the modal loop is OnMostrar, which
// answers with the button handlers. With no OnMostrar (a service has nobody to ask) the
// dialog closes unanswered, which reads as no.
class TFYesNoDialog {
  public:
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;
    static constexpr int kVK_ESCAPE = 27;

    TFYesNoDialog();

    int MostrarPregunta(const TActualizacion& actualizacion, const std::string& pregunta,
                        const std::string& caption);

    void OKBtnClick();
    void CancelBtnClick();
    void FormKeyDown(int key);

    std::function<void(TFYesNoDialog&)> OnMostrar;

    std::string Caption;
    std::string lbMensaje;
    std::string lbURLDocumento;
    bool lbURLDocumentoVisible = false;
    bool lbNovedadesVisible = false;
    std::string WebBrowserURL;  // the page the embedded browser was sent to
    bool WebBrowserVisible = false;
    std::uint32_t pnBottomColor = 0;
    int Respuesta = 0;
    bool Abierto = false;
};

}  // namespace vivi

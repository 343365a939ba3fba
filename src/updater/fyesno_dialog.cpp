/*
 * Model of the update question. MostrarPregunta fills the texts from the update, resets the
 * answer, and runs OnMostrar with Abierto set. The button and key handlers record mrYes or mrNo
 * and clear Abierto, which the screen form checks to decide when to close.
 */
#include "updater/fyesno_dialog.h"

#include "core/version/app_color.h"

namespace vivi {

TFYesNoDialog::TFYesNoDialog() : pnBottomColor(GetAppColor()) {}

int TFYesNoDialog::MostrarPregunta(const TActualizacion& actualizacion,
                                   const std::string& pregunta, const std::string& caption) {
    Caption = caption;
    lbMensaje = pregunta;
    const std::string& notas = actualizacion.URLInstruccionesInstalacion;
    lbURLDocumentoVisible = lbNovedadesVisible = !notas.empty();
    if (!notas.empty()) {
        lbURLDocumento = notas;
        WebBrowserURL = notas;
        WebBrowserVisible = true;
    }
    Respuesta = 0;
    Abierto = true;
    if (OnMostrar) OnMostrar(*this);
    // Cleared once OnMostrar returns, so an unanswered dialog also ends closed, with Respuesta 0.
    Abierto = false;
    return Respuesta;
}

void TFYesNoDialog::OKBtnClick() {
    Respuesta = mrYes;
    Abierto = false;
}

void TFYesNoDialog::CancelBtnClick() {
    Respuesta = mrNo;
    Abierto = false;
}

void TFYesNoDialog::FormKeyDown(int key) {
    if (key == kVK_ESCAPE) CancelBtnClick();
}

}  // namespace vivi

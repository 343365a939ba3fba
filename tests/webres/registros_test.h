#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/forms/lectura.h"

namespace vivi::webres {

// Expects the reader to fail with exactly the conversion message given.
inline void EsperarError(const std::function<void()>& leer, const std::string& mensaje) {
    try {
        leer();
        ADD_FAILURE() << "no error; expected: " << mensaje;
    } catch (const catalog::ErrorConversion& e) {
        EXPECT_EQ(std::string(e.what()), mensaje);
    }
}

}  // namespace vivi::webres

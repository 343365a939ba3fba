#pragma once

#include <chrono>
#include <thread>

namespace vivi::test {

// Polls until cond() holds or the limit passes.
template <class F>
bool EsperarA(F cond, std::chrono::milliseconds limite = std::chrono::seconds(20)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

}  // namespace vivi::test

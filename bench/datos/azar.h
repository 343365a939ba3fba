#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vivi::bench {

// A small generator whose sequence is fixed by its seed on every platform and library
// (the standard distributions are not), so one seed always builds the same hotel.
class Azar {
  public:
    explicit Azar(uint64_t semilla) : estado_(semilla) {}

    uint64_t Siguiente() {  // splitmix64
        uint64_t z = (estado_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number from lo to hi, both included.
    int Entre(int lo, int hi) {
        return lo + static_cast<int>(Siguiente() % static_cast<uint64_t>(hi - lo + 1));
    }
    // True with probability p.
    bool Prob(double p) { return static_cast<double>(Siguiente() >> 11) * 0x1.0p-53 < p; }
    template <typename T>
    const T& Uno(const std::vector<T>& v) {
        return v[Siguiente() % v.size()];
    }
    // An index drawn with the given weights.
    size_t Ponderado(const std::vector<int>& pesos) {
        int total = 0;
        for (int p : pesos) total += p;
        int r = Entre(0, total - 1);
        for (size_t i = 0; i < pesos.size(); ++i) {
            if (r < pesos[i]) return i;
            r -= pesos[i];
        }
        return pesos.size() - 1;
    }
    template <typename T>
    void Barajar(std::vector<T>& v) {
        for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Siguiente() % i]);
    }

  private:
    uint64_t estado_;
};

}  // namespace vivi::bench

#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vivi::http {

// Ordering of names that the clients may write in any case (session keys, class and
// method names).
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                return std::tolower(static_cast<unsigned char>(x)) <
                                                       std::tolower(static_cast<unsigned char>(y));
                                            });
    }
};

}  // namespace vivi::http

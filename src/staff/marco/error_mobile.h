#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vivi::staff {

// A failure that the frame or a method raises with a text of the product.
class ErrorMobile : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    explicit ErrorMobile(std::string_view texto) : std::runtime_error(std::string(texto)) {}
};

}  // namespace vivi::staff

#include "core/http/method_table.h"

#include <stdexcept>

namespace vivi::http {

void MethodTable::AddInfo(MethodInfo info) {
    if (methods_.count(info.name) != 0)
        throw std::logic_error("Method published twice: " + info.name);
    std::string key = info.name;
    methods_.emplace(std::move(key), std::move(info));
}

const MethodInfo* MethodTable::Find(std::string_view name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

}  // namespace vivi::http

/*
 * Stores published methods in a map ordered by NoCaseLess, rejecting a name already present in any
 * case, and serves lookups and name lists.
 */
#include "core/http/method_table.h"

#include <stdexcept>

namespace vivi::http {

void MethodTable::AddInfo(MethodInfo info) {
    // NoCaseLess makes "Save" and "save" the same key, so the second one throws.
    if (methods_.count(info.name) != 0)
        throw std::logic_error("Method published twice: " + info.name);
    // The name is copied first because argument evaluation order is unspecified, and moving info
    // could empty info.name before it is read.
    std::string key = info.name;
    methods_.emplace(std::move(key), std::move(info));
}

const MethodInfo* MethodTable::Find(std::string_view name) const {
    auto it = methods_.find(name);
    return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> MethodTable::Names() const {
    std::vector<std::string> names;
    names.reserve(methods_.size());
    for (const auto& [name, _] : methods_) names.push_back(name);
    return names;
}

}  // namespace vivi::http

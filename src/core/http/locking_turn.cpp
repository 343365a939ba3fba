#include "core/http/locking_turn.h"

#include <utility>

#include "core/http/clave_direccion.h"

namespace vivi::http {

void LockingTurn::Enter(std::string_view ip, std::function<void()> start) {
    {
        std::lock_guard lock(mu_);
        Group& g = groups_[GrupoDeIp(ip)];
        if (g.running >= per_group_) {
            g.waiting.push_back(std::move(start));
            return;
        }
        ++g.running;
    }
    start();
}

void LockingTurn::Leave(std::string_view ip) {
    std::function<void()> next;
    {
        std::lock_guard lock(mu_);
        const auto it = groups_.find(GrupoDeIp(ip));
        if (it == groups_.end()) return;
        Group& g = it->second;
        if (g.waiting.empty()) {
            if (--g.running == 0) groups_.erase(it);
            return;
        }
        next = std::move(g.waiting.front());
        g.waiting.pop_front();
    }
    next();
}

}  // namespace vivi::http

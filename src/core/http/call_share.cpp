#include "core/http/call_share.h"

#include "core/http/clave_direccion.h"

#include <algorithm>

namespace vivi::http {

CallShare::CallShare(std::size_t workers, std::size_t kept)
    : workers_(std::max<std::size_t>(workers, 1)), kept_(std::min(kept, workers_ - 1)) {}

CallShare::CallShare(std::size_t workers) : CallShare(workers, Kept(workers)) {}

std::size_t CallShare::Share(std::size_t active) const {
    return std::max<std::size_t>((workers_ - kept_) / std::max<std::size_t>(active, 1), 1);
}

bool CallShare::Enter(const std::string& ip, const std::function<Call()>& waiting) {
    const std::string address = ClaveDireccion(ip);
    std::lock_guard lock(mu_);
    Address& a = addresses_[address];
    if (a.waiting.empty() && a.running < Share(addresses_.size())) {
        ++a.running;
        return true;
    }
    a.waiting.push_back(waiting());
    queued_.insert(address);
    return false;
}

void CallShare::Release(const std::string& address, Address& a, std::vector<Call>& start) {
    const std::size_t share = Share(addresses_.size());
    while (a.running < share && !a.waiting.empty()) {
        start.push_back(std::move(a.waiting.front()));
        a.waiting.pop_front();
        ++a.running;
    }
    if (a.waiting.empty()) queued_.erase(address);
}

std::vector<CallShare::Call> CallShare::Leave(const std::string& ip) {
    const std::string address = ClaveDireccion(ip);
    std::vector<Call> start;
    std::lock_guard lock(mu_);
    auto it = addresses_.find(address);
    if (it == addresses_.end() || it->second.running == 0) return start;
    Address& a = it->second;
    --a.running;
    if (a.running > 0 || !a.waiting.empty()) {
        Release(address, a, start);
        return start;
    }
    // One address fewer with calls: every other one's share may have grown.
    addresses_.erase(it);
    const std::vector<std::string> queued(queued_.begin(), queued_.end());
    for (const std::string& q : queued) Release(q, addresses_.at(q), start);
    return start;
}

}  // namespace vivi::http

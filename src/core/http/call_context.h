#pragma once

#include <any>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/http/session.h"

namespace vivi::http {

// What a published method gets besides its arguments.
struct CallContext {
    Session& session;
    std::string method;
    // The method was published as one that only reads.
    bool read_only = false;
    // Per-call services that the service's call wrapper provides (for example the
    // call's database transaction); empty unless a wrapper sets it.
    std::any services;

    template <class T>
    T& Services() {
        if (auto* p = std::any_cast<T>(&services)) return *p;
        if (auto* pp = std::any_cast<T*>(&services)) return **pp;
        throw std::logic_error("No per-call services of the requested kind");
    }
};

// Runs around every method call, after its arguments converted: it calls run() (which
// runs the method and takes its result) once, and may prepare ctx.services before and
// finish them after; an exception from run() should leave it again.
using CallWrapper = std::function<void(CallContext& ctx, const std::function<void()>& run)>;

}  // namespace vivi::http

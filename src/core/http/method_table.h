#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/http/arguments.h"
#include "core/http/call_context.h"
#include "core/http/nocase.h"
#include "core/http/reply.h"
#include "core/http/values.h"

namespace vivi::http {

// A published method with its arguments bound: converts them, calls the method through
// the wrapper and returns the "result" array (by-reference values in signature order,
// then the return value).
using MethodInvoker =
    std::function<Json(CallContext&, const std::vector<Arg>&, const CallWrapper&)>;

struct MethodInfo {
    std::string name;
    std::size_t param_count = 0;
    MethodInvoker invoke;
    bool read_only = false;  // the method never writes (see MethodTable::AddReadOnly)
    bool locking = false;    // the method may wait for the booking lock (AddLocking)
};

namespace detail {

template <class P>
using Stored = std::remove_cvref_t<P>;

// A non-const reference parameter carries its value in and is reported back.
template <class P>
constexpr bool kByRef =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;

template <class P, class V>
void AppendIfByRef(Json& out, const V& value) {
    if constexpr (kByRef<P>) out.push_back(ToResult(value));
}

template <class R, class... P, std::size_t... I>
Json Invoke(R (*fn)(CallContext&, P...), CallContext& ctx, const std::vector<Arg>& args,
            const CallWrapper& wrap, std::index_sequence<I...>) {
    if (args.size() != sizeof...(P)) throw ArgumentError("Wrong number of parameters");
    std::tuple<Stored<P>...> values;
    (FromArg(args[I], std::get<I>(values)), ...);
    Json result = Json::array();
    auto run = [&] {
        if constexpr (std::is_void_v<R>) {
            fn(ctx, std::get<I>(values)...);
            (AppendIfByRef<P>(result, std::get<I>(values)), ...);
        } else {
            Json returned = ToResult(fn(ctx, std::get<I>(values)...));
            (AppendIfByRef<P>(result, std::get<I>(values)), ...);
            result.push_back(std::move(returned));
        }
    };
    if (wrap) {
        wrap(ctx, run);
    } else {
        run();
    }
    return result;
}

}  // namespace detail

// The published methods of one server class. Each subsystem adds its own from one
// place; names are looked up without regard to case.
class MethodTable {
  public:
    // fn is a plain function `R fn(CallContext&, P...)`; each P is int, std::int64_t,
    // double, bool, std::string, DateTimeArg or JsonValue, by value, const reference or
    // (to report it back) non-const reference. R is one of those, StringList, or void.
    template <class R, class... P>
    void Add(std::string name, R (*fn)(CallContext&, P...)) {
        AddInfo(Info(std::move(name), fn, false));
    }
    // The same for a method that only reads: its call runs in a read-only transaction,
    // where a write fails. A method that writes anything, draws a generator's next value
    // or commits is added with Add.
    template <class R, class... P>
    void AddReadOnly(std::string name, R (*fn)(CallContext&, P...)) {
        AddInfo(Info(std::move(name), fn, true));
    }
    // The same for a method that takes a lock many calls queue for (the service's booking
    // lock, held from an availability check or a code drawn to the commit): its call runs
    // on the server's threads kept for such calls, so callers waiting for the lock hold
    // none of the threads that read requests and answer the other calls.
    template <class R, class... P>
    void AddLocking(std::string name, R (*fn)(CallContext&, P...)) {
        MethodInfo info = Info(std::move(name), fn, false);
        info.locking = true;
        AddInfo(std::move(info));
    }

    const MethodInfo* Find(std::string_view name) const;
    std::vector<std::string> Names() const;
    std::size_t size() const { return methods_.size(); }

  private:
    template <class R, class... P>
    static MethodInfo Info(std::string name, R (*fn)(CallContext&, P...), bool read_only) {
        MethodInfo info{std::move(name), sizeof...(P), nullptr, read_only};
        info.invoke = [fn](CallContext& ctx, const std::vector<Arg>& args,
                           const CallWrapper& wrap) {
            return detail::Invoke(fn, ctx, args, wrap, std::index_sequence_for<P...>{});
        };
        return info;
    }

    void AddInfo(MethodInfo info);  // throws std::logic_error on a duplicate name

    std::map<std::string, MethodInfo, NoCaseLess> methods_;
};

// Published classes by name, looked up without regard to case.
using ClassTable = std::map<std::string, MethodTable, NoCaseLess>;

}  // namespace vivi::http

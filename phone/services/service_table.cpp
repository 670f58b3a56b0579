#include "phone/services/service_table.h"

#include <array>
#include <cstdio>
#include <memory>
#include <tuple>
#include <type_traits>

#include "phone/phone.h"
#include "phone/services/services.h"
#include "phone/services/unimplemented.h"

namespace phone {

namespace {

std::string format_arg(Phone&, std::int32_t v) { return std::to_string(v); }
std::string format_arg(Phone&, std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, v < 10 ? "%u" : "0x%x", v);
  return buf;
}
template <class T>
std::string format_arg(Phone&, gptr<T> v) {
  if (!v.addr) return "null";
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v.addr);
  return buf;
}
std::string format_arg(Phone& p, const GuestText& t) {
  if (t.null()) return "null";
  return p.log().quote_text(t.text);
}
std::string format_arg(Phone& p, const GuestCode& c) { return p.describe_address(c.addr); }
std::string format_arg(Phone&, const VarArgs&) { return "..."; }

template <auto Fn>
struct Invoker;

template <class R, class... A, R (*Fn)(Phone&, A...)>
struct Invoker<Fn> {
  static void invoke(Phone& p, ArgReader& r, ServiceCall& call) {
    // Braced initialisation reads the arguments left to right.
    std::tuple<A...> args{ArgTraits<A>::read(r)...};
    if (call.tracing) {
      std::apply(
          [&](const auto&... a) {
            std::string s;
            ((s += (s.empty() ? "" : ", ") + format_arg(p, a)), ...);
            call.args = std::move(s);
          },
          args);
    }
    if constexpr (std::is_void_v<R>) {
      std::apply([&](auto&... a) { Fn(p, a...); }, args);
    } else {
      R res = std::apply([&](auto&... a) { return Fn(p, a...); }, args);
      call.has_result = true;
      call.result = result_word(res);
    }
  }
};

constexpr ServiceInfo kServices[] = {
#define SVC(num, name, ret, params, doc) {num, #name, false, service_implemented(#name), &Invoker<&svc::name>::invoke},
#define ENTRY(num, name, ret, doc) {num, #name, true, service_implemented(#name), &Invoker<&svc::name>::invoke},
#include "platform/services.def"
#undef SVC
#undef ENTRY
};

const auto& by_number() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<const ServiceInfo*, 0x10000>>();
    t->fill(nullptr);
    for (const auto& s : kServices) (*t)[s.number] = &s;
    return t;
  }();
  return *table;
}

}  // namespace

const ServiceInfo* find_service(std::uint32_t number) {
  if (number >= 0x10000) return nullptr;
  return by_number()[number];
}

const ServiceInfo* find_service(std::string_view name) {
  for (const auto& s : kServices)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace phone

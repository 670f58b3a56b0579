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
  // One-digit values stay decimal and the rest turn to hex: 9 gives "9", 10 gives "0xa".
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
// A null pointer and an empty string both leave the text empty; the address keeps them apart in
// the trace.
std::string format_arg(Phone& p, const GuestText& t) {
  if (t.null()) return "null";
  return p.log().quote_text(t.text);
}
std::string format_arg(Phone& p, const GuestCode& c) { return p.describe_address(c.addr); }
// Printing the words would take them from the reader this object shares with the service, which
// would then miss them.
std::string format_arg(Phone&, const VarArgs&) { return "..."; }

// Results read as their types say: an address in hex, a text buffer as its
// text, a status by name.
std::string format_result(Phone&, std::int32_t v, bool status) {
  if (status && v == 0) return "ok";
  if (status && v == -1) return "refused";
  return std::to_string(v);
}
std::string format_result(Phone& p, std::uint32_t v, bool) { return format_arg(p, v); }
template <class T>
std::string format_result(Phone& p, gptr<T> v, bool) {
  return format_arg(p, v);
}
std::string format_result(Phone& p, gptr<char> v, bool) {
  if (!v.addr) return "null";
  // The service has already run by now, so text that cannot be read must not become a fault just
  // because tracing is on. The address is shown instead.
  try {
    return p.log().quote_text(p.memory().read_text(v.addr));
  } catch (const GuestFault&) {
    return format_arg(p, gptr<void>(v.addr));
  }
}

template <auto Fn>
struct Invoker;

template <class R, class... A, R (*Fn)(Phone&, A...)>
struct Invoker<Fn> {
  // shows_text: the trace adds the text the call left in its first
  // argument, a text buffer, to the result.
  static void invoke(Phone& p, ArgReader& r, ServiceCall& call, bool status, bool shows_text) {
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
      if (call.tracing) call.result_text = format_result(p, res, status);
      if constexpr (sizeof...(A) > 0) {
        if constexpr (std::is_same_v<std::tuple_element_t<0, std::tuple<A...>>, gptr<char>>) {
          if (shows_text && call.tracing) call.result_text += " " + format_result(p, std::get<0>(args), false);
        }
      }
    }
  }
};

// A result whose token in the list is T_STATUS, rather than a count or a handle.
constexpr bool is_status(std::string_view result_token) { return result_token == "T_STATUS"; }

// Services that write a text into a buffer and answer its length: the
// trace shows the text.
constexpr std::string_view kTextMakers[] = {"FormatText"};
constexpr bool makes_text(std::string_view name) {
  for (auto s : kTextMakers)
    if (s == name) return true;
  return false;
}

template <auto Fn, bool Status, bool ShowsText>
void invoke(Phone& p, ArgReader& r, ServiceCall& call) {
  Invoker<Fn>::invoke(p, r, call, Status, ShowsText);
}

constexpr ServiceInfo kServices[] = {
#define SVC(num, name, ret, params, ...)                                     \
  {num, #name, false, is_status(#ret), service_implemented(#name), false, \
   &invoke<&svc::name, is_status(#ret), makes_text(#name)>},
#define EMULATOR_SVC(num, name, ret, params, ...)                            \
  {num, #name, false, is_status(#ret), service_implemented(#name), true, \
   &invoke<&svc::name, is_status(#ret), makes_text(#name)>},
#define ENTRY(num, name, ret, ...) \
  {num, #name, true, false, service_implemented(#name), false, &invoke<&svc::name, false, false>},
#include "platform/services.def"
#undef SVC
#undef EMULATOR_SVC
#undef ENTRY
};

// Every number once, each in its range: a service has a stub below
// kStubCount, a table entry is an entry base plus a stub's number.
constexpr bool numbers_are_sound() {
  for (std::size_t i = 0; i < std::size(kServices); ++i) {
    const ServiceInfo& s = kServices[i];
    if (s.is_entry ? (s.number < kTableEntryBase || s.number >= kTableEntryBase + kStubCount) : s.number >= kStubCount)
      return false;
    for (std::size_t j = i + 1; j < std::size(kServices); ++j)
      if (kServices[j].number == s.number) return false;
  }
  return true;
}
static_assert(numbers_are_sound(), "platform/services.def: a number is used twice or lies outside its range");

// Built on the first call and kept from then on. The 65,536 pointers live on the heap, since an
// array of that size is a lot for a stack.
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
  // Keeps the index inside the array; a smaller number that no service uses finds a null pointer
  // there.
  if (number >= 0x10000) return nullptr;
  return by_number()[number];
}

const ServiceInfo* find_service(std::string_view name) {
  for (const auto& s : kServices)
    if (name == s.name) return &s;
  return nullptr;
}

}  // namespace phone

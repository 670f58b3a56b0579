#include "tools/services_doc/service_reference.h"

#include <cctype>
#include <cstdlib>

#include "phone/services/service_table.h"

namespace qmkit {

namespace {

enum class Kind { kService, kEntry, kEmulator, kGroup };

struct Listed {
  Kind kind;
  const char* number;  // a group's id
  const char* name;    // a group's title
  const char* result;
  const char* params;  // "(T_U32 size)"; empty for an entry
  const char* summary;
};

// The list itself, unexpanded: the type tokens stay as written.
constexpr Listed kListed[] = {
#define SVC(num, name, ret, params, doc) {Kind::kService, #num, #name, #ret, #params, doc},
#define EMULATOR_SVC(num, name, ret, params, doc) {Kind::kEmulator, #num, #name, #ret, #params, doc},
#define ENTRY(num, name, ret, doc) {Kind::kEntry, #num, #name, #ret, "", doc},
#define GROUP(id, title) {Kind::kGroup, #id, title, "", "", ""},
#include "platform/services.def"
#undef SVC
#undef EMULATOR_SVC
#undef ENTRY
#undef GROUP
};

std::string_view word_of(std::string_view token) {
  if (token == "T_I32" || token == "T_STATUS") return "int";
  if (token == "T_U32") return "unsigned";
  if (token == "T_PTR") return "void*";
  if (token == "T_CPTR") return "const void*";
  if (token == "T_TEXT") return "const char*";
  if (token == "T_BUF") return "char*";
  if (token == "T_WIDE") return "WideHeader*";
  if (token == "T_CODE") return "Callback";
  if (token == "T_VARARGS") return "...";
  if (token == "T_VOID") return "void";
  return token;
}

// The text between the bracket at `open` and its partner.
std::size_t closing(std::string_view s, std::size_t open, char in, char out) {
  int depth = 0;
  for (std::size_t i = open; i < s.size(); ++i) {
    if (s[i] == in) ++depth;
    if (s[i] == out && --depth == 0) return i;
  }
  return std::string_view::npos;
}

// A pointer to `inner`; a function type gets the (*) of a function pointer.
std::string pointer_to(const std::string& inner) {
  auto paren = inner.find('(');
  if (paren == std::string::npos) return inner + "*";
  return inner.substr(0, paren) + "(*)" + inner.substr(paren);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':'; }

}  // namespace

std::string program_types(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (!is_word(s[i])) {
      out += s[i++];
      continue;
    }
    std::size_t end = i;
    while (end < s.size() && is_word(s[end])) ++end;
    const std::string_view word = s.substr(i, end - i);
    // T_P(X) and gptr<X> are pointers to X.
    if ((word == "T_P" && end < s.size() && s[end] == '(') || (word == "gptr" && end < s.size() && s[end] == '<')) {
      const char open = s[end], close = open == '(' ? ')' : '>';
      const auto last = closing(s, end, open, close);
      if (last != std::string_view::npos) {
        out += pointer_to(program_types(s.substr(end + 1, last - end - 1)));
        i = last + 1;
        continue;
      }
    }
    out += word_of(word);
    i = end;
  }
  return out;
}

std::vector<Parameter> parameters_of(std::string_view tokens) {
  std::vector<Parameter> out;
  if (tokens.size() < 2 || tokens.front() != '(') return out;
  const std::string_view inner = tokens.substr(1, tokens.size() - 2);
  // Split at the commas outside brackets.
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= inner.size(); ++i) {
    const char c = i < inner.size() ? inner[i] : ',';
    if (c == '(' || c == '<') ++depth;
    if (c == ')' || c == '>') --depth;
    if (c != ',' || depth != 0) continue;
    std::string_view one = inner.substr(from, i - from);
    from = i + 1;
    while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
    if (one.empty()) continue;
    if (auto eq = one.find(" ="); eq != std::string_view::npos) one = one.substr(0, eq);
    if (one == "T_VARARGS") {
      out.push_back({"...", "..."});
      continue;
    }
    const auto space = one.rfind(' ');
    if (space == std::string_view::npos) continue;
    out.push_back({std::string(one.substr(space + 1)), program_types(one.substr(0, space))});
  }
  return out;
}

const std::vector<ServiceEntry>& service_entries() {
  static const std::vector<ServiceEntry> entries = [] {
    std::vector<ServiceEntry> v;
    std::string_view group;
    for (const auto& l : kListed) {
      if (l.kind == Kind::kGroup) {
        group = l.number;
        continue;
      }
      const bool is_entry = l.kind == Kind::kEntry;
      const auto number = static_cast<std::uint32_t>(std::strtoul(l.number, nullptr, 16));
      const auto* phone_side = phone::find_service(number);
      std::string params = is_entry ? "()" : program_types(l.params);
      ServiceEntry e{l.number, l.name, is_entry, program_types(l.result) + " " + l.name + params,
                     phone_side && phone_side->implemented, l.summary};
      e.emulator_own = l.kind == Kind::kEmulator;
      e.group = group;
      e.result = program_types(l.result);
      if (!is_entry) e.parameters = parameters_of(l.params);
      v.push_back(std::move(e));
    }
    return v;
  }();
  return entries;
}

const std::vector<ServiceGroup>& service_groups() {
  static const std::vector<ServiceGroup> groups = [] {
    std::vector<ServiceGroup> v;
    for (const auto& l : kListed)
      if (l.kind == Kind::kGroup) v.push_back({l.number, l.name});
    return v;
  }();
  return groups;
}

std::string services_markdown() {
  std::string md =
      "# The phone's services\n"
      "\n"
      "Every service of the phone, generated from `platform/services.def`; do not edit this file by hand.\n"
      "Regenerate it and the pages with `cmake --build --preset debug --target services_md`; `qmphone --services`\n"
      "prints the same table.\n"
      "\n"
      "A program calls a service by its name, as `platform/svc.h` declares it: the wrapper is a software\n"
      "interrupt carrying the number, with the arguments where the ARM procedure call standard puts them.\n"
      "A number of 0x8000 and above is a table entry: its call gives the entry itself, an address or a value.\n"
      "8-bit texts are Windows-1251; wide strings are the phone's 16-bit text. A service the phone does not\n"
      "implement is reported as a fault of the calling program and gives a harmless result. A service marked\n"
      "\"emulator\" is this phone's own, for programs under development: the firmware has none of them.\n"
      "\n"
      "The pages of each group say what every argument means, what comes back and which errors:\n";
  for (const auto& g : service_groups())
    md += "[" + std::string(g.title) + "](services/" + std::string(g.id) + ".md) · ";
  md += "and [the messages the phone sends](services/messages.md).\n"
        "\n"
        "| number | name | signature | phone | what it does |\n"
        "|---|---|---|---|---|\n";
  for (const auto& e : service_entries()) {
    md += "| " + std::string(e.number) + " | [" + std::string(e.name) + "](services/" + std::string(e.group) +
          ".md#" + lower(e.name) + ") | `" + e.signature + "` | " +
          (e.emulator_own ? "emulator" : e.implemented ? "yes" : "no") + " | " + std::string(e.summary) + " |\n";
  }
  return md;
}

}  // namespace qmkit

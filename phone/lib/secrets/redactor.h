// The one policy for secrets in what leaves the phone: which texts are
// secret and how they are shown. Every sink (the event log, the call trace,
// the faults, the runner's timeline and JSON lines, bcfg's listing) shows a
// secret as kMask.
//
// Two kinds of secret:
// - fields: `name=value` pairs (cookies, query parameters) whose names come
//   from configuration (the runner passes the agent's; a test passes its
//   own). The value is masked wherever the name stands before it, even when
//   the value is cut off or was never seen before, and whole, as far as a
//   value of its kind goes: a cookie's up to ';', CR or LF, as the agent
//   takes it (blanks, quotes, '<', '>' and '&' included), a query
//   parameter's up to the end of a query value;
// - values: texts the phone has learnt (a password, a cookie handed out),
//   masked wherever they occur, as Windows-1251 and as UTF-8.

#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace phone::secrets {

inline constexpr std::string_view kMask = "***";

// Where the value of a field ends.
enum class FieldKind {
  kCookie,  // at ';', CR or LF
  kQuery,   // at kQueryValueEnds
};

class Redactor {
 public:
  struct Field {
    std::string name;
    FieldKind kind;
  };

  // `name` without its '='. An empty name, or one already there, is ignored.
  void add_field(std::string_view name, FieldKind kind);
  const std::vector<Field>& fields() const { return fields_; }
  std::vector<std::string> field_names() const;

  // Values shorter than kShortestValue would blank out ordinary text;
  // their fields still hide them.
  static constexpr std::size_t kShortestValue = 3;
  void add_value(std::string_view cp1251);
  std::size_t value_count() const { return values_.size(); }
  bool knows(std::string_view cp1251) const { return values_.find(cp1251) != values_.end(); }

  // Every field value and every known value replaced by kMask.
  std::string redact(std::string text) const;
  // Only the known values: for a text redacted before (an event as it was
  // logged, a trace's arguments redacted piece by piece before they were
  // quoted), whose fields are masked already; a second pass over them
  // would take a quote or what follows a mask for part of a cookie's value.
  std::string mask_values(std::string text) const;

  // The values of the secret fields in `text` that are complete there: the
  // value ends before a delimiter of its kind, not at the end of the text.
  std::vector<std::string> complete_field_values(std::string_view text) const;

  // The longest `name=` of the fields, for scanners that keep a tail.
  std::size_t longest_field() const { return longest_field_; }

 private:
  std::vector<Field> fields_;
  std::size_t longest_field_ = 0;
  struct LongerFirst {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
      return a.size() != b.size() ? a.size() > b.size() : a < b;
    }
  };
  // Longer first, so that a value inside another never splits it.
  std::set<std::string, LongerFirst> values_;
};

// Where a field's name may begin: at the start or after one of these, so
// that `bypass=` is not `pass=`.
bool starts_field(std::string_view text, std::size_t at);
// Where a query parameter's value ends: the next parameter, the end of the
// request target or of a line, a quoted text or a tag around a link.
inline constexpr std::string_view kQueryValueEnds = ";& \t\r\n\"'<>#";
// Where a cookie value ends (as the agent reads it).
inline constexpr std::string_view kCookieValueEnds = ";\r\n";

}  // namespace phone::secrets

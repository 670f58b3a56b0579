#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/answer_format.h"

namespace qmservice {

// What the feed reports for an account.
struct Counters {
  int messages = 0, friends = 0, events = 0, photos = 0, videos = 0, groups = 0;
  bool operator==(const Counters&) const = default;
};

// The field of each slot of the feed record (answer_format::Counter::slot).
inline constexpr int Counters::*kCounterSlots[answer_format::kCounterCount] = {
    &Counters::messages, &Counters::friends, &Counters::events, &Counters::photos, &Counters::videos, &Counters::groups,
};

// The counters' names by slot: messages, friends, events, photos, videos, groups.
inline constexpr std::array<std::string_view, answer_format::kCounterCount> kCounterNames = [] {
  std::array<std::string_view, answer_format::kCounterCount> names{};
  for (int slot = 0; slot < answer_format::kCounterCount; ++slot) names[slot] = answer_format::counter_in_slot(slot).name;
  return names;
}();

// The four values a login hands out. They fit the agent's buffers (99, 19,
// 9 and 99 characters) and never contain ';'.
struct Cookies {
  std::string remixpass, remixmid, remixchk, remixsid;
  bool operator==(const Cookies&) const = default;
};

// A feed request with a valid session resolves to this.
struct FeedView {
  std::string id;
  Counters counters;
};

using CookieJar = std::map<std::string, std::string, std::less<>>;

// Accounts, their counters and the session of each account's last login.
// Thread-safe.
class AccountBook {
 public:
  // Adds an account, or replaces the password and counters of a known one
  // (its id and session stay).
  void add(std::string email, std::string password, Counters counters);
  bool set_counters(std::string_view email, Counters counters);
  std::optional<Counters> counters(std::string_view email) const;
  // The cookies of the last login; nothing before the first.
  std::optional<Cookies> cookies(std::string_view email) const;

  bool credentials_valid(std::string_view email, std::string_view password) const;
  // Starts a new session; the previous one's cookies stop being valid.
  std::optional<Cookies> login(std::string_view email, std::string_view password);
  // The account whose last login handed out exactly these cookies.
  std::optional<FeedView> session(const CookieJar& sent) const;

 private:
  struct Account {
    std::string password;
    Counters counters;
    std::uint64_t id = 0;
    std::uint32_t logins = 0;
    std::optional<Cookies> session;
  };

  mutable std::mutex mutex_;
  std::map<std::string, Account, std::less<>> accounts_;
  std::uint64_t next_id_ = 1001;
};

}  // namespace qmservice

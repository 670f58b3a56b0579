/*
 * Keeps accounts in a map keyed by e-mail, under one mutex that each public method holds while it
 * touches the map. login stores a fresh set of cookies in the account, and session later finds the
 * account by comparing a request's cookies with that set. Results are copies, so callers hold
 * nothing that points into the map once the lock is released.
 */
#include "tools/qmservice/account_book.h"

#include "platform/session_cookies.h"
#include "tools/qmservice/cookie_values.h"

namespace qmservice {
namespace {

// A missing cookie reads as empty text. The view points into the jar, which must outlive it.
std::string_view value_of(const CookieJar& jar, std::string_view name) {
  const auto it = jar.find(name);
  return it == jar.end() ? std::string_view{} : std::string_view{it->second};
}

}  // namespace

void AccountBook::add(std::string email, std::string password, Counters counters) {
  std::lock_guard lock(mutex_);
  // try_emplace leaves a known entry as it is, so ids are spent on new accounts alone: 1001, then
  // 1002.
  auto [it, inserted] = accounts_.try_emplace(std::move(email));
  if (inserted) it->second.id = next_id_++;
  it->second.password = std::move(password);
  it->second.counters = counters;
}

bool AccountBook::set_counters(std::string_view email, Counters counters) {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(email);
  if (it == accounts_.end()) return false;
  it->second.counters = counters;
  return true;
}

std::optional<Counters> AccountBook::counters(std::string_view email) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(email);
  if (it == accounts_.end()) return std::nullopt;
  return it->second.counters;
}

std::optional<Cookies> AccountBook::cookies(std::string_view email) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(email);
  if (it == accounts_.end()) return std::nullopt;
  return it->second.session;
}

bool AccountBook::credentials_valid(std::string_view email, std::string_view password) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(email);
  return it != accounts_.end() && it->second.password == password;
}

std::optional<Cookies> AccountBook::login(std::string_view email, std::string_view password) {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(email);
  if (it == accounts_.end() || it->second.password != password) return std::nullopt;
  Account& account = it->second;
  // The count goes up first, so the first login is number 1, and each new number gives new
  // remixchk and remixsid values.
  account.session = make_cookies(it->first, account.password, account.id, ++account.logins);
  return account.session;
}

std::optional<FeedView> AccountBook::session(const CookieJar& sent) const {
  const std::string_view mid = value_of(sent, QM_COOKIE_MID);
  std::lock_guard lock(mutex_);
  for (const auto& [email, account] : accounts_) {
    if (!account.session || account.session->remixmid != mid) continue;
    const Cookies& expected = *account.session;
    const bool valid = value_of(sent, QM_COOKIE_PASS) == expected.remixpass &&
                       value_of(sent, QM_COOKIE_CHK) == expected.remixchk &&
                       value_of(sent, QM_COOKIE_SID) == expected.remixsid &&
                       value_of(sent, QM_COOKIE_EMAIL) == email;
    // Ids are distinct, so no other account can have this mid and one wrong value ends the search.
    if (!valid) return std::nullopt;
    return FeedView{expected.remixmid, account.counters};
  }
  return std::nullopt;
}

}  // namespace qmservice

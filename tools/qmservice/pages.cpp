#include "tools/qmservice/pages.h"

namespace qmservice {
namespace {

std::string page(std::string_view title, std::string_view body) {
  std::string text = "<html><head><title>";
  text += title;
  text += "</title></head><body>\n";
  text += body;
  text += "\n</body></html>\n";
  return text;
}

// Writes its own leading comma, so counters can follow the id or one another without separator
// handling: friends 2 adds ",friends{count=2}".
void add_counter(std::string& text, std::string_view key, int value) {
  text += ',';
  text += key;
  text += "{count=";
  text += std::to_string(value);
  text += '}';
}

}  // namespace

std::string feed_record(const FeedView& view) {
  std::string text = QM_FEED_MARKER + view.id;
  for (const answer_format::Counter& c : answer_format::kCounters)
    add_counter(text, c.name, view.counters.*kCounterSlots[c.slot]);
  text += '}';
  return text;
}

std::string feed_page(const FeedView& view) { return page("Feed", feed_record(view)); }

std::string oversize_feed_page(const FeedView& view, std::size_t at_least) {
  static constexpr std::string_view kFiller =
      "<!-- ............................................................ -->\n";
  // The record goes in first and the filler after it. Whole filler lines are added until the body
  // alone reaches at_least, and the markup from page() then takes the result past it, even when
  // at_least is 0.
  std::string body = feed_record(view);
  body += '\n';
  while (body.size() < at_least) body += kFiller;
  return page("Feed", body);
}

std::string login_ok_page() { return page("Welcome", "<p>You are logged in.</p>"); }

std::string login_failed_page() {
  return page("Log in", "<p>Wrong e-mail or password.</p>");
}

std::string session_error_page() {
  return page("Log in", "<p>Your session has ended. Please log in again.</p>");
}

std::string server_error_page() {
  return page("Error", "<p>The service is temporarily unavailable.</p>");
}

// Puts the number into the text, so 404 reads "Error 404."; the status of the answer itself is set
// by the caller.
std::string status_page(int status) {
  return page("Error", "<p>Error " + std::to_string(status) + ".</p>");
}

}  // namespace qmservice

/*
 * Builds a RecordedRequest from the bytes of a request head, using httplib to decode the path and
 * the query. HeadScanner finds where a growing head ends; describe_request does not run it and
 * takes the caller's word in `complete`. It then splits the bytes into lines, giving the first to
 * parse_request_line and storing those with a colon as headers.
 */
#include "tools/qmservice/request_head.h"

#include <httplib.h>

namespace qmservice {
namespace {

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void parse_request_line(std::string_view line, RecordedRequest& request) {
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return;
  request.method = line.substr(0, first);
  // For "GET /a?x=1 HTTP/1.0" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4, "/a?x=1". The path is then "/a" and the query text "x=1". A line with fewer than two spaces
  // has already returned with all fields empty.
  request.target = line.substr(first + 1, second - first - 1);
  const auto question = request.target.find('?');
  request.path = httplib::detail::decode_url(request.target.substr(0, question), false);
  if (question != std::string::npos) {
    httplib::Params params;
    httplib::detail::parse_query_text(request.target.substr(question + 1), params);
    request.query.insert(params.begin(), params.end());
  }
}

}  // namespace

std::optional<std::size_t> HeadScanner::scan(std::string_view bytes) {
  while (searched_ < bytes.size()) {
    const auto newline = bytes.find('\n', searched_);
    if (newline == std::string_view::npos) {
      // The next call resumes here, but line_start_ still marks where the current line began, so
      // the whole line is tested once its newline comes.
      searched_ = bytes.size();
      return std::nullopt;
    }
    const std::string_view line = bytes.substr(line_start_, newline - line_start_);
    line_start_ = searched_ = newline + 1;
    if (strip_cr(line).empty()) return line_start_;
  }
  return std::nullopt;
}

RecordedRequest describe_request(std::string raw, bool complete) {
  RecordedRequest request;
  request.complete = complete;
  std::string_view rest = raw;
  bool first = true;
  // Only whole lines count; an unfinished last line is left out.
  for (auto newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
    const std::string_view line = strip_cr(rest.substr(0, newline));
    rest.remove_prefix(newline + 1);
    if (line.empty()) break;
    if (first) {
      parse_request_line(line, request);
      first = false;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                 std::string(trim(line.substr(colon + 1))));
  }
  // The fields filled above are copies; only the local views still refer to `raw`, and they are
  // not used after this move.
  request.raw = std::move(raw);
  return request;
}

}  // namespace qmservice

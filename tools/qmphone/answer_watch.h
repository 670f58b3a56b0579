// What the agent received: for each answer that ends its request cycle, a
// timeline line with the status and the size, and for a feed answer the six
// counters the agent parsed from it, read from its `feed_info` record once
// `Parsing` has run. Only numbers are shown, never the answer's text, so no
// cookie or password can appear.
//
//   answer    200, 1.2 KB: messages 3, friends 1, events 0, photos 0, videos 0, groups 0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace phone {
class Phone;
}

namespace qmphone {

// The status code of an HTTP status line at the start, if there is one.
std::optional<int> answer_status(std::string_view answer);
// "312 B", "1.2 KB".
std::string answer_size(std::size_t bytes);

// Logs an "answer" event for every answer of the agent's socket, from now
// on, for as long as the phone lives.
void watch_answers(phone::Phone& phone);

}  // namespace qmphone

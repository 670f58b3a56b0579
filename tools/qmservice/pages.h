#pragma once

#include <string>

#include "tools/qmservice/account_book.h"

namespace qmservice {

// Bodies of the peer's answers. None but the feed pages contains
// "info{id=", and none contains a cookie key, since the agent searches the
// whole answer for both.

// "info{id=<id>,friends{count=..},messages{count=..},events..,photos..,
// videos..,groups..}": friends first, the order the agent searches in.
std::string feed_record(const FeedView& view);

std::string feed_page(const FeedView& view);
// The feed page padded past `at_least` bytes, record near the start.
std::string oversize_feed_page(const FeedView& view, std::size_t at_least);
std::string login_ok_page();
std::string login_failed_page();
std::string session_error_page();
std::string server_error_page();
std::string status_page(int status);

}  // namespace qmservice

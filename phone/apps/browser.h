// The phone's browser: opens .url files (ExecuteFile hands them over) and
// records the link it loaded. No page is fetched; the link is what a user
// would see in the address bar, and the log shows it with the password
// masked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace phone {

class Phone;

class Browser {
 public:
  // Link files larger than this are not links.
  static constexpr std::size_t kMaxLinkFile = 16 * 1024;

  struct OpenedLink {
    std::uint64_t tick;
    std::string file;   // the .url file, Windows-1251 guest path
    std::string link;   // the link's bytes as the file holds them
    std::string shown;  // UTF-8, as the log shows it: pass= value masked
  };

  explicit Browser(Phone& phone);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // Reads the link file and loads its link; false (with a log line) when
  // the file is missing, unreadable, too large or holds no link.
  bool open_link_file(const std::string& guest_path);
  const std::vector<OpenedLink>& opened() const { return opened_; }

 private:
  bool fail(const std::string& guest_path, const std::string& why);

  Phone& phone_;
  std::vector<OpenedLink> opened_;
};

}  // namespace phone

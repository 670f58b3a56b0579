#include "phone/apps/browser.h"

#include <fstream>

#include "phone/apps/link_text.h"
#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"
#include "phone/lib/vfs/drives.h"

namespace phone {

Browser::Browser(Phone& phone) : phone_(phone) {
  // The handler holds this, so the browser must stay alive and in place while the phone can call
  // it.
  phone_.register_file_handler(".url", [this](Phone&, const std::string& path) { return open_link_file(path); });
}

Browser::~Browser() = default;

bool Browser::fail(const std::string& guest_path, const std::string& why) {
  phone_.log().add("browser", "the browser could not open \"" + cp1251_to_utf8(guest_path) + "\": " + why);
  return false;
}

bool Browser::open_link_file(const std::string& guest_path) {
  auto info = phone_.drives().stat(guest_path);
  auto host = phone_.drives().resolve(guest_path);
  if (!info || !host) return fail(guest_path, "there is no such file");
  if (info->is_dir) return fail(guest_path, "it is a folder");
  if (info->size > kMaxLinkFile) return fail(guest_path, "it is too large for a link file");

  std::ifstream in(*host, std::ios::binary);
  if (!in.is_open()) return fail(guest_path, "it cannot be read");
  std::string content(kMaxLinkFile + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  if (in.bad()) return fail(guest_path, "it cannot be read");
  content.resize(static_cast<std::size_t>(in.gcount()));
  if (content.size() > kMaxLinkFile) return fail(guest_path, "it is too large for a link file");

  auto link = link_from_file(content);
  if (!link) return fail(guest_path, "it holds no link");
  // First, so that the password is hidden in everything logged from now on.
  const auto names = phone_.log().secrets().field_names();
  for (const auto& secret : parameter_values(*link, names)) phone_.log().add_secret(secret);
  std::string shown = cp1251_to_utf8(phone_.log().redact(mask_parameters(*link, names)));
  opened_.push_back({phone_.now(), guest_path, *link, shown});
  phone_.log().add("browser", "the browser opened " + shown);
  return true;
}

}  // namespace phone

// bcfg's reader and its check, with the input as a settings file; every
// value the reader finds is read back through its label path.
#include <cstdint>
#include <span>

#include "phone/lib/bcfg/check.h"
#include "phone/lib/bcfg/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  phone::bcfg::CheckOptions any_size;
  auto problems = phone::bcfg::check(bytes, any_size);
  phone::bcfg::CheckOptions agent_size;
  agent_size.expected_size = 3480;
  (void)phone::bcfg::check(bytes, agent_size);
  auto file = phone::bcfg::SettingsFile::parse(bytes);
  if (!file) return 0;
  for (const auto& r : file->records()) (void)file->value_of(r);
  return 0;
}

/*
 * Carries out the commands on whole files held in memory. show, get and set go through load, which
 * reads and parses; check works on the raw bytes and new starts from the built-in block. Both
 * writing commands end in write_file_atomically, and failures come back as result values that are
 * printed here and turned into exit code 1.
 */
#include "tools/bcfg/commands.h"

#include <optional>

#include "phone/lib/bcfg/check.h"
#include "phone/lib/bcfg/settings_file.h"
#include "programs/qmagent/settings/config_data.h"
#include "tools/bcfg/file_io.h"
#include "tools/bcfg/show_tree.h"

namespace bcfg_cli {
namespace {

using phone::bcfg::SettingsFile;

// An empty result means the reason is already printed, so callers just return 1.
std::optional<SettingsFile> load(const std::filesystem::path& file, std::ostream& err) {
  auto bytes = read_file(file);
  if (!bytes) {
    err << "bcfg: " << bytes.error() << '\n';
    return std::nullopt;
  }
  auto parsed = SettingsFile::parse(*bytes);
  if (!parsed) {
    err << "bcfg: " << file.string() << ": " << parsed.error() << '\n';
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace

int show_command(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
  auto settings = load(file, err);
  if (!settings) return 1;
  print_tree(*settings, out);
  return 0;
}

int get_command(const std::filesystem::path& file, const std::string& path, std::ostream& out, std::ostream& err) {
  auto settings = load(file, err);
  if (!settings) return 1;
  auto value = settings->get(path);
  if (!value) {
    err << "bcfg: " << value.error() << '\n';
    return 1;
  }
  out << *value << '\n';
  return 0;
}

// Applies the edits in order to the copy in memory, so a later edit works on the result of earlier
// ones. A bad edit does not stop the loop: the remaining ones are still tried so that one run
// reports every failure.
int set_command(const std::filesystem::path& file, const std::vector<std::string>& edits, std::ostream& err) {
  auto settings = load(file, err);
  if (!settings) return 1;
  bool failed = false;
  for (const auto& edit : edits) {
    // The first '=' separates, so a value may contain more of them but a path may not: "A/B=x=y"
    // sets A/B to "x=y".
    auto eq = edit.find('=');
    if (eq == std::string::npos) {
      err << "bcfg: \"" << edit << "\" is not PATH=VALUE\n";
      failed = true;
      continue;
    }
    auto done = settings->set(std::string_view(edit).substr(0, eq), std::string_view(edit).substr(eq + 1));
    if (!done) {
      err << "bcfg: " << done.error() << '\n';
      failed = true;
    }
  }
  // Some edits may already have changed `settings`; returning before the write is what keeps the
  // file as it was.
  if (failed) {
    err << "bcfg: nothing written, " << file.string() << " is unchanged\n";
    return 1;
  }
  auto written = write_file_atomically(file, settings->bytes());
  if (!written) {
    err << "bcfg: " << written.error() << '\n';
    return 1;
  }
  return 0;
}

int new_command(const std::filesystem::path& file, bool force, std::ostream& err) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing also counts as
  // existing and needs --force.
  if (!force && std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
    err << "bcfg: " << file.string() << " exists; use --force to replace it\n";
    return 1;
  }
  auto written = write_file_atomically(file, config_default_bytes());
  if (!written) {
    err << "bcfg: " << written.error() << '\n';
    return 1;
  }
  return 0;
}

int check_command(const std::filesystem::path& file, bool any_size, std::ostream& out, std::ostream& err) {
  // Does not use load, which would end with the one reason that parsing gives.
  auto bytes = read_file(file);
  if (!bytes) {
    err << "bcfg: " << bytes.error() << '\n';
    return 1;
  }
  phone::bcfg::CheckOptions options;
  // Left unset with any_size, so no size is asked for.
  if (!any_size) options.expected_size = phone::bcfg::kAgentBlockSize;
  auto problems = phone::bcfg::check(*bytes, options);
  // Problems are the result of this command and go to `out`; only a failed read goes to `err`.
  // Both return 1.
  for (const auto& problem : problems) out << file.string() << ": " << problem.reason << '\n';
  if (!problems.empty()) return 1;
  out << file.string() << ": sound\n";
  return 0;
}

}  // namespace bcfg_cli

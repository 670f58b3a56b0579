#include "phone/apps/settings_editor.h"

#include "phone/lib/bcfg/field_text.h"
#include "phone/lib/text/cp1251.h"
#include "phone/machine/heap.h"
#include "phone/phone.h"
#include "phone/lib/vfs/file_table.h"

namespace phone {

namespace {

// No settings file comes near this; a larger one is refused, not read.
constexpr std::size_t kLargestFile = 256 * 1024;

bcfg::Result<std::vector<std::uint8_t>> read_guest_file(vfs::FileTable& files, const std::string& guest_path) {
  int fd = files.open(guest_path, kOpenRead | kOpenBinary, kModeRead, kPhoneOwner);
  if (fd < 0) return bcfg::Error{"cannot open " + cp1251_to_utf8(guest_path)};
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[4096];
  bool too_large = false;
  for (;;) {
    int n = files.read(fd, chunk);
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // Checked after each chunk, so no more than 262144 + 4096 bytes are ever held. The loop is
    // left by break, not return, so that the descriptor is still closed below.
    if (bytes.size() > kLargestFile) {
      too_large = true;
      break;
    }
  }
  files.close(fd);
  if (too_large) return bcfg::Error{cp1251_to_utf8(guest_path) + " is too large for a settings file"};
  return bytes;
}

bcfg::Status write_guest_file(vfs::FileTable& files, const std::string& guest_path,
                              std::span<const std::uint8_t> bytes) {
  // Truncating matters when the new content is shorter: otherwise the tail of the old file would
  // stay behind it.
  int fd = files.open(guest_path, kOpenWrite | kOpenCreate | kOpenTruncate | kOpenBinary, kModeRead | kModeWrite,
                      kPhoneOwner);
  if (fd < 0) return bcfg::Error{"cannot write " + cp1251_to_utf8(guest_path)};
  int n = files.write(fd, bytes);
  // Closed before the count is judged, so a short write releases the descriptor too.
  files.close(fd);
  if (n != static_cast<int>(bytes.size()))
    return bcfg::Error{"only " + std::to_string(n < 0 ? 0 : n) + " of " + std::to_string(bytes.size()) +
                       " bytes of " + cp1251_to_utf8(guest_path) + " were written"};
  return bcfg::Done{};
}

}  // namespace

SettingsEditor::SettingsEditor(Phone& phone) : phone_(phone) {
  // The handler passes back only a bool, so the reason for a failure has to go to the log here.
  phone_.register_file_handler(".bcfg", [this](Phone&, const std::string& guest_path) {
    auto opened = open(guest_path);
    if (!opened) phone_.log().add("editor", "settings editor cannot open " + cp1251_to_utf8(guest_path) + ": " +
                                                opened.error());
    return opened.ok();
  });
}

SettingsEditor::~SettingsEditor() {
  for (const auto& [path, text] : path_texts_) phone_.heap().free(text);
}

bcfg::Status SettingsEditor::open(const std::string& guest_path) {
  auto bytes = read_guest_file(phone_.files(), guest_path);
  if (!bytes) return bcfg::Error{bytes.error()};
  auto parsed = bcfg::SettingsFile::parse(*bytes);
  if (!parsed) return bcfg::Error{parsed.error()};
  // The editor's state changes only from here on: a file that cannot be read or parsed leaves the
  // one opened before, with its edits, in place. A successful open replaces it, unsaved edits
  // included.
  file_ = std::move(*parsed);
  path_ = guest_path;
  learn_passwords();
  phone_.log().add("editor", "settings editor opened " + cp1251_to_utf8(guest_path));
  return bcfg::Done{};
}

void SettingsEditor::close() {
  file_.reset();
  path_.clear();
}

bcfg::Status SettingsEditor::set(std::string_view label_path, std::string_view utf8_value) {
  if (!file_) return bcfg::Error{"no settings file is open"};
  auto done = file_->set(label_path, utf8_value);
  if (done) learn_passwords();
  return done;
}

// Needs an open file, as file_ is used without a check; both callers make sure of it. Each call
// goes through all the records again, so unchanged values are handed to the log once more.
void SettingsEditor::learn_passwords() {
  // A password shown masked here stays masked in every log of the phone.
  for (const auto& r : file_->records()) {
    if (!r.is_secret()) continue;
    auto value = bcfg::field_text(file_->value_of(r));
    phone_.log().add_secret(value);
  }
}

bcfg::Result<std::string> SettingsEditor::get(std::string_view label_path) const {
  if (!file_) return bcfg::Error{"no settings file is open"};
  return file_->get(label_path);
}

bcfg::Status SettingsEditor::save() {
  if (!file_) return bcfg::Error{"no settings file is open"};
  auto written = write_guest_file(phone_.files(), path_, file_->bytes());
  if (!written) return written;
  // The file is already written at this point. If the heap cannot hold the path, the call returns
  // an error and no message is posted, but the new content stays on the drive.
  std::uint32_t text = path_text(path_);
  if (!text) return bcfg::Error{"no memory for the path of message 1009"};
  phone_.log().add("editor", "settings editor saved " + cp1251_to_utf8(path_));
  phone_.post_message(kMsgConfigSaved, 0, text, 0);
  return bcfg::Done{};
}

bcfg::Status SettingsEditor::edit_and_save(const std::string& guest_path, const std::vector<Edit>& edits) {
  // A file already open under exactly this path is not read again, so edits made earlier through
  // set are kept and saved along with these.
  if (!file_ || path_ != guest_path) {
    auto opened = open(guest_path);
    if (!opened) return opened;
  }
  for (const auto& [label, value] : edits) {
    auto done = set(label, value);
    // Edits accepted before the refused one stay in the open file, and a later save would write
    // them.
    if (!done) return bcfg::Error{label + ": " + done.error()};
  }
  return save();
}

// Repeated saves of one path share one text, so they do not use up the heap, and a message still
// in the queue keeps a valid pointer. A failed allocation is not remembered, so the next save
// tries again.
std::uint32_t SettingsEditor::path_text(const std::string& guest_path) {
  auto it = path_texts_.find(guest_path);
  if (it != path_texts_.end()) return it->second;
  std::uint32_t text = phone_.texts().alloc_text(guest_path, kPhoneOwner);
  if (text) path_texts_.emplace(guest_path, text);
  return text;
}

}  // namespace phone

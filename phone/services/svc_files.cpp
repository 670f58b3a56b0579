// File services over the phone's drives, and opening a file by its kind.
#include <vector>

#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"
#include "phone/services/services.h"
#include "phone/lib/bcfg/field_text.h"
#include "phone/lib/bcfg/settings_file.h"
#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_table.h"

namespace phone::svc {

namespace {
// Carries out file calls on the drives and the table of open files. FileOpen gives a descriptor
// that the read, write, seek and close calls take, and these five report the table's last error
// through with_error. FileStat asks the drives directly and writes its own error code, and
// ExecuteFile hands the path to the phone. One read or write moves at most this many bytes,
// 1048576.
constexpr std::uint32_t kMaxTransfer = 1u << 20;
// Settings files above 65536 bytes are not searched for secrets.
constexpr std::uint64_t kMaxSettingsFile = 64 * 1024;

// Compares the last five characters with ASCII capitals lowered, so "A.BCFG" matches. The length
// test comes first because size() - 5 would wrap round for a shorter path.
bool is_settings_file(std::string_view path) {
  if (path.size() < 5) return false;
  std::string ext(path.substr(path.size() - 5));
  for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext == ".bcfg";
}

// A program that opens a settings file may go on to show or send its
// password; the phone learns it here so no log or trace shows it in the clear.
void learn_settings_secrets(Phone& phone, std::string_view path) {
  // The size is looked up before the file is read, so a large one is never loaded. Every failure
  // here just returns and leaves the program's open as it was.
  auto info = phone.drives().stat(path);
  if (!info || info->is_dir || info->size > kMaxSettingsFile) return;
  auto bytes = phone.drives().read_file(path);
  if (!bytes) return;
  auto file = bcfg::SettingsFile::parse({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()});
  if (!file) return;
  for (const auto& r : file->records()) {
    if (r.is_secret()) phone.log().add_secret(bcfg::field_text(file->value_of(r)));
  }
}

// The file operation is written as the argument for result, so it has finished before this body
// asks for last_error. A null err skips the write.
std::int32_t with_error(Phone& phone, gptr<unsigned> err, std::int32_t result) {
  if (err) phone.memory().write<std::uint32_t>(err.addr, static_cast<std::uint32_t>(phone.files().last_error()));
  return result;
}
}  // namespace

std::int32_t FileOpen(Phone& phone, GuestText path, std::uint32_t flags, std::uint32_t mode, gptr<unsigned> err) {
  // Held in a named local so that it lives until the call returns, not just for this statement.
  auto injected = phone.injector().file_operation(phone.drives());
  std::int32_t fd = phone.files().open(path.text, flags, mode, phone.current_owner());
  // Done only for a successful open, and before the descriptor reaches the program, so the secrets
  // are known before it can read them.
  if (fd >= 0 && is_settings_file(path.text)) learn_settings_secrets(phone, path.text);
  return with_error(phone, err, fd);
}

std::int32_t FileRead(Phone& phone, std::int32_t fd, gptr<void> dst, std::uint32_t size, gptr<unsigned> err) {
  auto injected = phone.injector().file_operation(phone.drives());
  // Cut before the view is taken, so the view never spans more than the limit. A program wanting
  // more has to call again.
  size = std::min(size, kMaxTransfer);
  auto view = phone.memory().view(dst.addr, size);
  return with_error(phone, err, phone.files().read(fd, view));
}

std::int32_t FileWrite(Phone& phone, std::int32_t fd, gptr<void> src, std::uint32_t size, gptr<unsigned> err) {
  auto injected = phone.injector().file_operation(phone.drives());
  size = std::min(size, kMaxTransfer);
  auto view = phone.memory().view(src.addr, size);
  std::vector<std::uint8_t> bytes(view.begin(), view.end());
  return with_error(phone, err, phone.files().write(fd, bytes));
}

std::int32_t FileClose(Phone& phone, std::int32_t fd, gptr<unsigned> err) {
  auto injected = phone.injector().file_operation(phone.drives());
  return with_error(phone, err, phone.files().close(fd));
}

std::int32_t FileSeek(Phone& phone, std::int32_t fd, std::int32_t offset, std::int32_t origin, gptr<unsigned> err) {
  auto injected = phone.injector().file_operation(phone.drives());
  return with_error(phone, err, phone.files().seek(fd, offset, origin));
}

std::int32_t FileStat(Phone& phone, GuestText path, gptr<FileStatRecord> stat, gptr<unsigned> err) {
  auto info = phone.drives().stat(path.text);
  // Written on success too, so an old error code does not linger in the program's variable.
  if (err) phone.memory().write<std::uint32_t>(err.addr, info ? file_error::kNone : file_error::kNotFound);
  if (!info) return -1;
  if (stat) {
    FileStatRecord rec{};
    // A size beyond 32 bits is reported as 4294967295; a plain cast would turn 5368709120 into
    // 1073741824.
    rec.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(info->size, 0xFFFFFFFFu));
    rec.attributes = info->is_dir ? 0x10 : 0;
    phone.memory().write(stat.addr, rec);
  }
  return 0;
}

// Returns 1 for success and 0 for failure, unlike the 0 and -1 of FileStat.
std::int32_t ExecuteFile(Phone& phone, gptr<WideHeader> path, std::uint32_t, std::uint32_t) {
  std::string guest = u16_to_cp1251(phone.texts().read_wide(path.addr));
  return phone.execute_file(guest) ? 1 : 0;
}

}  // namespace phone::svc

/*
 * Assembles the phone and ties its parts together with callbacks. The constructor wires the CPU to
 * the dispatcher and the program table, boots the firmware, then builds drives, files, devices and
 * the phone's own programs on top; the destructor takes the last two groups down in reverse.
 * Messages and symbol calls go on to the dispatcher, while files are opened by handlers looked up
 * by extension.
 */
#include "phone/phone.h"

#include "phone/apps/browser.h"
#include "phone/apps/ipc_receiver.h"
#include "phone/apps/settings_editor.h"
#include "phone/lib/text/cp1251.h"
#include "phone/devices/gui/gui.h"
#include "phone/devices/media/media.h"
#include "phone/devices/data_connection/data_connection.h"
#include "phone/lib/vfs/drives.h"
#include "phone/lib/vfs/file_table.h"

namespace phone {

Phone::Phone(std::filesystem::path root)
    : root_(std::move(root)),
      heap_(mem_, layout::kHeapBase, layout::kHeapEnd),
      cpu_(mem_),
      dispatch_(*this),
      machines_(*this),
      programs_(*this),
      texts_(mem_, heap_) {
  log_.set_clock(clock_.source());
  cpu_.set_svc_handler([this](std::uint32_t n) { dispatch_.service(n); });
  // An address outside every loaded program counts as unchecked.
  cpu_.set_checked_code([this](std::uint32_t pc) {
    const Program* p = programs_.at(pc);
    return p && p->checked;
  });
  dispatch_.boot();
  machines_.boot();
  drives_ = std::make_unique<vfs::Drives>(root_);
  files_ = std::make_unique<vfs::FileTable>(*drives_);
  programs_.set_path_resolver([this](std::string_view p) { return drives_->resolve(p); });
  // Files still open at unload are closed here and reported as one fault against the program.
  programs_.add_unload_hook([this](Program& p) {
    if (int n = files_->close_all(p.id)) fault_at("left " + std::to_string(n) + " files open at unload", 0, p.id);
  });
  gui_ = std::make_unique<Gui>(*this);
  media_ = std::make_unique<Media>(*this);
  data_connection_ = std::make_unique<DataConnection>(*this);
  settings_editor_ = std::make_unique<SettingsEditor>(*this);
  browser_ = std::make_unique<Browser>(*this);
  ipc_receiver_ = std::make_unique<IpcReceiver>(*this);
}

Phone::~Phone() {
  // The phone's own programs go first: they may still hold guest records.
  ipc_receiver_.reset();
  // Reverse order of construction; files, firmware and memory are members, so they outlive this
  // body.
  browser_.reset();
  settings_editor_.reset();
  data_connection_.reset();
  media_.reset();
  gui_.reset();
}

void Phone::post_message(std::int16_t code, std::uint32_t submess, std::uint32_t data0, std::uint32_t data1) {
  Message m{};
  m.code = code;
  m.submess = submess;
  m.data0 = data0;
  m.data1 = data1;
  dispatch_.post_message(m);
}

// An empty result means either an unknown symbol or a call that gave none.
std::optional<std::uint32_t> Phone::call_symbol(Program& p, const std::string& symbol,
                                                std::initializer_list<std::uint32_t> args) {
  auto addr = p.address_of(symbol);
  if (!addr) return std::nullopt;
  return call(*addr, args, symbol);
}

// ------------------------------------------------------------ file kinds

void Phone::register_file_handler(std::string extension, FileHandler handler) {
  // A second registration for an extension replaces the first.
  file_handlers_[std::move(extension)] = std::move(handler);
}

bool Phone::execute_file(const std::string& guest_path) {
  auto dot = guest_path.rfind('.');
  auto slash = guest_path.rfind('\\');
  std::string ext;
  // A dot before the last backslash belongs to a folder: "a.b\c" has no extension.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    // Setting bit 0x20 turns 'U' (0x55) into 'u' (0x75), so ".URL" finds ".url".
    for (char c : guest_path.substr(dot)) ext += static_cast<char>(cp1251_fold(static_cast<std::uint8_t>(c)) | 0x20);
  }
  auto it = file_handlers_.find(ext);
  if (it == file_handlers_.end()) {
    log_.add("file", "no handler for \"" + cp1251_to_utf8(guest_path) + "\"");
    return false;
  }
  return it->second(*this, guest_path);
}

}  // namespace phone

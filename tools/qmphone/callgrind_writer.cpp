/*
 * Turns the parts of a profile into callgrind text, going part by part and, within a part,
 * function by function: own costs first, then calls. A call names its callee by part and function
 * index, so the whole vector is needed while any one part is written. The name tables are shared
 * by all parts, and since the first request for a name returns its definition, each result has to
 * be written out in the order it was asked for.
 */
#include "tools/qmphone/callgrind_writer.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace qmphone {

namespace {

// A name that does not demangle, such as a plain C one, is returned as it is. The demangler
// allocates its result with malloc, hence the free.
std::string demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !text) return name;
  std::string out = text;
  std::free(text);
  return out;
}

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// Names are given once and then by number, as the format allows.
class Names {
 public:
  std::string operator()(const std::string& name) {
    // The first use of "a.cpp" gives "(1) a.cpp" and later ones "(1)"; the size is taken before
    // the insertion, so numbers start at 1.
    auto [it, added] = ids_.emplace(name, static_cast<int>(ids_.size()) + 1);
    return "(" + std::to_string(it->second) + ")" + (added ? " " + name : "");
  }

 private:
  std::map<std::string, int> ids_;
};

struct Where {
  std::string file = "???";
  int line = 0;
};

Where where(const ProfilePart& part, int fn, std::uint32_t pos) {
  if (!part.info || !part.functions[fn].in_image) return {};
  const auto* r = part.info->line_at(pos);
  if (!r) return {};
  return {part.info->files()[r->file], r->line};
}

}  // namespace

void write_callgrind(std::ostream& out, const std::vector<ProfilePart>& parts, const std::string& command) {
  out << "# callgrind format\n"
      << "version: 1\n"
      << "creator: qmphone\n"
      << "cmd: " << command << "\n"
      << "positions: instr line\n"
      << "events: Ir\n\n";
  Names objects, files, functions;
  std::uint64_t total = 0;
  for (const ProfilePart& part : parts) {
    total += part.total;
    // Each function's own costs and its calls, in the order of the functions.
    std::map<int, std::vector<std::pair<std::uint32_t, std::uint64_t>>> self;
    for (const auto& [key, times] : part.self) self[key.first].emplace_back(key.second, times);
    std::map<int, std::vector<const ProfilePart::Call*>> calls;
    for (const auto& c : part.calls) calls[c.caller].push_back(&c);
    std::vector<int> order;
    for (int fn = 0; fn < static_cast<int>(part.functions.size()); ++fn)
      if (self.count(fn) || calls.count(fn)) order.push_back(fn);
    // Skipped before the object is named, so a part with nothing recorded leaves no "ob=" line.
    if (order.empty()) continue;
    const std::string object = objects(part.image.string());
    out << "ob=" << object << "\n";
    for (int fn : order) {
      const Where home = where(part, fn, part.functions[fn].entry);
      out << "fl=" << files(home.file) << "\n"
          << "fn=" << functions(demangled(part.functions[fn].name)) << "\n";
      // Tracks the file that cost lines currently belong to: "fi=" switches to another file and
      // "fe=" back to the function's own.
      std::string current = home.file;
      for (const auto& [pos, times] : self[fn]) {
        const Where w = where(part, fn, pos);
        // Code of another file inside the function: inlined from it.
        if (w.file != current) {
          out << (w.file == home.file ? "fe=" : "fi=") << files(w.file) << "\n";
          current = w.file;
        }
        out << hex(pos) << " " << w.line << " " << times << "\n";
      }
      for (const ProfilePart::Call* c : calls[fn]) {
        const ProfilePart& to = parts[c->callee_part];
        const Where target = where(to, c->callee, to.functions[c->callee].entry);
        const Where site = where(part, fn, c->site);
        // The cost line of a call is placed in the current file too, so the switch must come
        // before the call's own lines.
        if (site.file != current) {
          out << (site.file == home.file ? "fe=" : "fi=") << files(site.file) << "\n";
          current = site.file;
        }
        // Both references point into the same vector, so comparing addresses tells whether the
        // callee is in another part; without "cob=" the caller's object is meant.
        if (&to != &part) out << "cob=" << objects(to.image.string()) << "\n";
        // The format takes the line right after "calls=" as the call's inclusive cost, so nothing
        // may come between them.
        out << "cfl=" << files(target.file) << "\n"
            << "cfn=" << functions(demangled(to.functions[c->callee].name)) << "\n"
            << "calls=" << c->calls << " " << hex(to.functions[c->callee].entry) << " " << target.line << "\n"
            << hex(c->site) << " " << site.line << " " << c->inclusive << "\n";
      }
      out << "\n";
    }
  }
  out << "totals: " << total << "\n";
}

std::optional<std::string> write_callgrind_file(const std::filesystem::path& file,
                                                const std::vector<ProfilePart>& parts, const std::string& command) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write the profile " + file.string();
  write_callgrind(out, parts, command);
  // Buffered bytes may fail to reach the disk only now, so the stream is tested again after the
  // flush.
  out.flush();
  if (!out) return "cannot write the profile " + file.string();
  return std::nullopt;
}

}  // namespace qmphone

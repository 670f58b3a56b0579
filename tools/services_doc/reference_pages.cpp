/*
 * Turns a line-based doc source into Markdown pages and checks it against the service list and the
 * constants table. read_lines() cuts the source into tagged lines, and Builder takes them in order
 * as a small state machine, in which the open page, service and table decide what a line may do. A
 * service's arguments, results and prose are held back until its block ends, so that they print in
 * a fixed order. Problems are collected and do not stop the run, so a caller must look at them
 * before it uses the pages.
 */
#include "tools/services_doc/reference_pages.h"

#include <cstdio>
#include <map>
#include <set>

#include "tools/services_doc/named_constants.h"
#include "tools/services_doc/service_reference.h"

namespace qmkit {

namespace {

struct Line {
  int number;
  std::string tag;   // "service", "arg", ...; empty for Markdown
  std::string word;  // the first word after the tag
  std::string text;  // the rest
};

std::vector<Line> read_lines(std::string_view source) {
  std::vector<Line> out;
  int number = 0;
  while (!source.empty()) {
    const auto end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    ++number;
    // Such lines are comments of the doc source, so a Markdown heading cannot be written there.
    // They still count in the line number, and one between a tag and its continuation does not
    // break the two apart.
    if (line.starts_with('#')) continue;
    // Only a tagged line is continued: "@arg n the" followed by "  size" gives the text "the
    // size". Indented lines after Markdown keep their blanks, and an empty line ends the
    // continuation.
    if (!out.empty() && !out.back().tag.empty() && !line.empty() && line.front() == ' ') {
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      out.back().text += (out.back().text.empty() ? "" : " ") + std::string(line);
      continue;
    }
    Line l{number, "", "", ""};
    if (line.starts_with('@')) {
      auto space = line.find(' ');
      // The count leaves out the '@': in "@arg n size" the blank is at 4, so 3 characters from
      // position 1 give "arg".
      l.tag = std::string(line.substr(1, space == std::string_view::npos ? line.npos : space - 1));
      std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
      space = rest.find(' ');
      l.word = std::string(rest.substr(0, space));
      l.text = space == std::string_view::npos ? "" : std::string(rest.substr(space + 1));
    } else {
      l.text = std::string(line);
    }
    out.push_back(std::move(l));
  }
  return out;
}

// Text for a table cell: a bar would end the cell, also inside backticks.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Hexadecimal is padded to at least four digits: 1 prints as 0x0001, while 0x12345 keeps its five.
std::string value_text(const NamedConstant& c) {
  char buf[32];
  if (c.hex) std::snprintf(buf, sizeof buf, "0x%04llX", static_cast<unsigned long long>(c.value));
  else std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(c.value));
  return buf;
}

class Builder {
 public:
  ReferencePages build(std::string_view source) {
    // The map keeps pointers into the service list, so the list must outlive the builder.
    for (const auto& e : service_entries()) services_[std::string(e.name)] = &e;
    for (const auto& g : service_groups()) titles_[std::string(g.id)] = std::string(g.title);
    for (const auto& l : read_lines(source)) take(l);
    // No tag follows the last block to close it, and its text must be on the page before
    // check_complete() trims the page ends.
    end_block();
    check_complete();
    return std::move(out_);
  }

 private:
  void problem(int line, const std::string& what) {
    out_.problems.push_back("services_doc.txt:" + std::to_string(line) + ": " + what);
  }
  // Makes the page on first use. page_ must not be empty, which take() ensures by turning away
  // whatever comes before the first @page.
  std::string& page() { return out_.pages[page_ + ".md"]; }

  void take(const Line& l) {
    if (l.tag.empty()) {
      if (page_.empty()) {
        if (!l.text.empty()) problem(l.number, "text before the first @page");
        return;
      }
      // An empty line counts as Markdown here too, so one between two @const lines closes the
      // table and the second is reported as outside @constants.
      end_table();
      prose_ += l.text + "\n";
      return;
    }
    if (l.tag == "page") return open_page(l);
    if (page_.empty()) return problem(l.number, "@" + l.tag + " before the first @page");
    if (l.tag == "service") return open_service(l);
    if (l.tag == "arg") return add_arg(l);
    if (l.tag == "returns" || l.tag == "errors") return add_result(l);
    if (l.tag == "constants") return open_constants(l);
    if (l.tag == "const") return add_const(l);
    if (l.tag == "message") return open_message(l);
    if (l.tag == "field") return add_field(l);
    problem(l.number, "unknown @" + l.tag);
  }

  void open_page(const Line& l) {
    // Must run before page_ changes, or the last block of the old page would be written to the new
    // one.
    end_block();
    page_ = l.word;
    std::string title = l.text;
    if (auto t = titles_.find(page_); t != titles_.end()) {
      if (!title.empty()) problem(l.number, "@page " + page_ + ": a group's page takes its title from the list");
      title = t->second;
    } else if (title.empty()) {
      // page_ is already set, so the lines that follow are still checked under this page instead
      // of each being reported as before the first @page.
      return problem(l.number, "@page " + page_ + " is no group of the list and has no title");
    }
    if (!pages_seen_.insert(page_).second) problem(l.number, "@page " + page_ + " twice");
    page() += "# " + title + "\n\n[All services](../services.md)\n\n";
  }

  void open_service(const Line& l) {
    end_block();
    auto it = services_.find(l.word);
    // service_ stays null after end_block(), so the @arg, @returns and @errors lines of an unknown
    // service are reported as well.
    if (it == services_.end()) return problem(l.number, "@service " + l.word + " is not in platform/services.def");
    const ServiceEntry& e = *it->second;
    if (!documented_.insert(l.word).second) problem(l.number, "@service " + l.word + " twice");
    if (e.group != page_)
      problem(l.number, "@service " + l.word + " is listed under " + std::string(e.group) + ", not " + page_);
    service_ = &e;
    // Kept for gaps that show only when the block ends, such as a missing @arg; they are reported
    // at the @service line.
    service_line_ = l.number;
    page() += "## " + std::string(e.name) + "\n\n```cpp\n" + e.signature + ";  // " + std::string(e.number) +
              (e.is_entry ? ", a table entry" : "") + (e.emulator_own ? ", the emulator's own" : "") + "\n```\n\n" +
              std::string(e.summary) + ".\n\n";
    if (!e.implemented) page() += "The phone does not implement it: a call is reported as a fault.\n\n";
  }

  void add_arg(const Line& l) {
    if (!service_) return problem(l.number, "@arg outside a @service");
    bool known = false;
    for (const auto& p : service_->parameters) known = known || p.name == l.word;
    if (!known) problem(l.number, std::string(service_->name) + " has no argument " + l.word);
    // emplace() keeps the first text when an argument comes twice. An unknown name is stored too
    // but never printed, since end_service() looks up only the real parameters.
    if (!args_.emplace(l.word, l.text).second) problem(l.number, "@arg " + l.word + " twice");
  }

  void add_result(const Line& l) {
    if (!service_) return problem(l.number, "@" + l.tag + " outside a @service");
    // Puts back the word that read_lines() split off: "@returns the handle" arrives as "the" and
    // "handle".
    const std::string text = l.word + (l.text.empty() ? "" : " " + l.text);
    (l.tag == "returns" ? returns_ : errors_) = text;
  }

  void open_constants(const Line& l) {
    end_block();
    page() += "### " + l.text + "\n\nFrom `" + l.word + "`.\n\n| name | value | meaning |\n|---|---|---|\n";
    table_ = true;
  }

  void add_const(const Line& l) {
    if (!table_) return problem(l.number, "@const outside @constants");
    const NamedConstant* c = find_constant(l.word);
    if (!c) return problem(l.number, "@const " + l.word + " is no constant of the platform headers");
    if (!constants_.insert(l.word).second) problem(l.number, "@const " + l.word + " twice");
    page() += "| `" + l.word + "` | " + value_text(*c) + " | " + cell(l.text) + " |\n";
  }

  void open_message(const Line& l) {
    end_block();
    const NamedConstant* c = find_constant(l.word);
    // check_complete() sorts constants by the same kMsg prefix, so a message constant must be
    // described here and not by @const.
    if (!c || !l.word.starts_with("kMsg")) return problem(l.number, "@message " + l.word + " is no kMsg constant");
    if (!messages_.insert(l.word).second) problem(l.number, "@message " + l.word + " twice");
    page() += "## " + value_text(*c) + ": " + l.text + "\n\n`" + l.word + "`\n\n| field | carries |\n|---|---|\n";
    table_ = true;
  }

  void add_field(const Line& l) {
    if (!table_) return problem(l.number, "@field outside a @message");
    page() += "| `" + l.word + "` | " + cell(l.text) + " |\n";
  }

  // A table ends at the first line of Markdown.
  void end_table() {
    if (table_) page() += "\n";
    table_ = false;
  }

  void end_service() {
    if (!service_) return;
    const ServiceEntry& e = *service_;
    if (!e.parameters.empty()) {
      page() += "| argument | type | meaning |\n|---|---|---|\n";
      // Rows follow the signature, whatever the order of the @arg lines; a missing one leaves an
      // empty cell and a problem.
      for (const auto& p : e.parameters) {
        auto a = args_.find(p.name);
        if (a == args_.end()) problem(service_line_, std::string(e.name) + ": no @arg " + p.name);
        page() += "| `" + p.name + "` | `" + p.type + "` | " + (a == args_.end() ? "" : cell(a->second)) + " |\n";
      }
      page() += "\n";
    }
    if (e.result != "void") {
      if (returns_.empty()) problem(service_line_, std::string(e.name) + ": no @returns");
      page() += "**Returns** " + returns_ + "\n\n";
    } else if (!returns_.empty()) {
      problem(service_line_, std::string(e.name) + " returns nothing, yet has @returns");
    }
    if (!errors_.empty()) page() += "**Errors** " + errors_ + "\n\n";
    // Cleared so that the next service does not inherit these texts and pass its checks with them.
    service_ = nullptr;
    args_.clear();
    returns_.clear();
    errors_.clear();
  }

  // Safe to call with nothing open. The order sets the layout: the table's closing blank line,
  // then the service's arguments and results, then the prose.
  void end_block() {
    end_table();
    end_service();
    // A block's Markdown follows its own parts, blank lines around it trimmed.
    const auto first = prose_.find_first_not_of('\n');
    if (first != std::string::npos) {
      // For example "\nText\n\n\n" becomes "Text\n", and the newline added below leaves exactly
      // one blank line after it.
      prose_.erase(0, first);
      while (prose_.ends_with("\n\n")) prose_.pop_back();
      page() += prose_ + "\n";
    }
    prose_.clear();
  }

  void check_complete() {
    for (const auto& e : service_entries())
      if (!documented_.contains(std::string(e.name)))
        out_.problems.push_back("services_doc.txt: no @service " + std::string(e.name));
    for (const auto& g : service_groups())
      if (!pages_seen_.contains(std::string(g.id)))
        out_.problems.push_back("services_doc.txt: no @page " + std::string(g.id));
    for (const auto& c : named_constants()) {
      const std::string name(c.name);
      // Each constant is looked for only in the set of its kind, so a kMsg constant listed by
      // @const still counts as not described.
      if (name.starts_with("kMsg") ? !messages_.contains(name) : !constants_.contains(name))
        out_.problems.push_back("services_doc.txt: " + name + " is not described");
    }
    for (auto& [name, text] : out_.pages)
      while (text.ends_with("\n\n")) text.pop_back();
  }

  ReferencePages out_;
  std::map<std::string, const ServiceEntry*> services_;
  std::map<std::string, std::string> titles_;
  std::set<std::string> pages_seen_, documented_, constants_, messages_;
  std::string page_;
  const ServiceEntry* service_ = nullptr;
  int service_line_ = 0;
  std::map<std::string, std::string> args_;
  std::string returns_, errors_, prose_;
  // Set by both @constants and @message; while it is true, the page ends in a table that can take
  // another row.
  bool table_ = false;
};

}  // namespace

// A fresh Builder for each call, because build() moves its result out and leaves its sets filled.
ReferencePages reference_pages(std::string_view doc_source) { return Builder().build(doc_source); }

}  // namespace qmkit

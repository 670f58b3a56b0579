/*
 * Writes run counts per instruction address as lcov records, one for each source file of an image.
 * write_image() first groups the line table and the functions by file, looking up their counts,
 * and then prints each group with its totals. Images without a line table are passed over.
 */
#include "tools/qmphone/lcov_writer.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>

namespace qmphone {

namespace {

struct SourceFile {
  std::map<int, std::uint64_t> lines;
  // The pointers refer to the debug info's own function list, so they hold only as long as that
  // list does.
  std::vector<std::pair<const ImageDebugInfo::SourceFunction*, std::uint64_t>> functions;
};

// A test name is letters, digits and '_'.
std::string test_name(const std::string& program) {
  std::string out = program;
  for (char& c : out)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return out;
}

void write_image(std::ostream& out, const CoveredImage& image) {
  const ImageDebugInfo& info = *image.info;
  std::map<int, SourceFile> sources;
  for (const auto& r : info.lines()) {
    std::uint64_t most = 0;
    // Takes the highest count at addresses from start up to but not including end. Counts of 3 and
    // 5 give 5, and a range with no count gives 0, so the line is still listed as not run.
    for (auto it = image.runs.lower_bound(r.start); it != image.runs.end() && it->first < r.end; ++it)
      most = std::max(most, it->second);
    auto& line = sources[r.file].lines[r.line];
    // A line can own several address ranges. The largest count wins and they are not summed: 4 and
    // 7 give 7.
    line = std::max(line, most);
  }
  for (const auto& f : info.source_functions()) {
    // The count of the entry instruction stands for the number of times the function was entered.
    auto it = image.runs.find(f.entry);
    sources[f.file].functions.emplace_back(&f, it == image.runs.end() ? 0 : it->second);
  }
  for (auto& [file, source] : sources) {
    out << "TN:" << test_name(image.program) << "\n"
        << "SF:" << info.files()[file] << "\n";
    std::sort(source.functions.begin(), source.functions.end(),
              [](const auto& a, const auto& b) { return a.first->line < b.first->line; });
    std::size_t hit = 0;
    for (const auto& [f, times] : source.functions) out << "FN:" << f->line << "," << f->name << "\n";
    for (const auto& [f, times] : source.functions) {
      out << "FNDA:" << times << "," << f->name << "\n";
      hit += times > 0;
    }
    out << "FNF:" << source.functions.size() << "\n"
        << "FNH:" << hit << "\n";
    hit = 0;
    for (const auto& [line, times] : source.lines) {
      out << "DA:" << line << "," << times << "\n";
      hit += times > 0;
    }
    out << "LF:" << source.lines.size() << "\n"
        << "LH:" << hit << "\n"
        << "end_of_record\n";
  }
}

}  // namespace

void write_lcov(std::ostream& out, const std::vector<CoveredImage>& images) {
  for (const auto& image : images)
    if (image.info && image.info->has_lines()) write_image(out, image);
}

std::optional<std::string> write_lcov_file(const std::filesystem::path& file, const std::vector<CoveredImage>& images) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write the coverage " + file.string();
  write_lcov(out, images);
  // Flushed before the second test, since an error on the last buffered bytes would otherwise
  // surface only in the destructor and be lost.
  out.flush();
  if (!out) return "cannot write the coverage " + file.string();
  return std::nullopt;
}

std::optional<std::string> coverage_refusal(const std::string& program, const std::filesystem::path& image,
                                            const ImageDebugInfo* info, const std::string& error) {
  if (!info) return "--coverage: cannot read the image of " + program + ": " + error;
  if (!info->has_lines())
    return "--coverage: " + program + " (" + image.string() +
           ") has no debug information, so its lines and functions have no source: build it with -g";
  return std::nullopt;
}

}  // namespace qmphone

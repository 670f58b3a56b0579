/*
 * Ties the guest profiler and the coverage collector to one run. open settles whatever can be
 * refused while nothing has run yet, then builds the collectors the options name; finish, called
 * after the run, turns what they gathered into a callgrind and an lcov file. Both collectors share
 * one ImageLibrary, whose path lookup goes through files_.
 */
#include "tools/qmphone/run_analysis.h"

#include <fstream>

#include "phone/phone.h"
#include "tools/qmphone/callgrind_writer.h"
#include "tools/qmphone/lcov_writer.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/program_set.h"
#include "tools/qmphone/profile/guest_coverage.h"
#include "tools/qmphone/profile/guest_profiler.h"
#include "tools/qmphone/wording.h"

namespace qmphone {

std::variant<std::unique_ptr<RunAnalysis>, std::string> RunAnalysis::open(phone::Phone& phone,
                                                                          const RunOptions& options,
                                                                          const std::vector<ProgramFile>& programs) {
  if (!options.profile && !options.coverage) return std::unique_ptr<RunAnalysis>();
  std::map<std::string, std::filesystem::path> files;
  // Made absolute so a later change of directory cannot break the lookup: ./a/../b in /w becomes
  // /w/b. A name listed twice keeps its last file.
  for (const auto& p : programs) files[p.name] = std::filesystem::absolute(p.from).lexically_normal();
  std::unique_ptr<RunAnalysis> a(new RunAnalysis(phone, options, std::move(files)));
  // Refused before the run, not after it.
  if (options.coverage) {
    for (const auto& [name, file] : a->files_) {
      const auto& entry = a->images_.file(file);
      if (auto why = coverage_refusal(name, file, entry.info.get(), entry.error)) return *why;
    }
  }
  // Opening with trunc empties an existing file even when a later check refuses the run.
  for (const auto& [file, what] : {std::pair{options.profile, "profile"}, std::pair{options.coverage, "coverage"}}) {
    if (!file) continue;
    std::ofstream probe(*file, std::ios::binary | std::ios::trunc);
    if (!probe) return std::string("cannot write the ") + what + " " + file->string();
  }
  // Built last, so no refusal above leaves a collector attached to the phone.
  if (options.coverage) a->coverage_ = std::make_unique<GuestCoverage>(phone, a->images_);
  if (options.profile) a->profiler_ = std::make_unique<GuestProfiler>(phone, a->images_);
  return a;
}

// The lambda keeps this and reads files_ on each lookup, so the object must not move.
RunAnalysis::RunAnalysis(phone::Phone& phone, const RunOptions& options,
                         std::map<std::string, std::filesystem::path> files)
    : phone_(phone),
      profile_file_(options.profile),
      coverage_file_(options.coverage),
      files_(std::move(files)),
      images_([this](const phone::Program& p) {
        // The file the program came from, which outlives a temporary phone.
        if (auto it = files_.find(p.name); it != files_.end()) return it->second;
        // For programs not installed by name; an unresolved guest path is used as it stands.
        return phone_.programs().resolve_path(p.guest_path).value_or(std::filesystem::path(p.guest_path));
      }) {}

// Defined here because the header only forward-declares the collectors that the unique_ptrs
// delete.
RunAnalysis::~RunAnalysis() = default;

// The two outputs are independent: a failed profile still lets the coverage be written.
std::vector<std::string> RunAnalysis::finish(std::ostream& out, const std::string& command) {
  std::vector<std::string> failures;
  if (profiler_) {
    const auto parts = profiler_->parts();
    if (auto why = write_callgrind_file(*profile_file_, parts, command)) {
      failures.push_back(*why);
    } else {
      out << "qmphone: profile of " << counted(parts.size(), "program image") << " in " << profile_file_->string()
          << " (callgrind_annotate " << profile_file_->string() << ")\n";
    }
  }
  if (coverage_) {
    const auto images = coverage_->images();
    // Covers images open could not check beforehand; a refusal is reported, yet the file is still
    // written.
    for (const auto& image : images)
      if (auto why = coverage_refusal(image.program, image.image, image.info.get(), image.error))
        failures.push_back(*why);
    if (auto why = write_lcov_file(*coverage_file_, images)) {
      failures.push_back(*why);
    } else {
      out << "qmphone: coverage of " << counted(images.size(), "program image") << " in "
          << coverage_file_->string() << " (genhtml " << coverage_file_->string() << ")\n";
    }
  }
  return failures;
}

}  // namespace qmphone

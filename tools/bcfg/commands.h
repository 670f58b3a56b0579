// The commands of the bcfg tool. Each prints results to `out` and reasons
// to `err`, and returns the process exit code: 0 on success, 1 otherwise.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace bcfg_cli {

int show_command(const std::filesystem::path& file, std::ostream& out, std::ostream& err);
int get_command(const std::filesystem::path& file, const std::string& path, std::ostream& out, std::ostream& err);
// Every "PATH=VALUE" is checked before anything is written; one bad edit
// leaves the file as it was.
int set_command(const std::filesystem::path& file, const std::vector<std::string>& edits, std::ostream& err);
// Writes the agent's compiled-in settings block; an existing file is
// replaced only with `force`.
int new_command(const std::filesystem::path& file, bool force, std::ostream& err);
// `any_size` drops the comparison with the agent's 3480 bytes.
int check_command(const std::filesystem::path& file, bool any_size, std::ostream& out, std::ostream& err);

}  // namespace bcfg_cli

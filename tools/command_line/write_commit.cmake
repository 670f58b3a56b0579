cmake_minimum_required(VERSION 3.25)
# Writes OUTPUT, a source file naming the commit SOURCE_DIR is at, at every
# build; the file changes only when the commit (or its local changes) does.
# Without git, or outside a checkout, the commit is unknown.
set(commit "an unknown commit (no git checkout)")
find_program(GIT_EXECUTABLE git)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head RESULT_VARIABLE head_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT head_failed AND head)
    set(commit "commit ${head}")
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE status_failed OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT status_failed AND changes)
      string(APPEND commit " (with local changes)")
    endif()
  endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "// Written by write_commit.cmake at build time.
namespace qm_command_line {
extern const char* const kBuildCommit;
const char* const kBuildCommit = \"@commit@\";
}  // namespace qm_command_line
" @ONLY)

// How the timeline goes out on standard output.
#pragma once

namespace qmphone {

// _IOLBF for a terminal, a pipe or a socket, where someone reads the lines
// as they happen; _IOFBF for a file or /dev/null, where a write per line is
// only cost.
int buffering_for(int fd);

// Sets stdout's buffering by what it is.
void choose_stdout_buffering();

}  // namespace qmphone

// The page's screen recorder:
//
//   POST /api/record          {"record": true} starts, {"record": false} stops
//                             and answers with the recording's number, frames,
//                             length and where to fetch it
//   GET  /api/recording/N.webp  the N-th recording, a lossless animated WebP
//
// The phone's thread does the recording (page_record); the handlers keep
// the last few files, so memory stays bounded however often one records.
#pragma once

#include "tools/qmphone/live/command_queue.h"

namespace httplib {
class Server;
}

namespace qmphone {
class ScreenRecorder;
}

namespace qmphone::live {

// Recordings the page can still fetch; older ones answer 404.
inline constexpr std::size_t kKeptRecordings = 4;

// In the phone's thread: starts or stops the page's stretch. A stop's
// reply carries the file.
Reply page_record(ScreenRecorder& recorder, bool start);

void add_recording_routes(httplib::Server& server, CommandQueue& queue);

}  // namespace qmphone::live

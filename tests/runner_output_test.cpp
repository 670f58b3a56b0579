// What the runner shows and writes: the timeline, the JSON lines, the
// contact sheet, and the command line's refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "phone/lib/display/font_set.h"
#include "phone/firmware/event_log.h"
#include "platform/phone_constants.h"
#include "tools/qmphone/contact_sheet.h"
#include "tools/qmphone/event_sink.h"
#include "tools/qmphone/json_log.h"
#include "tools/qmphone/options.h"
#include "tools/qmphone/output_buffering.h"
#include "tools/qmphone/screenshots.h"
#include "tools/qmphone/timeline.h"

namespace {

using namespace qmphone;
namespace display = phone::display;

// Ticks run at 13000 a minute, and what is left over is cut to whole milliseconds, not rounded: 21
// ticks are 96.92 ms and print as .096. The kind is padded to nine characters and followed by one
// blank.
TEST(RunnerTimeline, ShowsVirtualTimeKindAndText) {
  EXPECT_EQ(timeline_line({13000 + 21, "popup", "Новые события!"}), "01:00.096  popup     Новые события!");
  // Continuation lines stay under the text, not under the time.
  const auto two = timeline_line({0, "message", "one\ntwo"});
  // The 21 blanks are the width of all that stands before the text: nine for the time, two after
  // it, nine for the padded kind and one more.
  EXPECT_EQ(two, "00:00.000  message   one\n" + std::string(21, ' ') + "two");
  // The text's trailing blanks go, the head's stay.
  const struct {
    const char* kind;
    const char* text;
    std::string line;
  } edges[] = {
      {"popup", "", "00:00.000  popup     "},
      {"popup", "a \n\n", "00:00.000  popup     a"},
      {"popup", "\n", "00:00.000  popup     "},
      {"connection", " a", "00:00.000  connection  a"},
  };
  // Trimming touches the text alone, so a row whose text ends up empty still carries the kind's
  // padding. The ten letters of connection overrun the nine-wide column; the two blanks after it
  // are the separator and the text's own leading one.
  for (const auto& c : edges) EXPECT_EQ(timeline_line({0, c.kind, c.text}), c.line) << c.text;
}

TEST(RunnerTimeline, GoesOutLineByLineWhereSomeoneReadsIt) {
  std::vector<int> opened;  // every descriptor a case opens, closed at the end
  const auto keep = [&](int fd) {
    if (fd >= 0) opened.push_back(fd);
    return fd;
  };
  struct Case {
    const char* what;
    std::function<int()> open;  // the descriptor to ask about
    int buffering;
  };
  // Being a character device does not settle the answer: /dev/null and the terminal both are one,
  // yet the first is expected fully buffered and the second by line. O_TMPFILE makes a file
  // without a name, so nothing stays in /tmp once it is closed.
  const Case cases[] = {
      {"a regular file", [&] { return keep(::open("/tmp", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)); }, _IOFBF},
      {"/dev/null", [&] { return keep(::open("/dev/null", O_WRONLY | O_CLOEXEC)); }, _IOFBF},
      {"a pipe",
       [&] {
         int ends[2];
         if (::pipe(ends) != 0) return -1;
         keep(ends[0]);
         return keep(ends[1]);
       },
       _IOLBF},
      {"a socket",
       [&] {
         int ends[2];
         if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
         keep(ends[1]);
         return keep(ends[0]);
       },
       _IOLBF},
      {"a terminal",
       [&] {
         // The slave side can be opened only after grantpt and unlockpt on the master. O_NOCTTY
         // keeps the new terminal from becoming the test process's controlling terminal.
         const int master = keep(::posix_openpt(O_RDWR | O_NOCTTY));
         if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return -1;
         return keep(::open(::ptsname(master), O_RDWR | O_NOCTTY));
       },
       _IOLBF},
  };
  for (const Case& c : cases) {
    const int fd = c.open();
    ASSERT_GE(fd, 0) << c.what;
    EXPECT_EQ(buffering_for(fd), c.buffering) << c.what;
  }
  for (int fd : opened) ::close(fd);
}

TEST(RunnerTimeline, SecretsLearntLaterAreStillHidden) {
  phone::EventLog log;
  std::ostringstream out;
  {
    EventSink sink(log, out, false, nullptr);
    std::string cookie;
    // The test never hands the cookie to the log outside this callback, so a masked line proves
    // that the sink called it after the cookie got its value.
    sink.set_secret_refresh([&] {
      if (!cookie.empty()) log.add_secret(cookie);
    });
    log.add("request", "Cookie: remixsid=abc123def");
    cookie = "abc123def";
    log.add("request", "Cookie: remixsid=abc123def again");
  }
  EXPECT_NE(out.str().find("remixsid=abc123def\n"), std::string::npos);  // not yet known: shown
  EXPECT_NE(out.str().find("remixsid=*** again"), std::string::npos);
}

TEST(RunnerTimeline, WithTheTraceEachEventFollowsTheCallsBeforeIt) {
  phone::EventLog log;
  std::ostringstream out;
  {
    EventSink sink(log, out, true, nullptr);
    log.add_trace({5, UiTask, "qmagent", "SetVibration", 0x7c, "0xf", "0"});
    log.add("vibration", "vibration on");
    log.add_trace({5, UiTask, "qmagent", "TimerStart", 0x4d, "216", ""});
    EXPECT_TRUE(out.str().empty());  // nothing is printed from inside a step
    sink.flush();
    EXPECT_TRUE(log.trace().empty());  // printed calls are not kept
    // No flush follows these last entries, so they reach the output when the sink goes out of
    // scope. That is why the text is taken after the block.
    log.add_trace({9, UiTask, "qmagent", "SetVibration", 0x7c, "0x0", "0"});
    log.add("vibration", "vibration off");
  }
  const std::string text = out.str();
  const auto on_call = text.find("SetVibration(0xf)"), on = text.find("vibration on");
  const auto timer = text.find("TimerStart(216)"), off_call = text.find("SetVibration(0x0)");
  const auto off = text.find("vibration off");
  ASSERT_NE(off, std::string::npos) << text;
  // An offset that was not found is npos, the largest value. With off known to be found, the chain
  // therefore also proves that the other four are present; without that assertion a missing last
  // line would satisfy the final comparison.
  EXPECT_TRUE(on_call < on && on < timer && timer < off_call && off_call < off) << text;
  EXPECT_NE(text.find("[ui] qmagent SetVibration(0xf) -> 0"), std::string::npos) << text;
}

TEST(RunnerJsonLog, OneObjectPerLineWithTickTimeKindText) {
  const auto j = nlohmann::json::parse(json_line(phone::Event{26000, "sound", "\"message.wav\"\n0.4 s"}));
  EXPECT_EQ(j["tick"], 26000);
  EXPECT_EQ(j["time"], "02:00.000");
  EXPECT_EQ(j["kind"], "sound");
  EXPECT_EQ(j["text"], "\"message.wav\"\n0.4 s");
  // Bytes that are not UTF-8 must not make the log unwritable.
  const auto bad = json_line(phone::Event{1, "window", std::string("a\xff" "b")});
  // The literal is split after \xff because a hex escape takes in every hex digit that follows it,
  // and b is one.
  EXPECT_TRUE(nlohmann::json::accept(bad));
  EXPECT_EQ(json_line(phone::Event{1, "x", "y"}).find('\n'), std::string::npos);
}

display::Image solid(display::ImagePixel p) { return display::make_image(132, 176, p); }

TEST(RunnerContactSheet, FramesInOrderLeftToRightThenDown) {
  const display::ImagePixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  std::vector<SheetFrame> frames{{0, "a", solid(red)}, {100, "b", solid(green)}, {200, "c", solid(blue)}};
  const auto& fonts = display::shared_font_set();
  const auto sheet = make_contact_sheet(frames, fonts, 2);
  ASSERT_TRUE(sheet.valid());
  // Two columns, two rows; the middle of each cell holds its frame.
  auto centre = [&](int col, int row) {
    const int cell_w = sheet.width / 2, cell_h = sheet.height / 2;
    // The caption makes a cell taller than its 176-row frame, so half the cell height need not be
    // the frame's middle. A fixed 80 rows down is used instead.
    return sheet.at(col * cell_w + cell_w / 2, row * cell_h + 80);
  };
  EXPECT_EQ(centre(0, 0), red);
  EXPECT_EQ(centre(1, 0), green);
  EXPECT_EQ(centre(0, 1), blue);
  EXPECT_NE(centre(1, 1), blue);  // no fourth frame
  EXPECT_GT(sheet.height, 2 * 176);  // room for the captions

  EXPECT_TRUE(make_contact_sheet({}, fonts).valid());
  // A frame that could not be read keeps its place.
  std::vector<SheetFrame> broken{{0, "lost", display::Image{}}};
  EXPECT_TRUE(make_contact_sheet(broken, fonts).valid());
}

TEST(RunnerContactSheet, LongRunsKeepScriptedShotsAndTheLast) {
  std::vector<Shot> shots;
  // The scripted shots are ticks 7, 107 and so on up to 907, ten in all. Tick 999 is not among
  // them, so being scripted cannot be what keeps it.
  for (int i = 0; i < 1000; ++i) shots.push_back({static_cast<std::uint64_t>(i), "w", {}, i % 100 == 7});
  const auto kept = choose_sheet_frames(shots, 50);
  EXPECT_LE(kept.size(), 50u);
  EXPECT_GT(kept.size(), 40u);
  int scripted = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    scripted += kept[i].scripted;
    // Strictly rising ticks show that the choice keeps the run's order and takes no shot twice.
    if (i) {
      EXPECT_LT(kept[i - 1].tick, kept[i].tick);
    }
  }
  EXPECT_EQ(scripted, 10);
  EXPECT_EQ(kept.back().tick, 999u);
  EXPECT_EQ(choose_sheet_frames(std::span(shots).first(20), 50).size(), 20u);
}

TEST(RunnerOptions, ServiceEndpointsMustBeLoopback) {
  struct Case {
    const char* text;
    const char* host;  // empty: refused
    int port;
  };
  for (const auto& c : {Case{"127.0.0.1:8080", "127.0.0.1", 8080}, Case{"127.2.3.4:1", "127.2.3.4", 1},
                        Case{"localhost:9000", "127.0.0.1", 9000}, Case{"::1:8080", "::1", 8080},
                        Case{"[::1]:8080", "::1", 8080}, Case{"10.0.0.5:80", "", 0},
                        Case{"192.0.2.10:80", "", 0}, Case{"example.org:80", "", 0}, Case{"0.0.0.0:80", "", 0},
                        Case{"127.0.0.1:0", "", 0}, Case{"127.0.0.1:70000", "", 0}, Case{"127.0.0.1", "", 0},
                        Case{"[::2]:80", "", 0}}) {
    auto r = parse_service(c.text);
    if (!*c.host) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.text;
      continue;
    }
    // The message is evaluated only when the assertion fails. On success r holds no string, and
    // std::get<std::string> would throw.
    ASSERT_TRUE(std::holds_alternative<ServiceChoice>(r)) << c.text << ": " << std::get<std::string>(r);
    const auto& e = std::get<ServiceEndpoint>(std::get<ServiceChoice>(r));
    EXPECT_EQ(e.host, c.host);
    EXPECT_EQ(e.port, c.port);
  }
  EXPECT_NE(std::get<std::string>(parse_service("10.0.0.5:80")).find("only loopback"), std::string::npos);
  EXPECT_TRUE(std::holds_alternative<BuiltinService>(std::get<ServiceChoice>(parse_service("builtin"))));
}

TEST(RunnerOptions, CommandLine) {
  auto parse = [](std::vector<const char*> args, std::string* err_text = nullptr) {
    args.insert(args.begin(), "qmphone");
    std::ostringstream out, err;
    auto r = parse_command_line(static_cast<int>(args.size()), args.data(), out, err);
    if (err_text) *err_text = err.str();
    return r;
  };
  auto ok = parse({"--for", "24h", "--account", "me@x.example:p:w", "--trace", "--realtime"});
  ASSERT_TRUE(std::holds_alternative<RunOptions>(ok));
  const auto& o = std::get<RunOptions>(ok);
  EXPECT_EQ(o.run_for, std::chrono::hours(24));
  EXPECT_EQ(std::get<Account>(o.account).email, "me@x.example");
  // The account is split at its first colon, so a password may itself contain colons.
  EXPECT_EQ(std::get<Account>(o.account).password, "p:w");
  EXPECT_TRUE(o.trace && o.realtime);
  EXPECT_TRUE(std::holds_alternative<KeepSettings>(std::get<RunOptions>(parse({"--account", "none"})).account));
  EXPECT_TRUE(std::holds_alternative<DemoAccount>(std::get<RunOptions>(parse({})).account));

  std::string err;
  for (auto bad : std::vector<std::vector<const char*>>{
           {"--for", "soon"}, {"--for", "0s"}, {"--account", "nocolon"}, {"--service", "10.1.1.1:80"}, {"--bogus"}}) {
    // Each parse overwrites err, so a message left by the case before cannot pass for this one's.
    auto r = parse(bad, &err);
    ASSERT_TRUE(std::holds_alternative<int>(r)) << bad[0];
    EXPECT_NE(std::get<int>(r), 0);
    EXPECT_FALSE(err.empty());
  }
}

}  // namespace

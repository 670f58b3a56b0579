// What a run tells a newcomer on the way: a service that is not there yet,
// a script from the standard input and its counts, shots that take no
// picture, and what each answer brought.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/runner_fixture.h"
#include "tools/qmphone/answer_watch.h"
#include "tools/qmphone/wording.h"
#include "tools/qmservice/service_peer.h"

namespace {

using qmtest::RunnerProcess;

// A loopback port that nothing listens on: bound, then let go.
std::uint16_t free_port() {
  // The socket is never put into the listening state, so a connection to the port is refused once
  // it is closed.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port field stays zero from the braces above, which asks the system to choose a free port
  // when the socket is bound.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Reads back the port the system chose. The size must hold the buffer's length before the call,
  // as the call uses it as its limit.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  // The port is kept in network byte order, so it is turned back before it is used as a number.
  return ntohs(addr.sin_port);
}

TEST_F(RunnerProcess, AServiceThatIsNotThereYetIsSaidOnceAndIsNoError) {
  const auto port = free_port();
  const std::string service = "127.0.0.1:" + std::to_string(port);
  // The run reaches its full 40 seconds and ends with status 0: a missing service is news for the
  // reader, not a failure of the run.
  auto o = run({"--service", service, "--account", "tester@example.org:s3cret-pw", "--for", "40s"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(lines_with(o.out, "nothing listens").size(), 1u) << o.out;
  EXPECT_NE(o.out.find("qmphone: nothing listens at " + service + " yet; the agent will keep trying\n"),
            std::string::npos)
      << o.out;

  // A service that listens gets no such line.
  qmservice::ServicePeer peer;
  peer.add_account("tester@example.org", "s3cret-pw");
  // Port 0 lets the peer choose, and start returns the port it got. The peer has to be started
  // before the run, or this half would see the same line as the first.
  const std::string live = "127.0.0.1:" + std::to_string(peer.start(0));
  o = run({"--service", live, "--account", "tester@example.org:s3cret-pw", "--for", "5s"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(o.out.find("nothing listens"), std::string::npos) << o.out;
}

TEST_F(RunnerProcess, AScriptFromTheStandardInputAndItsCounts) {
  struct Case {
    const char* script;
    int status;
    const char* says;  // in the output or the errors
  };
  // Actions show the time of a whole tick: 1 s is 216.67 ticks, cut to 216, which is 996.9 ms and
  // reads 00:00.996. One bad line stops the whole script with status 2, even when a good line
  // comes first. An empty script is no error and runs for a minute and a half.
  const Case cases[] = {
      {"0s key left-soft\n+1s network off\n", 0, "00:00.996  script    network off"},
      {"0s key left-soft\n1s fly\n", 2, "the standard input: line 2: unknown action 'fly'"},
      {"0s key left-soft\n1s fly\n", 2, "the script has 1 bad line; nothing was run\n"},
      {"0s fly\n1s swim\n", 2, "the script has 2 bad lines; nothing was run\n"},
      {"", 0, "running 01:30.000 of virtual time"},
  };
  for (const auto& c : cases) {
    auto o = run({"--script", "-"}, std::string(c.script));
    EXPECT_EQ(o.status, c.status) << c.script << o.err;
    // Bad lines and the timeline may go to different streams, so both are searched as one.
    EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << c.script << "\n" << o.out << o.err;
  }
}

TEST_F(RunnerProcess, ShotsWithoutScreenshotsAreWarnedOfOnceByTheirFirstLine) {
  struct Case {
    const char* script;
    bool screenshots;
    const char* warning;  // empty: none
  };
  // The warning names the line of the first shot only, and speaks of later shots only if there are
  // some. It is advice: the run still ends with status 0.
  const Case cases[] = {
      {"0s key 1\n1s shot a\n2s key 2\n3s shot b\n", false,
       "qmphone: the standard input: line 2: shot without --screenshots takes no picture; neither does any later "
       "shot\n"},
      {"0s key 1\n1s key 2\n2s shot only\n", false,
       "qmphone: the standard input: line 3: shot without --screenshots takes no picture\n"},
      {"0s key 1\n1s shot a\n", true, ""},
      {"0s key 1\n", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--script", "-", "--for", "5s"};
    if (c.screenshots) args.insert(args.end(), {"--screenshots", (dir_ / "shots").string()});
    auto o = run(args, std::string(c.script));
    EXPECT_EQ(o.status, 0) << c.script << o.err;
    // The whole error stream is compared, so an empty warning also means that nothing else was
    // written there.
    EXPECT_EQ(o.err, c.warning) << c.script;
  }
}

TEST(RunnerAnswers, StatusAndSizeAsTheTimelineShowsThem) {
  struct Status {
    const char* answer;
    std::optional<int> status;
  };
  // A status is exactly three digits after the version, ended by a blank, a line end or the end of
  // the text. So "404" at the very end counts, while "20" and "2000" give none.
  for (const auto& c : {Status{"HTTP/1.0 200 OK\r\n", 200}, Status{"HTTP/1.1 302 Found\r\n", 302},
                        Status{"HTTP/1.0 500\r\n", 500}, Status{"HTTP/1.0 404", 404}, Status{"HTTP/1.0 20", {}},
                        Status{"HTTP/1.0 2000 x", {}}, Status{"<html>", {}}, Status{"", {}},
                        Status{"HTTP/1.0 abc OK", {}}}) {
    EXPECT_EQ(qmphone::answer_status(c.answer), c.status) << c.answer;
  }
  struct Size {
    std::size_t bytes;
    const char* shown;
  };
  // Below 1024 the bytes are shown as they are; from there on in KB with one decimal, rounded:
  // 16383 / 1024 = 15.999 reads 16.0 KB.
  for (const auto& c : {Size{0, "0 B"}, Size{279, "279 B"}, Size{1023, "1023 B"}, Size{1024, "1.0 KB"},
                        Size{1229, "1.2 KB"}, Size{16383, "16.0 KB"}}) {
    EXPECT_EQ(qmphone::answer_size(c.bytes), c.shown);
  }
}

TEST_F(RunnerProcess, EachAnswerShowsItsStatusSizeAndTheCountersTheAgentParsed) {
  // Polls at 0:00, 1:00 and 2:00: the demo account's zero counters, the
  // news, then an error page whose counters are not taken.
  auto o = run({"--script", "-", "--for", "2m10s"},
               std::string("30s peer counters messages=3 friends=1 groups=+2\n"
                           "1m30s peer fault error-page 1\n"));
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  const auto answers = lines_with(o.out, "  answer    ");
  // Four answers: the login and the first feed, both at 0:00, then the polls at 1:00 and 2:00.
  ASSERT_EQ(answers.size(), 4u) << o.out;
  const std::regex login("00:00\\.000  answer    200, [0-9]+ B: the login");
  const std::regex feed(
      "([0-9:.]+)  answer    200, [0-9]+ B: messages ([0-9]+), friends ([0-9]+), events 0, photos 0, videos 0, "
      "groups ([0-9]+)");
  EXPECT_TRUE(std::regex_match(answers[0], login)) << answers[0];
  // The match keeps positions in the string it was run on, not copies, so answers must stay
  // unchanged while m is read.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(answers[1], m, feed)) << answers[1];
  EXPECT_EQ(m[1], "00:00.000");
  EXPECT_EQ(m[2].str() + m[3].str() + m[4].str(), "000");
  ASSERT_TRUE(std::regex_match(answers[2], m, feed)) << answers[2];
  EXPECT_EQ(m[1], "01:00.000");
  EXPECT_EQ(m[2].str() + "," + m[3].str() + "," + m[4].str(), "3,1,2");
  EXPECT_TRUE(std::regex_match(answers[3], std::regex("02:00\\.000  answer    [0-9]+, [0-9.]+ K?B: no counters in it, "
                                                       "they stay as they were")))
      << answers[3];
  // The news set off the alert; the answer's line follows what it set off.
  EXPECT_FALSE(lines_with(o.out, "vibration on").empty());
  // Only numbers and fixed words: never a cookie or the password.
  for (const auto& a : answers) {
    EXPECT_EQ(a.find('='), std::string::npos) << a;
    EXPECT_EQ(a.find("remix"), std::string::npos) << a;
  }
  // This looks through the whole output, not just the answer lines.
  EXPECT_EQ(o.out.find("quill-demo-7"), std::string::npos);
}

}  // namespace

namespace {

TEST(RunnerWording, CountsAgreeWithTheirNouns) {
  struct Case {
    std::size_t n;
    const char* one;
    const char* many;
    const char* shown;
  };
  // An empty plural means the singular with an "s" added, so only irregular nouns such as child
  // need to give one. Only 1 takes the singular; 0 takes the plural.
  for (const auto& c : {Case{0, "bad line", "", "0 bad lines"}, Case{1, "bad line", "", "1 bad line"},
                        Case{2, "bad line", "", "2 bad lines"}, Case{1, "screenshot", "", "1 screenshot"},
                        Case{1, "program fault", "", "1 program fault"}, Case{3, "failed action", "", "3 failed actions"},
                        Case{1, "guest instruction", "", "1 guest instruction"},
                        Case{2, "child", "children", "2 children"}}) {
    EXPECT_EQ(qmphone::counted(c.n, c.one, c.many), c.shown);
  }
}

}  // namespace

// The runner's script format: what each kind of line means, and that every
// bad line is refused, with its number, before anything runs.
#include <gtest/gtest.h>

#include <string>

#include "tools/qmphone/duration.h"
#include "tools/qmphone/runner.h"
#include "tools/qmphone/script.h"

namespace {

using namespace qmphone;
using std::chrono::milliseconds;

// Each text is a run of number-and-unit parts that are added up to whole milliseconds. The two
// lists pin both sides of the format: what is read, and what gives an empty result instead of a
// guess.
TEST(RunnerDuration, ParsesTheWrittenForms) {
  struct Case {
    const char* text;
    long long ms;
  };
  // Parts go from the larger unit to the smaller and a part may carry a fraction. 1h2m3s4ms is
  // 3,600,000 + 120,000 + 3,000 + 4 = 3,723,004 ms, and 1m6.05s is 60,000 + 6,050 = 66,050 ms.
  for (const auto& c : {Case{"0s", 0}, Case{"90s", 90'000}, Case{"10m", 600'000}, Case{"24h", 86'400'000},
                        Case{"1m30s", 90'000}, Case{"12.5s", 12'500}, Case{"1.5m", 90'000},
                        Case{"1h2m3s4ms", 3'723'004}, Case{"250ms", 250}, Case{"1m6.05s", 66'050}}) {
    auto d = parse_duration(c.text);
    // Stops here on an empty result, because the next line dereferences it.
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(d->count(), c.ms) << c.text;
  }
  // Refused in turn: no text, no unit, no number, an unknown unit, units out of order, a unit used
  // twice, a sign, a dot without digits on both sides, an inner blank. The last two are well
  // formed but too long; both would still fit in 64 bits of milliseconds, so it is a set limit
  // that refuses them, not an overflow.
  for (const char* bad : {"", "5", "s", "5x", "1s1m", "1m1m", "-5s", "1.s", ".5s", "5 s", "9999999999h",
                          "10000h"})
    EXPECT_FALSE(parse_duration(bad)) << bad;
}

TEST(RunnerDuration, TicksAndClockAgreeWithThePhone) {
  EXPECT_EQ(ticks_of(milliseconds(6000)), 1300u);  // 1 s = 1300/6 ticks
  EXPECT_EQ(ticks_of(milliseconds(60'000)), 13000u);
  EXPECT_EQ(format_clock(13000), "01:00.000");
  // 1321 ticks are 1321 * 6000 / 1300 = 6096.9 ms, and the clock shows 6.096: the fraction is cut
  // off, not rounded.
  EXPECT_EQ(format_clock(1300 + 21), "00:06.096");
  // Minutes are the largest field, so a whole day reads as 1440 minutes and does not roll over
  // into hours.
  EXPECT_EQ(format_clock(13000ull * 60 * 24), "1440:00.000");
  // A negative time is shown as zero, and the minutes are padded to two digits but grow to a third
  // from 100 minutes on.
  const struct {
    std::int64_t ms;
    const char* text;
  } clocks[] = {{0, "00:00.000"},        {-5, "00:00.000"},         {7, "00:00.007"},
                {59'999, "00:59.999"},   {600'010, "10:00.010"},    {5'999'999, "99:59.999"},
                {6'000'000, "100:00.000"}};
  for (const auto& c : clocks) EXPECT_EQ(format_millis(milliseconds(c.ms)), c.text) << c.ms;
}

// Fetches the step of action i as the kind the test expects. A wrong index or a step of another
// kind throws, so the test fails instead of reading a wrong value. The reference points into the
// parsed script, which must outlive it.
template <class T>
const T& step_of(const ParsedScript& s, std::size_t i) {
  return std::get<T>(s.actions.at(i).step);
}

TEST(RunnerScript, ReadsEveryKindOfLine) {
  // One script holds all the kinds of line, so the checks below go by index: 16 actions, numbered
  // from 0 in the order written, with the comment and the blank line giving none.
  const auto s = parse_script(
      "# a comment line\n"
      "\n"
      "0s      key 1\n"
      "1m30s   key left-soft      # a comment after the action\n"
      "+5s     key UP\n"
      "2m      start qmopen\n"
      "2m      network off\n"
      "2m1s    drive 4 read-only\n"
      "2m2s    peer counters messages=3 friends=+1\n"
      "2m3s    peer fault reset 2\n"
      "2m4s    edit Инфо на Idle/Положение#2=70,116\n"
      "2m5s    edit Пароль=a=b#c\n"
      "2m6s    ipc open-menu\n"
      "2m7s    ipc 13\n"
      "12.5m   shot popup-1\n"
      "13m     record start\n"
      "+1s     record stop\n"
      "+1s     record start popup.unfolding\n");
  // The message is built only when the check fails, so front() is not called on the empty error
  // list of a good script.
  ASSERT_TRUE(s.ok()) << format_error(s.errors.front());
  ASSERT_EQ(s.actions.size(), 16u);

  EXPECT_EQ(s.actions[0].line, 3);
  EXPECT_EQ(step_of<PressKey>(s, 0).code, 1);
  // A key may be given by number or by name; left-soft is the same key as 1.
  EXPECT_EQ(step_of<PressKey>(s, 1).code, 1);
  EXPECT_EQ(s.actions[1].at, milliseconds(90'000));
  // The kept text is the action alone, without its time, the padding or the trailing comment.
  EXPECT_EQ(s.actions[1].text, "key left-soft");
  // A time with a plus counts from the line before: 90,000 + 5,000 = 95,000 ms.
  EXPECT_EQ(s.actions[2].at, milliseconds(95'000));
  EXPECT_EQ(step_of<PressKey>(s, 2).code, 0x3B);
  EXPECT_EQ(step_of<StartProgram>(s, 3).name, "qmopen");
  EXPECT_FALSE(step_of<SetNetwork>(s, 4).available);
  EXPECT_EQ(step_of<SetDrive>(s, 5).drive, 4);
  EXPECT_EQ(step_of<SetDrive>(s, 5).condition, DriveCondition::kReadOnly);

  const auto& counters = step_of<SetCounters>(s, 6).changes;
  ASSERT_EQ(counters.size(), 2u);
  EXPECT_EQ(counters[0].counter, Counter::kMessages);
  EXPECT_EQ(counters[0].value, 3);
  // A bare number sets the counter, while a sign in front, as in friends=+1, marks a change to its
  // present value.
  EXPECT_FALSE(counters[0].relative);
  EXPECT_EQ(counters[1].counter, Counter::kFriends);
  EXPECT_TRUE(counters[1].relative);

  EXPECT_EQ(step_of<SetPeerFault>(s, 7).fault, PeerFault::ResetMidAnswer);
  EXPECT_EQ(step_of<SetPeerFault>(s, 7).count, 2);
  // A '#' inside a word is part of it: label ordinals and passwords keep it.
  EXPECT_EQ(step_of<EditSetting>(s, 8).path, "Инфо на Idle/Положение#2");
  // The path ends at the first '=', and what follows is the value as written. This is why the next
  // line's password keeps its own '='.
  EXPECT_EQ(step_of<EditSetting>(s, 8).value, "70,116");
  EXPECT_EQ(step_of<EditSetting>(s, 9).path, "Пароль");
  EXPECT_EQ(step_of<EditSetting>(s, 9).value, "a=b#c");
  // A command may be a name or a number; open-menu stands for 1, and 13 is passed on as it is.
  EXPECT_EQ(step_of<SendIpc>(s, 10).command, 1);
  EXPECT_EQ(step_of<SendIpc>(s, 11).command, 13);
  EXPECT_EQ(step_of<TakeShot>(s, 12).name, "popup-1");
  EXPECT_EQ(s.actions[12].at, milliseconds(750'000));
  EXPECT_TRUE(step_of<RecordScreen>(s, 13).start);
  // A recording started without a name gets this default.
  EXPECT_EQ(step_of<RecordScreen>(s, 13).name, "recording");
  EXPECT_FALSE(step_of<RecordScreen>(s, 14).start);
  // A dot inside a name is accepted; the refusals further down show that a leading one is not.
  EXPECT_EQ(step_of<RecordScreen>(s, 15).name, "popup.unfolding");
}

TEST(RunnerScript, PeerFaultsGoByThePeersNamesAndTheirOldSpellings) {
  // Every name of the peer's table, and each alias, means the same fault here.
  for (const auto& row : qmservice::fault_names()) {
    for (std::string_view name : {row.name, row.alias}) {
      // A row may lack one of its two names; the empty one would make a line with no fault in it.
      if (name.empty()) continue;
      const auto s = parse_script("1s peer fault " + std::string(name) + "\n");
      ASSERT_TRUE(s.ok()) << name;
      EXPECT_EQ(step_of<SetPeerFault>(s, 0).fault, row.fault) << name;
    }
  }
  // The loop above takes both the names and the expected faults from the same table, so it would
  // follow any renaming. This line holds one spelling fixed on its own.
  EXPECT_EQ(step_of<SetPeerFault>(parse_script("1s peer fault login-without-cookies\n"), 0).fault,
            PeerFault::LoginWithoutCookies);
}

TEST(RunnerScript, IpcGoesToTheAgentUnlessAnotherReceiverIsNamed) {
  struct Case {
    const char* line;
    std::int32_t command;
    const char* receiver;
  };
  // With no receiver the message goes to Quillmora. Otherwise the rest of the line is the name,
  // less any quotes around it and a trailing comment. These lines have no line end, so the last
  // line of a script may lack one too.
  const Case cases[] = {
      {"1s ipc fetch", 2, "Quillmora"},
      {"1s ipc 13", 13, "Quillmora"},
      {"1s ipc open-menu qmopen", 1, "qmopen"},
      {"1s ipc fetch Quillmora agent", 2, "Quillmora agent"},  // the rest of the line, blanks and all
      {"1s ipc 2 \"Quillmora agent\"   # quoted", 2, "Quillmora agent"},
      {"1s ipc login Агент", 11, "Агент"},
  };
  for (const auto& c : cases) {
    const auto s = parse_script(c.line);
    ASSERT_TRUE(s.ok()) << c.line << ": " << format_error(s.errors.front());
    EXPECT_EQ(step_of<SendIpc>(s, 0).command, c.command) << c.line;
    EXPECT_EQ(step_of<SendIpc>(s, 0).receiver, c.receiver) << c.line;
  }
  // The receiver must fit the phone's character set, where Cyrillic passes and Chinese does not,
  // and be at most 63 bytes long.
  for (const auto& [line, reason] : std::vector<std::pair<std::string, std::string>>{
           {"1s ipc fetch 中文", "characters the phone cannot hold"},
           {"1s ipc fetch " + std::string(64, 'r'), "64 bytes, at most 63"}}) {
    const auto s = parse_script(line);
    ASSERT_EQ(s.errors.size(), 1u) << line;
    EXPECT_NE(s.errors[0].reason.find(reason), std::string::npos) << s.errors[0].reason;
  }
}

TEST(RunnerScript, RefusesEachBadLineWithItsNumberAndWhy) {
  struct Case {
    const char* line;
    const char* reason;  // a part of the message
  };
  // The first word is read as the time whatever it is, so a line with its time left out complains
  // of a bad time 'key'. Names for start, shot and record are plain names, not paths: slashes,
  // backslashes and leading dots are refused.
  const Case cases[] = {
      {"5s jump 3", "unknown action 'jump'"},
      {"soon key 1", "bad time 'soon'"},
      {"key 1", "bad time 'key'"},
      {"5s", "no action"},
      {"5s key", "expected one key"},
      {"5s key 256", "unknown key '256'"},
      {"5s key teleport", "unknown key 'teleport'"},
      {"5s start", "expected 'start NAME'"},
      {"5s start 0:\\ZBin\\qmagent", "expected 'start NAME'"},
      {"5s start qmagent qmopen", "expected 'start NAME'"},
      {"5s network maybe", "'network on' or 'network off'"},
      {"5s drive 2 full", "unknown drive '2'"},
      {"5s drive 4 broken", "unknown drive condition 'broken'"},
      {"5s drive 4", "expected 'drive"},
      {"5s peer counters", "expected NAME=VALUE"},
      {"5s peer counters likes=3", "unknown counter 'likes'"},
      {"5s peer counters messages", "needs '=VALUE'"},
      {"5s peer counters messages=-1", "bad value '-1'"},
      {"5s peer counters messages=lots", "bad value 'lots'"},
      {"5s peer counters messages=99999999999", "bad value"},
      {"5s peer fault gremlins", "unknown fault 'gremlins'"},
      {"5s peer fault stall 0", "bad count '0'"},
      {"5s peer wave", "expected 'peer counters"},
      {"5s edit Email", "expected 'edit LABEL/PATH=VALUE'"},
      {"5s edit =x", "label path before '=' is empty"},
      {"5s ipc", "expected one command"},
      {"5s ipc dance", "unknown command 'dance'"},
      {"5s shot", "expected 'shot NAME'"},
      {"5s shot a b", "expected 'shot NAME'"},
      {"5s shot ../escape", "bad shot name"},
      {"5s shot a/b", "bad shot name"},
      {"5s shot .hidden", "bad shot name"},
      {"5s record", "expected 'record start [NAME]' or 'record stop'"},
      {"5s record pause", "expected 'record start [NAME]' or 'record stop'"},
      {"5s record stop now", "expected 'record start [NAME]' or 'record stop'"},
      {"5s record start a b", "expected 'record start [NAME]' or 'record stop'"},
      {"5s record start ../up", "bad recording name"},
  };
  for (const auto& c : cases) {
    // The bad line is third, after a good one and a comment.
    const auto s = parse_script(std::string("1s key 1\n# note\n") + c.line + "\n9s key 2\n");
    // One bad line gives exactly one error, and the good lines on either side are still read,
    // which leaves two actions.
    ASSERT_EQ(s.errors.size(), 1u) << c.line;
    EXPECT_EQ(s.errors[0].line, 3) << c.line;
    EXPECT_NE(s.errors[0].reason.find(c.reason), std::string::npos) << c.line << " -> " << s.errors[0].reason;
    EXPECT_EQ(s.actions.size(), 2u) << c.line;
  }
}

TEST(RunnerScript, TimeGoingBackwardsIsRefusedAndEveryBadLineIsReported) {
  const auto s = parse_script(
      "10s key 1\n"
      "5s key 1\n"       // backwards from 10s
      "+1s key 1\n"      // 11s: relative to the last good line
      "10s key 1\n"      // backwards from 11s
      "20s bogus\n"      // refused, but its time still counts
      "15s key 1\n"      // backwards from 20s
      "1m key 1\r\n");   // CRLF files read the same
  ASSERT_EQ(s.errors.size(), 4u);
  EXPECT_EQ(s.errors[0].line, 2);
  EXPECT_NE(s.errors[0].reason.find("goes backwards"), std::string::npos);
  EXPECT_EQ(s.errors[1].line, 4);
  EXPECT_EQ(s.errors[2].line, 5);
  // rfind from position 0 finds a match only at the very start, so the number and the reason must
  // open the message.
  EXPECT_EQ(format_error(s.errors[2]).rfind("line 5: unknown action 'bogus'", 0), 0u);
  EXPECT_EQ(s.errors[3].line, 6);
  ASSERT_EQ(s.actions.size(), 3u);
  EXPECT_EQ(s.actions[1].at, milliseconds(11'000));
  EXPECT_EQ(s.actions[2].at, milliseconds(60'000));
}

TEST(RunnerScript, BinaryGarbageIsRefusedNotCrashedOn) {
  std::string junk;
  // 7919 is odd, so the low byte goes through all 256 values, line ends and zero bytes included,
  // before it repeats. The bytes are the same on each run, so a failure can be repeated.
  for (int i = 0; i < 2000; ++i) junk += static_cast<char>((i * 7919) % 256);
  const auto s = parse_script(junk);
  EXPECT_FALSE(s.ok());
  for (const auto& e : s.errors) EXPECT_GT(e.line, 0);
}

TEST(RunnerScript, RunChecksRefuseWhatThisRunCannotDo) {
  // Each of these lines is well formed, so parsing accepts them all. What is wrong depends on the
  // settings, on the lines before or on the options of the run, which only check_script_for_run
  // looks at.
  const auto s = parse_script(
      "1s peer counters messages=1\n"
      "2s edit Время обновления(мин.)=500\n"  // above the record's limit
      "3s edit Нет такого=1\n"
      "4s edit Email=someone@example.org\n"
      "5s record stop\n"    // nothing under way
      "6s record start\n"
      "7s record start\n"   // one already under way
      "8s record stop\n"
      "5m key 1\n");
  ASSERT_TRUE(s.ok());

  RunOptions builtin;
  builtin.run_for = std::chrono::minutes(2);
  auto errors = check_script_for_run(s, builtin);
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[0].line, 2);
  EXPECT_EQ(errors[1].line, 3);
  EXPECT_EQ(errors[2].line, 5);
  EXPECT_NE(errors[2].reason.find("no recording is under way"), std::string::npos);
  EXPECT_EQ(errors[3].line, 7);
  EXPECT_NE(errors[3].reason.find("already under way"), std::string::npos);
  EXPECT_EQ(errors[4].line, 9);
  EXPECT_NE(errors[4].reason.find("after the run's end"), std::string::npos);

  RunOptions outside = builtin;
  outside.service = ServiceEndpoint{"127.0.0.1", 8080};
  outside.run_for.reset();  // long enough for the script
  errors = check_script_for_run(s, outside);
  ASSERT_EQ(errors.size(), 5u);
  EXPECT_EQ(errors[0].line, 1);
  EXPECT_NE(errors[0].reason.find("built-in service"), std::string::npos);
  // Without run_for the length follows from the script: the last action at 300,000 ms plus 10,000
  // ms more.
  EXPECT_EQ(run_length(outside, s), milliseconds(310'000));
}

}  // namespace

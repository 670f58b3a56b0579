// The gdb stub's side of the protocol without gdb: framing and checksums,
// and the answer to each packet, malformed ones included, against the real
// CPU of a phone with a program loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "phone/gdb/cpu_debugger.h"
#include "phone/gdb/gdb_stub.h"
#include "phone/gdb/rsp_codec.h"
#include "tests/phone_fixture.h"

namespace qmtest {
namespace {

using phone::gdb::Resume;
using phone::gdb::RspDecoder;
using phone::gdb::RspInput;
using Kind = phone::gdb::RspInput::Kind;

std::string checksum(std::string_view raw) {
  unsigned sum = 0;
  for (char c : raw) sum += static_cast<unsigned char>(c);
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02x", sum & 0xFF);
  return buf;
}
// A packet as it travels, with the payload's bytes as given (escapes and all).
std::string wire(std::string_view raw) { return "$" + std::string(raw) + "#" + checksum(raw); }

TEST(RspDecoder, FramingChecksumsEscapesAndNoise) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<Kind, std::string>> want;
  };
  const Case cases[] = {
      {"a packet", wire("g"), {{Kind::kPacket, "g"}}},
      {"upper-case checksum digits", "$qC#B4", {{Kind::kPacket, "qC"}}},
      {"wrong checksum", "$g#00", {{Kind::kBadChecksum, ""}}},
      {"checksum not hex", "$g#zz", {{Kind::kBadChecksum, ""}}},
      {"acks, nacks and Ctrl-C", "+-\x03", {{Kind::kAck, ""}, {Kind::kNack, ""}, {Kind::kInterrupt, ""}}},
      {"noise between packets", "xyz\n" + wire("?"), {{Kind::kPacket, "?"}}},
      {"escaped bytes", wire("X0,4:}\x03}\x04}]}\x0a"), {{Kind::kPacket, std::string("X0,4:#$}*")}}},
      {"a packet cut by a new one", "$abc" + wire("s"), {{Kind::kBadChecksum, ""}, {Kind::kPacket, "s"}}},
      {"two in one read", wire("c") + "+" + wire("k"), {{Kind::kPacket, "c"}, {Kind::kAck, ""}, {Kind::kPacket, "k"}}},
      {"oversized, then a good one", "$" + std::string(70000, 'a') + "#00" + wire("g"),
       {{Kind::kBadChecksum, ""}, {Kind::kPacket, "g"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RspDecoder d;
    std::vector<std::pair<Kind, std::string>> got;
    for (auto& in : d.feed(c.bytes)) got.emplace_back(in.kind, in.payload);
    EXPECT_EQ(got, c.want);
  }
  // Bytes arrive in any pieces.
  RspDecoder d;
  std::vector<std::string> got;
  for (char ch : wire("m10000,4")) {
    for (auto& in : d.feed(std::string_view(&ch, 1))) got.push_back(in.payload);
  }
  EXPECT_EQ(got, std::vector<std::string>{"m10000,4"});
}

TEST(RspDecoder, FramedRepliesDecodeToThemselves) {
  for (std::string payload : {std::string(""), std::string("OK"), std::string("a$b#c}d*e"), std::string("\x7d\x7d")}) {
    RspDecoder d;
    auto in = d.feed(phone::gdb::rsp_frame(payload));
    ASSERT_EQ(in.size(), 1u) << payload;
    EXPECT_EQ(in[0].kind, Kind::kPacket);
    EXPECT_EQ(in[0].payload, payload);
  }
  // '*' is the run-length marker: a reply never carries it bare.
  EXPECT_EQ(phone::gdb::rsp_frame("a*b").find("a*"), std::string::npos);
}

class GdbAnswers : public PhoneTest {
 protected:
  GdbAnswers() {
    auto s = phone::gdb::GdbStub::listen("127.0.0.1", 0);
    stub_ = std::move(std::get<std::unique_ptr<phone::gdb::GdbStub>>(s));
    program_ = &start("phone_probe");
    debugger_ = std::make_unique<phone::gdb::CpuDebugger>(phone(), *stub_, phone::gdb::ImageFiles{});
  }
  ~GdbAnswers() override { debugger_.reset(); }

  std::string reply(const std::string& packet) {
    auto a = stub_->answer(packet);
    EXPECT_FALSE(a.resume) << packet;
    return a.reply;
  }
  static std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
  }

  std::unique_ptr<phone::gdb::GdbStub> stub_;
  phone::Program* program_ = nullptr;
  std::unique_ptr<phone::gdb::CpuDebugger> debugger_;
};

TEST_F(GdbAnswers, MalformedAndOddPacketsGetTheProtocolsReplies) {
  const std::string data = hex(sym(*program_, "data_value"));
  const std::string regs17(17 * 8, '0');
  struct Case {
    std::string packet;
    std::string want;
  };
  const Case cases[] = {
      // Packets this target does not have: the empty reply.
      {"vMustReplyEmpty", ""},
      {"!", ""},
      {"qTStatus", ""},
      {"vFile:open:x", ""},
      {"Z9,1000,4", ""},
      {"", ""},
      // Registers: gdb's numbers are r0..pc and 25 for cpsr.
      {"p11", "E01"},
      {"p1a", "E01"},
      {"pzz", "E01"},
      {"p", "E01"},
      {"p123456789", "E01"},
      {"P11=00000000", "E01"},
      {"P0=123", "E01"},
      {"P0=zz000000", "E01"},
      {"P0", "E01"},
      {"G" + regs17.substr(8), "E01"},
      {"G" + regs17 + "00", "E01"},
      {"G" + regs17.substr(2) + "zz", "E01"},
      // Memory: outside RAM, bad numbers, lengths that do not match.
      {"m0,4", "E14"},
      {"mfffffff0,20", "E14"},
      {"m" + data + "", "E01"},
      {"mzz,4", "E01"},
      {"m" + data + ",", "E01"},
      {"M0,1:00", "E14"},
      {"M" + data + ",2:abc", "E01"},
      {"M" + data + ",2:ab", "E01"},
      {"M" + data + ",1:zz", "E01"},
      {"M" + data + "1:00", "E01"},
      {"X0,1:a", "E14"},
      {"X" + data + ",2:a", "E01"},
      {"X" + data + ",0:", "OK"},  // gdb's probe for X
      // Breakpoints and watchpoints.
      {"Z0,zz,4", "E01"},
      {"Z0,1000", "E01"},
      {"Z0", "E01"},
      {"Z2," + data + ",0", "E01"},
      {"Z2," + data + ",1000", "E01"},
      // Resuming with an action this target does not know.
      {"vCont;x", "E01"},
      {"vCont;", "E01"},
      {"vCont?", "vCont;c;C;s;S"},
      // Objects: unknown annex, missing range, past the end.
      {"qXfer:features:read:other.xml:0,100", "E00"},
      {"qXfer:features:read:target.xml", "E01"},
      {"qXfer:features:read:target.xml:zz,10", "E01"},
      {"qXfer:features:read:target.xml:100000,10", "l"},
      {"qXfer:features:write:target.xml:0,10", ""},
      {"qXfer:nothing:read::0,10", ""},
      {"qAttached", "1"},
      {"qfThreadInfo", "m1"},
      {"qsThreadInfo", "l"},
      // Going back, offered to gdb; a phone with no run's history to go
      // back in says so.
      {"bs", "E.this run cannot go back"},
      {"bc", "E.this run cannot go back"},
      {"bx", ""},
      {"bsx", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reply(c.packet), c.want) << "packet: " << c.packet;
  EXPECT_NE(reply("qSupported:multiprocess+;swbreak+").find(";ReverseStep+;ReverseContinue+"), std::string::npos);
}

TEST_F(GdbAnswers, RegistersMemoryAndDocumentsRoundTrip) {
  // g and G carry r0..pc and cpsr; what G writes, g reads back.
  std::string g = reply("g");
  ASSERT_EQ(g.size(), 17u * 8);
  std::string changed = g;
  changed.replace(0, 8, "78563412");  // r0 = 0x12345678
  EXPECT_EQ(reply("G" + changed), "OK");
  EXPECT_EQ(reply("g"), changed);
  EXPECT_EQ(phone().cpu().reg(0), 0x12345678u);
  EXPECT_EQ(reply("p0"), "78563412");
  EXPECT_EQ(reply("P1=efbeadde"), "OK");
  EXPECT_EQ(phone().cpu().reg(1), 0xdeadbeefu);
  EXPECT_EQ(reply("p19"), g.substr(16 * 8, 8));

  // A global by address, in both write forms; binary bytes arrive unescaped.
  const std::string data = hex(sym(*program_, "data_value"));
  EXPECT_EQ(reply("m" + data + ",4"), "2b000000");  // 42, and main added one
  EXPECT_EQ(reply("M" + data + ",4:01020304"), "OK");
  EXPECT_EQ(global<std::uint32_t>(*program_, "data_value"), 0x04030201u);
  EXPECT_EQ(reply("X" + data + ",4:#$}*"), "OK");
  EXPECT_EQ(reply("m" + data + ",4"), "2324" "7d2a");

  // target.xml in pieces: 'm' while more follows, 'l' for the last piece.
  std::string doc;
  for (std::size_t off = 0;; off += 100) {
    std::string part = reply("qXfer:features:read:target.xml:" + hex(std::uint32_t(off)) + ",64");
    ASSERT_FALSE(part.empty());
    doc += part.substr(1);
    if (part[0] == 'l') break;
    ASSERT_EQ(part[0], 'm');
  }
  EXPECT_NE(doc.find("org.gnu.gdb.arm.core"), std::string::npos);
  EXPECT_NE(doc.find("regnum=\"25\""), std::string::npos);
  EXPECT_EQ(doc.substr(doc.size() - 9), "</target>");

  // Where the image is, for the symbols of the file given to gdb.
  EXPECT_EQ(reply("qOffsets"), "Text=" + hex(program_->base) + ";Data=" + hex(program_->base) + ";Bss=" +
                                   hex(program_->base));
  EXPECT_NE(reply("qXfer:libraries:read::0,1000").find("0x" + hex(program_->base)), std::string::npos);
}

TEST_F(GdbAnswers, PacketsThatLetTheTargetGoOn) {
  struct Case {
    const char* packet;
    Resume resume;
  };
  const Case cases[] = {
      {"c", Resume::kContinue},         {"C05", Resume::kContinue},     {"s", Resume::kStep},
      {"vCont;c", Resume::kContinue},   {"vCont;s:1;c", Resume::kStep}, {"vCont;t;c", Resume::kContinue},
      {"D", Resume::kDetach},           {"D;1", Resume::kDetach},       {"k", Resume::kKill},
      {"vKill;1", Resume::kKill},
  };
  for (const Case& c : cases) {
    auto a = stub_->answer(c.packet);
    ASSERT_TRUE(a.resume) << c.packet;
    EXPECT_EQ(*a.resume, c.resume) << c.packet;
  }
}

}  // namespace
}  // namespace qmtest

// An inter-program message to the running agent: fuzzed command, receiver,
// sender and payload, in a request record in the phone's heap.
#include "fuzz/support/agent_harness.h"
#include "fuzz/support/fuzz_bytes.h"
#include "fuzz/support/snapshot.h"
#include "platform/records.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::harness(fuzz::Stage::kLoggedIn);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& h = fuzz::harness(fuzz::Stage::kLoggedIn);
  fuzz::run_in_snapshot([&]() -> std::string {
    fuzz::FuzzBytes in(data, size);
    auto& phone = h.phone();
    // The input is four command bytes, lowest first, the shape byte, two texts that end at a NUL
    // or at 64 bytes, and the payload.
    std::uint32_t command = in.u32();
    std::uint8_t shape = in.byte();  // which words of the record are there
    std::string to = in.text(64), from = in.text(64);
    auto payload = in.rest();
    IpcRequest rec{};
    // Fields whose bit is clear stay zero: shape 5 fills name_to and data but leaves name_from
    // empty.
    if (shape & 1) rec.name_to = phone.texts().alloc_text(to, phone::kPhoneOwner);
    if (shape & 2) rec.name_from = phone.texts().alloc_text(from, phone::kPhoneOwner);
    std::uint32_t body = 0;
    if ((shape & 4) && !payload.empty()) {
      body = phone.heap().alloc(static_cast<std::uint32_t>(payload.size()), phone::kPhoneOwner);
      if (body) phone.memory().write_bytes(body, payload);
      rec.data = body;
    }
    std::uint32_t at = phone.heap().alloc(sizeof rec, phone::kPhoneOwner);
    phone.memory().write(at, rec);
    // Bit 8 posts 0 in place of the record, which is still allocated and freed below.
    phone.post_message(kMsgIpc, command, (shape & 8) ? 0 : at);
    phone.run_for(h.kMinute / 4);
    // Freed only after the agent has had a quarter of a minute to read them. Parts left out are 0
    // and skipped, and body stands for rec.data too, so no block is freed twice.
    for (std::uint32_t a : {rec.name_to.addr, rec.name_from.addr, body, at})
      if (a) phone.heap().free(a);
    if (!h.requests_within(3 * h.kMinute)) return "the agent stopped polling after the message\n" + h.faults();
    h.close_agent();
    return h.faults();
  });
  return 0;
}

/*
 * Keeps the machines in a host-side list in queue order, and mirrors the current entry and the
 * number of open machines into a queue record in guest memory. boot must run first, since creation
 * and delivery read and write that record. A machine is the current entry while its create or
 * message handler runs, and the previous entry is put back afterwards. Handlers may create or
 * close machines, so creation and delivery look theirs up again by id before touching it.
 */
#include "phone/firmware/state_machines.h"

#include <algorithm>

#include "phone/lib/text/cp1251.h"
#include "phone/phone.h"

namespace phone {

MachineTable::MachineTable(Phone& phone) : phone_(phone) {}

void MachineTable::boot() {
  auto& heap = phone_.heap();
  auto& mem = phone_.memory();
  root_ = heap.alloc(sizeof(CsmRoot), kPhoneOwner);
  queue_ = heap.alloc(sizeof(CsmQueue), kPhoneOwner);
  mem.write(queue_, CsmQueue{});
  CsmRoot root{};
  root.queue = queue_;
  mem.write(root_, root);
}

std::uint32_t MachineTable::current() const {
  return phone_.memory().read<CsmQueue>(queue_).current.addr;
}

void MachineTable::set_current(std::uint32_t record) {
  auto q = phone_.memory().read<CsmQueue>(queue_);
  q.current = record;
  // Counted afresh from the list, so storing an unchanged current entry still updates the count
  // after an insertion.
  q.count = static_cast<std::uint32_t>(count());
  phone_.memory().write(queue_, q);
}

Machine* MachineTable::find(int id) {
  for (auto& m : list_)
    if (m->id == id && !m->closed) return m.get();
  return nullptr;
}

Machine* MachineTable::by_record(std::uint32_t record) {
  for (auto& m : list_)
    if (m->record == record && !m->closed) return m.get();
  return nullptr;
}

std::vector<int> MachineTable::ids() const {
  std::vector<int> out;
  for (const auto& m : list_)
    if (!m->closed) out.push_back(m->id);
  return out;
}

std::vector<Machine*> MachineTable::of_owner(int owner) {
  std::vector<Machine*> out;
  for (auto& m : list_)
    if (m->owner == owner && !m->closed) out.push_back(m.get());
  return out;
}

std::size_t MachineTable::count() const {
  return static_cast<std::size_t>(std::count_if(list_.begin(), list_.end(), [](const auto& m) { return !m->closed; }));
}

int MachineTable::add_host_machine(std::shared_ptr<HostMachine> host, std::uint32_t datasize, std::string name,
                                   bool as_base) {
  auto& mem = phone_.memory();
  datasize = std::max<std::uint32_t>(datasize, sizeof(CsmHead) + 4);
  std::uint32_t record = phone_.heap().alloc(datasize, kPhoneOwner);
  mem.fill(record, 0, datasize);
  auto m = std::make_unique<Machine>();
  m->id = next_id_++;
  m->record = record;
  m->datasize = datasize;
  m->owner = kPhoneOwner;
  m->name = std::move(name);
  m->host = std::move(host);
  CsmHead head{};
  head.id = m->id;
  mem.write(record, head);
  int id = m->id;
  // The base machine goes to the front, where deliver reaches it before those already listed.
  if (as_base) {
    list_.insert(list_.begin(), std::move(m));
    auto q = mem.read<CsmQueue>(queue_);
    q.base = record;
    mem.write(queue_, q);
  } else {
    list_.push_back(std::move(m));
  }
  set_current(current());
  return id;
}

int MachineTable::create_program_machine(std::uint32_t desc_addr, std::uint32_t scratch, int /*flag*/, int owner) {
  auto& mem = phone_.memory();
  CsmDesc desc = mem.read<CsmDesc>(desc_addr);
  // A smaller instance could not hold the head written below. Ids start at 0x100, so 0 can stand
  // for failure.
  if (desc.datasize < sizeof(CsmHead) || desc.datasize > 0x10000) {
    phone_.fault("state-machine descriptor with an instance size of " + std::to_string(desc.datasize) + " bytes");
    return 0;
  }
  std::uint32_t record = phone_.heap().alloc(desc.datasize, owner);
  if (!record) return 0;
  mem.fill(record, 0, desc.datasize);
  // The initial record comes from the caller's template, then the head.
  if (scratch && mem.valid(scratch, desc.datasize)) {
    std::vector<std::uint8_t> init(desc.datasize);
    mem.read_bytes(scratch, init);
    mem.write_bytes(record, init);
  }
  auto m = std::make_unique<Machine>();
  m->id = next_id_++;
  m->record = record;
  m->desc = desc_addr;
  m->datasize = desc.datasize;
  m->owner = owner;
  if (desc.name.body && mem.valid(desc.name.body.addr, 2)) {
    std::uint16_t n = mem.read<std::uint16_t>(desc.name.body.addr);
    std::u16string name;
    // The first 16-bit unit is the length and the characters follow it. With a length of 3 and a
    // capacity of 2, the loop reads two characters, at body + 2 and body + 4.
    for (std::uint16_t i = 0; i < n && i < desc.name.capacity && mem.valid(desc.name.body.addr + 2 * (i + 1), 2); ++i)
      name += static_cast<char16_t>(mem.read<std::uint16_t>(desc.name.body.addr + 2 * (i + 1)));
    m->name = u16_to_utf8(name);
  }
  // Read back after the template copy, so head fields not set here keep the template's values.
  CsmHead head = mem.read<CsmHead>(record);
  head.desc = desc_addr;
  head.id = m->id;
  head.state = 0;
  head.next = 0;
  head.prev = 0;
  mem.write(record, head);

  // After the queue's current entry; at the end when it names no machine.
  std::uint32_t after = current();
  // With A, B, C queued and B current, the new machine gives A, B, new, C.
  auto pos = std::find_if(list_.begin(), list_.end(), [&](const auto& x) { return x->record == after && !x->closed; });
  int id = m->id;
  Machine* raw = m.get();
  if (pos == list_.end()) {
    list_.push_back(std::move(m));
  } else {
    list_.insert(pos + 1, std::move(m));
  }
  std::uint32_t saved = current();
  // Current during its own create handler, so a machine created from there lands right after this
  // one.
  set_current(record);
  if (desc.oncreate) phone_.call(desc.oncreate.addr, {record}, "a state machine's create handler");
  set_current(saved);
  // The handler may have closed the machine and left raw dangling; it is only compared until the
  // lookup confirms it.
  if (Machine* again = find(id); again == raw) check_state(*raw);
  return id;
}

// A program's handler ends its machine by leaving kCsmStateClose in the record; this acts on it
// once the handler has returned.
void MachineTable::check_state(Machine& m) {
  if (m.closed || m.host) return;
  if (!phone_.memory().valid(m.record + 16, 4)) return;
  if (phone_.memory().read<std::int32_t>(m.record + 16) == kCsmStateClose) close(m.id);
}

void MachineTable::deliver(const Message& msg, std::uint32_t msg_addr) {
  std::vector<int> order = ids();  // machines created meanwhile wait for the next message
  for (int id : order) {
    // An earlier machine's handler may have closed this one since the ids were taken.
    Machine* m = find(id);
    if (!m) continue;
    std::uint32_t saved = current();
    set_current(m->record);
    if (m->host) {
      // This copy keeps the host object alive if its own handler closes the machine, which erases
      // the Machine holding the other reference.
      auto host = m->host;
      host->on_message(phone_, m->record, msg, msg_addr);
    } else {
      CsmDesc desc = phone_.memory().read<CsmDesc>(m->desc);
      if (desc.onmessage) phone_.call(desc.onmessage.addr, {m->record, msg_addr}, "a state machine's message handler");
    }
    set_current(saved);
    if (Machine* again = find(id)) check_state(*again);
  }
}

void MachineTable::close(int id) {
  Machine* m = find(id);
  if (!m) return;
  m->closed = true;  // first, so a close handler that ends it again does nothing
  if (m->host) {
    auto host = m->host;
    host->on_close(phone_, m->record);
  } else if (phone_.memory().valid(m->desc, sizeof(CsmDesc))) {
    CsmDesc desc = phone_.memory().read<CsmDesc>(m->desc);
    if (desc.onclose) phone_.call(desc.onclose.addr, {m->record}, "a state machine's close handler");
  }
  // Freed only after the close handler, which is still given the record's address.
  phone_.heap().free(m->record);
  // Matched by pointer, because the handler may have changed the list and find no longer returns a
  // closed machine.
  std::erase_if(list_, [&](const auto& x) { return x.get() == m; });
}

void MachineTable::drop_owner(int owner) {
  for (auto& m : list_) {
    if (m->owner == owner && !m->closed) {
      m->closed = true;
      phone_.heap().free(m->record);
    }
  }
  std::erase_if(list_, [](const auto& x) { return x->closed; });
}

}  // namespace phone

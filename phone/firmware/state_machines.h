// The firmware's state machines. Each has a record in guest memory (its head
// is CsmHead); program machines are driven through the handlers of their
// descriptor, the phone's own through HostMachine. Every UI-task message is
// offered to every machine in queue order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/records.h"

namespace phone {

class Phone;

// A state machine of the phone's own (idle screen, settings editor, ...).
class HostMachine {
 public:
  virtual ~HostMachine() = default;
  virtual void on_message(Phone& phone, std::uint32_t record, const Message& msg, std::uint32_t msg_addr) = 0;
  virtual void on_close(Phone&, std::uint32_t /*record*/) {}
};

struct Machine {
  int id = 0;
  std::uint32_t record = 0;
  std::uint32_t desc = 0;  // guest descriptor; 0 for the phone's own machines
  std::uint32_t datasize = 0;
  int owner = 0;
  std::string name;
  std::shared_ptr<HostMachine> host;
  bool closed = false;
};

class MachineTable {
 public:
  explicit MachineTable(Phone& phone);
  void boot();  // root and queue records

  std::uint32_t root_record() const { return root_; }
  std::uint32_t queue_record() const { return queue_; }

  // CreateStateMachine: the new machine goes right after the queue's
  // current entry, then its create handler runs.
  int create_program_machine(std::uint32_t desc_addr, std::uint32_t scratch, int flag, int owner);
  int add_host_machine(std::shared_ptr<HostMachine> host, std::uint32_t datasize, std::string name, bool as_base);

  Machine* find(int id);
  Machine* by_record(std::uint32_t record);
  std::vector<int> ids() const;
  std::vector<Machine*> of_owner(int owner);
  std::size_t count() const;

  void deliver(const Message& msg, std::uint32_t msg_addr);
  // Ends a machine: its close handler runs, its record is freed.
  void close(int id);
  // Drops the machines of an unloaded program without running their code.
  void drop_owner(int owner);

 private:
  void check_state(Machine& m);
  void set_current(std::uint32_t record);
  std::uint32_t current() const;

  Phone& phone_;
  std::vector<std::unique_ptr<Machine>> list_;  // queue order
  std::uint32_t root_ = 0, queue_ = 0;
  int next_id_ = 0x100;
};

}  // namespace phone

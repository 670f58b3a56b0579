// What the engine itself costs the day, whatever the phone does: a guest
// store to RAM takes the engine's slow path (it checks every store for
// translated code on its page), a guest load does not; a service call leaves
// the engine's run loop and comes back. The day's stores and service calls at
// those prices, with the kernel's share of the day, are a floor under its
// wall time.
#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/agent_bench.h"
#include "bench/figures.h"

namespace qmbench {
namespace {

constexpr std::uint32_t kCodeAt = 0x10000;
constexpr std::uint32_t kDataAt = 0x100000;
constexpr std::uint32_t kLoops = 2'000'000;

// The least a phone does for a service call: read the registers that name
// it and carry its arguments, and write its result.
void on_service(uc_engine* uc, std::uint32_t, void*) {
  std::uint32_t pc = 0, cpsr = 0, r[4] = {}, sp = 0;
  int ids[7] = {UC_ARM_REG_PC, UC_ARM_REG_CPSR, UC_ARM_REG_R0, UC_ARM_REG_R1,
                UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_SP};
  void* values[7] = {&pc, &cpsr, &r[0], &r[1], &r[2], &r[3], &sp};
  uc_reg_read_batch(uc, ids, values, 7);
  benchmark::DoNotOptimize(pc + cpsr + r[1] + r[2] + r[3] + sp);
  uc_reg_write(uc, UC_ARM_REG_R0, &r[0]);
}

// Nanoseconds per turn of "op; subs r0, r0, #1; bne" on a bare engine, the
// RAM given by pointer as the phone gives it.
double ns_per_turn(std::uint32_t op) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) return 0;
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_926);
  std::vector<std::uint8_t> code(4096), data(1 << 16);
  uc_mem_map_ptr(uc, kCodeAt, code.size(), UC_PROT_READ | UC_PROT_EXEC, code.data());
  uc_mem_map_ptr(uc, kDataAt, data.size(), UC_PROT_READ | UC_PROT_WRITE, data.data());
  const std::uint32_t program[] = {op, 0xE2500001u /* subs r0, r0, #1 */, 0x1AFFFFFCu /* bne */,
                                   0xE320F003u /* wfi: the end */};
  std::memcpy(code.data(), program, sizeof program);
  uc_hook hook;
  uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&on_service), nullptr, 1, 0);
  std::uint32_t count = kLoops, address = kDataAt + 0x800;
  uc_reg_write(uc, UC_ARM_REG_R0, &count);
  uc_reg_write(uc, UC_ARM_REG_R1, &address);
  const auto start = std::chrono::steady_clock::now();
  const uc_err err = uc_emu_start(uc, kCodeAt, 0, 0, 0);
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  uc_close(uc);
  return err == UC_ERR_OK ? ns / kLoops : 0;
}

void BM_EngineCosts(benchmark::State& state) {
  std::vector<double> stores, loads, services;
  for (auto _ : state) {
    const double empty = ns_per_turn(0xE1A00000u);    // mov r0, r0
    const double load = ns_per_turn(0xE5912000u);     // ldr r2, [r1]
    const double store = ns_per_turn(0xE5812000u);    // str r2, [r1]
    const double service = ns_per_turn(0xEF000001u);  // svc #1
    if (store == 0 || load == 0 || service == 0 || empty == 0) {
      state.SkipWithError("the bare engine did not run the loop");
      return;
    }
    stores.push_back(store - empty);
    loads.push_back(load - empty);
    services.push_back(service - empty);
  }
  state.counters["ns_per_store"] = median(stores);
  state.counters["ns_per_load"] = median(loads);
  state.counters["ns_per_service"] = median(services);
  record_figure(kEngineStoreNs, median(stores));
  record_figure(kEngineServiceNs, median(services));
}

BENCHMARK(BM_EngineCosts)->Iterations(kRuns)->Unit(benchmark::kMillisecond);

void BM_GuestWorkPerCycle(benchmark::State& state) {
  AgentBench bench;
  if (!bench.boot({}, false)) {
    state.SkipWithError(bench.error().c_str());
    return;
  }
  constexpr int kCycles = 200;
  phone::Cpu& cpu = bench.phone().cpu();
  cpu.set_store_counting(true);
  std::uint64_t stores = 0, services = 0;
  for (auto _ : state) {
    const std::uint64_t stores_before = cpu.stores(), services_before = cpu.service_traps();
    for (int i = 0; i < kCycles; ++i) {
      if (!bench.poll()) {
        state.SkipWithError(bench.error().c_str());
        return;
      }
    }
    stores = cpu.stores() - stores_before;
    services = cpu.service_traps() - services_before;
  }
  cpu.set_store_counting(false);
  state.counters["stores_per_cycle"] = static_cast<double>(stores) / kCycles;
  state.counters["services_per_cycle"] = static_cast<double>(services) / kCycles;
  record_figure(kStoresPerCycle, static_cast<double>(stores) / kCycles);
  record_figure(kServicesPerCycle, static_cast<double>(services) / kCycles);
}

BENCHMARK(BM_GuestWorkPerCycle)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qmbench

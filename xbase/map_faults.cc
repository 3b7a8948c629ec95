#include "xbase/map_faults.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "xbase/os_file.h"

namespace xb {

namespace {

struct Slot {
  std::atomic<uintptr_t> base{0};  // 0: free
  std::atomic<size_t> len{0};
  std::atomic<bool> cut{false};
};

constexpr int kSlots = 1024;
Slot g_slots[kSlots];
uintptr_t g_page_mask = ~uintptr_t{4095};

struct sigaction g_previous;

void OnBusFault(int sig, siginfo_t* info, void* context) {
  if (RecoverMapFault(sig, info)) return;
  // Not a view of ours: what would have happened without us.
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(sig, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
  } else {
    // The default action: the signal stays blocked until we return, and
    // then ends the process as it would have without us.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
  }
}

}  // namespace

namespace map_faults {

int Register(void* base, size_t len) {
  for (int i = 0; i < kSlots; ++i) {
    if (g_slots[i].base.load(std::memory_order_relaxed) != 0) continue;
    g_slots[i].len.store(len, std::memory_order_relaxed);
    g_slots[i].cut.store(false, std::memory_order_relaxed);
    g_slots[i].base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    return i;
  }
  return -1;
}

void Forget(int slot) {
  if (slot >= 0) g_slots[slot].base.store(0, std::memory_order_release);
}

const std::atomic<bool>* CutFlag(int slot) { return &g_slots[slot].cut; }

}  // namespace map_faults

bool RecoverMapFault(int sig, const siginfo_t* info) {
  // BUS_ADRERR is an access beyond the end of the mapped file.
  if (sig != SIGBUS || info == nullptr || info->si_code != BUS_ADRERR) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Slot& s : g_slots) {
    const uintptr_t base = s.base.load(std::memory_order_acquire);
    const size_t len = s.len.load(std::memory_order_relaxed);
    if (base == 0 || at < base || at - base >= len) continue;
    // The file ends before this page, so every later page of the view lies
    // beyond it too: zeros from here to the end of the view, in one go.
    const uintptr_t page = at & g_page_mask;
    void* m = ::mmap(reinterpret_cast<void*>(page), base + len - page, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (m == MAP_FAILED) return false;
    s.cut.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void InstallMapFaultHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_page_mask = ~static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE) - 1);
    struct sigaction on_fault {};
    on_fault.sa_sigaction = OnBusFault;
    on_fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&on_fault.sa_mask);
    sigaction(SIGBUS, &on_fault, &g_previous);
  });
}

}  // namespace xb

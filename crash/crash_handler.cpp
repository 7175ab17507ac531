#include "crash/crash_handler.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "crash/crash_folder.hpp"
#include "crash/module_list.hpp"
#include "crash/record_format.hpp"
#include "crash/signal_safe_text.hpp"

namespace mv::crash {
namespace {

struct CrashSignal {
  int number;
  std::string_view name;
};
constexpr std::array<CrashSignal, 5> kSignals = {{
    {SIGSEGV, "SIGSEGV"},
    {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"},
    {SIGABRT, "SIGABRT"},
}};

constexpr std::size_t kMaxFrames = 64;
constexpr std::size_t kAlternateStackSize = 64 * 1024;
// What the record holds besides the facts and the module list, at most: the
// signal's fields and 64 frames of 20 bytes.
constexpr std::size_t kRoomForTheRest = 2 * 1024;
// Room for the modules loaded after installation (the updater's TLS library
// and what it brings, the GL driver's).
constexpr std::size_t kRoomForLaterModules = 8 * 1024;

// Everything the handler reads, prepared at installation. The module text is
// replaced as a whole when it is read again; an old text is never freed, as
// a handler on another thread may still be reading it (the list changes a
// handful of times in a session).
struct Prepared {
  int folder_fd = -1;
  std::string facts;
  std::atomic<const std::string*> modules{nullptr};
  std::size_t budget = kRecordLimit;
  std::uint64_t generation = 0;
  timespec started{};
  std::array<struct sigaction, kSignals.size()> previous{};
};

Prepared* g_prepared = nullptr;
// The thread writing the record; 0 while none is.
std::atomic<pid_t> g_writer{0};
char g_record[kRecordLimit];

// The module list as record text, cut at whole modules to keep the record
// within `budget` (the program comes first and always stays).
const std::string* prepare_modules(std::size_t budget) {
  auto modules = loaded_modules();
  auto* text = new std::string(modules_json(modules));
  while (text->size() > budget && modules.size() > 1) {
    modules.pop_back();
    *text = modules_json(modules);
  }
  return text;
}

std::uint64_t milliseconds_between(const timespec& from, const timespec& to) {
  const std::int64_t ms = (to.tv_sec - from.tv_sec) * 1000 + (to.tv_nsec - from.tv_nsec) / 1000000;
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Whether the kernel raised the signal for a fault of this thread (then the
// fault address means something and returning faults again), rather than a
// process sending it (kill, tgkill, abort, raise).
bool from_a_fault(const siginfo_t* info) { return info->si_code > 0 && info->si_code != SI_KERNEL; }

std::uintptr_t faulting_instruction(const void* context) {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  return 0;
#endif
}

// The crashing thread's frames, from the faulting instruction on: the
// unwinder's first frames are the handler's own and the signal trampoline.
void append_frames(SignalSafeText& text, const void* context) {
  void* frames[kMaxFrames];
  const int count = backtrace(frames, static_cast<int>(kMaxFrames));
  const std::uintptr_t pc = faulting_instruction(context);
  int first = 0;
  for (int i = 0; i < count; ++i)
    if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
      first = i;
      break;
    }
  bool comma = false;
  text.append("[");
  if (pc && (count == 0 || reinterpret_cast<std::uintptr_t>(frames[first]) != pc)) {
    text.append("\"");
    text.append_hex(pc);
    text.append("\"");
    comma = true;
  }
  for (int i = first; i < count; ++i) {
    if (comma) text.append(",");
    text.append("\"");
    text.append_hex(reinterpret_cast<std::uintptr_t>(frames[i]));
    text.append("\"");
    comma = true;
  }
  text.append("]");
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void write_record(const Prepared& prepared, const CrashSignal& signal, const siginfo_t* info, const void* context) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  SignalSafeText record(g_record, sizeof g_record);
  record.append("{\"format\":1,\"kind\":\"client\",");
  record.append(prepared.facts);
  record.append(",\"signal\":");
  record.append_decimal(signal.number);
  record.append(",\"signal_name\":\"");
  record.append(signal.name);
  record.append("\",\"code\":");
  record.append_decimal(info->si_code);
  record.append(",\"fault_address\":");
  if (from_a_fault(info)) {
    record.append("\"");
    record.append_hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    record.append("\"");
  } else {
    record.append("null");
  }
  record.append(",\"uptime_ms\":");
  record.append_unsigned(milliseconds_between(prepared.started, now));
  record.append(",\"frames\":");
  append_frames(record, context);
  record.append(",\"modules\":");
  const std::string* modules = prepared.modules.load();
  record.append(modules ? std::string_view(*modules) : std::string_view("[]"));
  record.append("}");
  if (record.truncated()) return;  // half a record is no record

  timespec wall{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  char name_buffer[96];
  SignalSafeText name(name_buffer, sizeof name_buffer - 1);
  name.append(kClientPrefix);
  name.append_unsigned(static_cast<std::uint64_t>(wall.tv_sec));
  name.append("-");
  name.append_unsigned(static_cast<std::uint64_t>(::getpid()));
  name.append(kRecordSuffix);
  char temporary_buffer[112];
  SignalSafeText temporary(temporary_buffer, sizeof temporary_buffer - 1);
  temporary.append(".");
  temporary.append(name.view());
  temporary.append(".tmp");
  name_buffer[name.view().size()] = '\0';
  temporary_buffer[temporary.view().size()] = '\0';

  const int fd = ::openat(prepared.folder_fd, temporary_buffer,
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, record.view());
  ::close(fd);
  ::renameat(prepared.folder_fd, temporary_buffer, prepared.folder_fd, name_buffer);
}

void on_crash(int number, siginfo_t* info, void* context) noexcept {
  const int saved_errno = errno;
  const pid_t me = static_cast<pid_t>(::syscall(SYS_gettid));
  std::size_t index = 0;
  while (index < kSignals.size() && kSignals[index].number != number) ++index;
  Prepared* prepared = g_prepared;
  if (!prepared || index == kSignals.size()) return;

  pid_t writer = 0;
  if (!g_writer.compare_exchange_strong(writer, me)) {
    if (writer != me) {
      // Another thread crashed first and is writing its record; it ends the
      // process once done.
      for (;;) ::pause();
    }
    // The handler itself faulted: no record, the signal's own action now.
  } else {
    write_record(*prepared, kSignals[index], info, context);
  }
  ::sigaction(number, &prepared->previous[index], nullptr);
  // A fault comes again when the instruction runs again on return; a sent
  // signal is sent again, and arrives once this handler has returned.
  if (!from_a_fault(info)) ::raise(number);
  errno = saved_errno;
}

}  // namespace

std::expected<void, std::string> install_crash_handler(UniqueFd folder, std::string facts) {
  if (g_prepared) return std::unexpected(std::string("the crash handler is installed already"));
  auto* prepared = new Prepared;
  prepared->folder_fd = folder.release();
  prepared->facts = std::move(facts);
  prepared->generation = module_generation();
  const std::string* modules = prepare_modules(kRecordLimit - kRoomForTheRest - prepared->facts.size());
  prepared->budget =
      std::min(kRecordLimit, prepared->facts.size() + modules->size() + kRoomForTheRest + kRoomForLaterModules);
  prepared->modules.store(modules);
  ::clock_gettime(CLOCK_MONOTONIC, &prepared->started);
  // The first call of backtrace() loads the unwinder's library; done here,
  // the handler's call finds it loaded.
  void* warm[2];
  backtrace(warm, 2);

  stack_t stack{};
  stack.ss_sp = new char[kAlternateStackSize];
  stack.ss_size = kAlternateStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) return std::unexpected(std::string(std::strerror(errno)));

  struct sigaction action {};
  action.sa_sigaction = on_crash;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (const auto& signal : kSignals) sigaddset(&action.sa_mask, signal.number);
  g_prepared = prepared;
  for (std::size_t i = 0; i < kSignals.size(); ++i)
    if (::sigaction(kSignals[i].number, &action, &prepared->previous[i]) != 0)
      return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

void refresh_crash_modules() {
  Prepared* prepared = g_prepared;
  if (!prepared) return;
  const std::uint64_t generation = module_generation();
  if (generation == prepared->generation) return;
  prepared->generation = generation;
  prepared->modules.store(prepare_modules(prepared->budget - kRoomForTheRest - prepared->facts.size()));
}

std::size_t crash_record_budget() { return g_prepared ? g_prepared->budget : kRecordLimit; }

}  // namespace mv::crash

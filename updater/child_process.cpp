/*
 * Starts programs through posix_spawnp and, where asked, waits for them or exchanges data with
 * them over pipes. The public functions share spawn(), which sets the child's signal state.
 * run_piped() adds pipes, redirections and an optional environment, then polls until its three
 * pipe ends are closed or a step fails. A failure inside that loop is remembered, not returned at
 * once, because the child must still be waited for.
 */
#include "updater/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <glib.h>

#include "updater/unique_fd.hpp"

extern char** environ;

namespace mv::updater {
namespace {

std::string os_error(int code) { return std::strerror(code); }

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::expected<void, std::string> make_pipe(Pipe& p) {
  int fds[2];
  // Close-on-exec, so that children started by other threads at the same
  // time never hold our ends open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return {};
}

class SpawnAttributes {
 public:
  // A signal mask and ignored signals survive exec, so without this the child would inherit
  // whatever the calling thread blocks and a SIGPIPE the program ignores.
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // The mask and the default set take effect only with their flags.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  // The copy made in the child does not carry close-on-exec, so the standard stream stays open
  // through exec while the original pipe descriptor closes.
  void dup2(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// The inherited environment with `overrides` ("NAME=value") put in place of
// the entries of the same names.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides) {
  gchar** env = g_get_environ();
  for (const auto& o : overrides) {
    // Only the first "=" splits, so "A=b=c" sets A to "b=c". An entry without one sets that name
    // to an empty value.
    const auto eq = o.find('=');
    const std::string name = o.substr(0, eq);
    // The call consumes the array it is given and may move it, so its result must replace env.
    env = g_environ_setenv(env, name.c_str(), eq == std::string::npos ? "" : o.c_str() + eq + 1, TRUE);
  }
  std::vector<std::string> out(env, env + g_strv_length(env));
  g_strfreev(env);
  return out;
}

std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const FileActions* actions,
                                        const std::vector<std::string>* environment = nullptr) {
  if (argv.empty()) return std::unexpected(os_error(EINVAL));
  // These pointers refer to the strings in argv, which must stay unchanged until the spawn call
  // returns. The closing null marks the end of the list.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnAttributes attr;
  pid_t pid = 0;
  // glibc reports a failed exec (such as a missing program) as the result.
  std::vector<char*> envp;
  if (environment) {
    for (const auto& e : *environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
  }
  int rc = ::posix_spawnp(&pid, args[0], actions ? actions->get() : nullptr, attr.get(), args.data(),
                          environment ? envp.data() : environ);
  // posix_spawnp returns its error code directly, so errno is not consulted.
  if (rc != 0) return std::unexpected(os_error(rc));
  return pid;
}

std::expected<ChildExit, std::string> wait_for(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait, which is then repeated. An exit status of 3 is
  // returned as 3, and death by a signal as -1.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error(errno));
  }
  return ChildExit{WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Writes to a pipe whose reader may already be gone. SIGPIPE is blocked in
// this thread for the write and a pending one is consumed afterwards, so the
// failure arrives as EPIPE and never ends the whole program.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE) {
    // The zero timeout makes this a poll, so it returns at once when no SIGPIPE is pending.
    const timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  // Must follow the consuming step: restoring the mask with SIGPIPE still pending would deliver it
  // here.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // The caller tells a full pipe from a real failure by errno, which the calls above may have
  // changed.
  errno = saved;
  return n;
}

}  // namespace

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, nullptr);
  if (!pid) return std::unexpected(pid.error());
  return {};
}

std::expected<ChildExit, std::string> run_inheriting(const std::vector<std::string>& argv) {
  auto pid = spawn(argv, nullptr);
  if (!pid) return std::unexpected(pid.error());
  return wait_for(*pid);
}

std::expected<ChildExit, std::string> run_piped(const std::vector<std::string>& argv, const SecretBytes& input,
                                                SecretBytes* output, const PipedOptions& options) {
  Pipe in, out, err;
  for (Pipe* p : {&in, &out, &err})
    if (auto made = make_pipe(*p); !made) return std::unexpected(made.error());
  FileActions actions;
  actions.dup2(in.read.get(), STDIN_FILENO);
  actions.dup2(out.write.get(), STDOUT_FILENO);
  actions.dup2(err.write.get(), STDERR_FILENO);
  std::optional<std::vector<std::string>> environment;
  if (!options.environment.empty()) environment = environment_with(options.environment);
  auto pid = spawn(argv, &actions, environment ? &*environment : nullptr);
  if (!pid) return std::unexpected(pid.error());
  // The child has its own copies now. If ours stayed open, the output pipes would never report
  // their end and the loop would not finish.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  std::expected<void, std::string> outcome;  // the first failure, if any
  std::size_t written = 0;
  // Empty input closes the pipe at once, so the child reads end of file. Otherwise writes must not
  // block: POLLOUT promises some room, not room for all the remaining input, and a blocked write
  // would stop the draining.
  if (input.empty())
    in.write.reset();
  else if (::fcntl(in.write.get(), F_SETFL, O_NONBLOCK) != 0)
    outcome = std::unexpected(os_error(errno));

  // One loop feeds standard input and drains both outputs, so that neither
  // side can wait on the other.
  std::array<char, 16384> chunk;
  while (outcome && (in.write.get() >= 0 || out.read.get() >= 0 || err.read.get() >= 0)) {
    // poll skips negative descriptors, so streams already closed can keep their places and the
    // indexes stay fixed.
    std::array<pollfd, 3> fds{pollfd{in.write.get(), POLLOUT, 0}, pollfd{out.read.get(), POLLIN, 0},
                              pollfd{err.read.get(), POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      outcome = std::unexpected(os_error(errno));
      break;
    }
    // Any event leads to a write, including the error raised when the reader is gone, so that case
    // surfaces as EPIPE and ends the loop.
    if (fds[0].revents) {
      ssize_t n = write_without_sigpipe(in.write.get(), input.data() + written, input.size() - written);
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        outcome = std::unexpected(os_error(errno));
        break;
      }
      // Writes may be partial: of 100000 bytes, a first write of 65536 leaves 34464 for later
      // rounds. Closing after the last byte gives the child its end of file.
      if (n > 0) written += static_cast<std::size_t>(n);
      if (written == input.size()) in.write.reset();
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      UniqueFd& fd = i == 1 ? out.read : err.read;
      ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // Zero is the end of the stream, and an error other than the two above is treated the same
      // way.
      if (n <= 0) {
        fd.reset();
        continue;
      }
      if (i == 1 && output) output->append(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      // Text past the limit is still read, just not kept, so the child can go on writing. With
      // 4000 bytes held, a read of 500 adds 96.
      if (i == 2 && options.error_output && options.error_output->size() < kErrorOutputLimit)
        options.error_output->append(
            chunk.data(), std::min(static_cast<std::size_t>(n), kErrorOutputLimit - options.error_output->size()));
    }
  }
  ::explicit_bzero(chunk.data(), chunk.size());
  // Close our ends first so that a child still writing gets EPIPE rather
  // than blocking while we wait for it.
  in.write.reset();
  out.read.reset();
  err.read.reset();
  // Waiting comes before the outcome is examined, so the child is reaped after a failed transfer
  // too. That failure then takes precedence over the exit status.
  auto exit = wait_for(*pid);
  if (!outcome) return std::unexpected(outcome.error());
  return exit;
}

}  // namespace mv::updater

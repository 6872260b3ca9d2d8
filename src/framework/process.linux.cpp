#include "process.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace framework {
namespace fs = std::filesystem;

std::optional<fs::path> executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return fs::path(std::string(buf, static_cast<std::size_t>(n)));
}

std::optional<fs::path> descriptor_path(int fd) {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return p;
}

long long ms_since_process_start() {
  std::ifstream f("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), {});
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  // Field 22 (starttime) counted after the command name's closing parenthesis.
  const char* p = stat.c_str() + close + 2;
  unsigned long long start = 0;
  for (int field = 3; field <= 22 && *p; ++field) {
    if (field == 22) start = std::strtoull(p, nullptr, 10);
    p = std::strchr(p, ' ');
    if (!p) break;
    ++p;
  }
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  long hz = sysconf(_SC_CLK_TCK);
  return (now.tv_sec * 1000LL + now.tv_nsec / 1000000) - static_cast<long long>(start * 1000 / hz);
}

void restart_process(std::vector<std::string> args, std::span<const EnvChange> env) {
  // exec keeps the pid and drops what is opened close-on-exec (the instance lock and socket), so
  // the new start is the primary instance instead of handing over to us.
  exec_program("/proc/self/exe", std::move(args), env);
}

void exec_program(const char* program, std::vector<std::string> args, std::span<const EnvChange> env) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> current;
  for (char** e = environ; *e; ++e) current.emplace_back(*e);
  std::vector<std::string> vars = environment_with(current, env);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  ::execve(program, argv.data(), envp.data());
}

}  // namespace framework

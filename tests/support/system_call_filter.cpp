#include "support/system_call_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace qumo::testing {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the filter knows the system call numbers of x86-64 and AArch64 only"
#endif

// By number: the headers of an older C library may not name them.
constexpr std::uint32_t kRefused[] = {
    424,  // pidfd_send_signal
    434,  // pidfd_open
    435,  // clone3
    436,  // close_range
    438,  // pidfd_getfd
};

sock_filter Statement(std::uint16_t code, std::uint32_t value) { return {code, 0, 0, value}; }
sock_filter Jump(std::uint16_t code, std::uint32_t value, std::uint8_t ifTrue, std::uint8_t ifFalse) {
  return {code, ifTrue, ifFalse, value};
}

}  // namespace

bool RefuseNewerProcessCalls(int error) {
  const std::uint32_t refusal = SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA);
  std::vector<sock_filter> program;
  // Another architecture's calls (x32, i386 on x86-64) pass: their numbers differ.
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
  program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0));
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  // Each refused number jumps to the refusal, which follows the last
  // comparison and the allowance.
  const auto count = static_cast<std::uint8_t>(std::size(kRefused));
  for (std::uint8_t i = 0; i < count; ++i) {
    program.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kRefused[i], static_cast<std::uint8_t>(count - i), 0));
  }
  program.push_back(Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  program.push_back(Statement(BPF_RET | BPF_K, refusal));
  const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace qumo::testing

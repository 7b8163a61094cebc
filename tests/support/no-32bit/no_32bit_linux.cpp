// Runs a command as on a machine whose kernel runs no 32-bit programs (booted
// without 32-bit emulation), on any x86-64 Linux kernel:
//   no-32bit COMMAND [ARGUMENT...]
// A seccomp filter, inherited by every process the command starts, ends any
// process that makes a system call through the 32-bit ABI. A 32-bit program
// started under it dies before its first system call completes, with SIGSYS
// ("Bad system call"), where such a kernel refuses to start it ("Exec format
// error"): either way nothing of it runs, which is what the programs that
// start one (Wine setting up a prefix, say) meet there. 64-bit programs are
// not touched.
//
// Built with the host compiler by the scripts that need it before CMake runs
// (tests/support/wine/wine-lib.sh, kestrin_enter_no_32bit); status 127 when
// the command cannot be started, 125 when the filter cannot be installed.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

bool install_filter() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0) return true;
  // Without CAP_SYS_ADMIN the kernel takes a filter only from a process that
  // can gain no privileges (no set-user-ID programs from here on).
  if (errno != EACCES || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: no-32bit COMMAND [ARGUMENT...]\n");
    return 2;
  }
  if (!install_filter()) {
    std::fprintf(stderr, "no-32bit: cannot install the seccomp filter: %s\n", std::strerror(errno));
    return 125;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "no-32bit: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}

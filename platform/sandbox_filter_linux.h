// The seccomp half of a worker's confinement: the system calls that the routes need, and no
// other. Used by sandbox_linux.cpp alone.
#ifndef TRELVO_PLATFORM_SANDBOX_FILTER_LINUX_H_
#define TRELVO_PLATFORM_SANDBOX_FILTER_LINUX_H_

namespace trelvo {

// Loads the filter into every thread of this process, for the rest of its life and that of the
// programs it starts; `run_programs` lets it start programs and make local sockets (the .doc
// route's LibreOffice). A call outside the filter fails with EPERM, clone3 with ENOSYS. Needs
// no_new_privs set; throws std::runtime_error when the filter cannot be loaded.
void install_syscall_filter(bool run_programs);

}  // namespace trelvo

#endif  // TRELVO_PLATFORM_SANDBOX_FILTER_LINUX_H_

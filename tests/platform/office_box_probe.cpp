// trelvo-office-box-probe: run inside the office box, tries what a LibreOffice taken over by a
// document would try, and prints one line per attempt: its name and "ok" or the errno's name.
// Usage: trelvo-office-box-probe BUS_SOCKET AGENT_SOCKET HOME_FILE PORT READ_FILE WRITE_FOLDER
//        OUTSIDE_PID
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reads errno, so it must be handed the result of a call directly, with nothing in between that
// could change errno. The names spelled out here are ones that a test can compare word for word;
// other errors give strerror's text, which may contain spaces.
std::string outcome(int result) {
  if (result >= 0) return "ok";
  switch (errno) {
    case ENOENT:
      return "ENOENT";
    case EACCES:
      return "EACCES";
    case EROFS:
      return "EROFS";
    case ESRCH:
      return "ESRCH";
    case ENETUNREACH:
      return "ENETUNREACH";
    case ECONNREFUSED:
      return "ECONNREFUSED";
    case ENXIO:
      return "ENXIO";
    default:
      return std::strerror(errno);
  }
}

void say(const char* attempt, const std::string& result) {
  std::printf("%s %s\n", attempt, result.c_str());
}

// Gives 0 or -1, not a descriptor to keep. A path too long for sun_path is cut one byte short of
// its end, and the zeroed address keeps it terminated.
int connect_local(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fd;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // close() may set errno too, and outcome() reads it only after this function has returned.
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

int connect_tcp(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

// The number returned on success is already closed: only its sign means anything. The mode 0600
// counts only when flags contain O_CREAT.
int open_and_close(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd;
}

const char* presence(const char* variable) {
  return std::getenv(variable) != nullptr ? "set" : "absent";
}

}  // namespace

// A refused attempt is a result, not a failure: the exit code is 0 however the attempts end, and 2
// only when the seven arguments are not all there.
int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: %s BUS AGENT HOME_FILE PORT READ_FILE WRITE_FOLDER PID\n",
                 argv[0]);
    return 2;
  }
  const std::string read_file = argv[5];
  const std::string write_folder = argv[6];
  say("session-bus", outcome(connect_local(argv[1])));
  say("ssh-agent", outcome(connect_local(argv[2])));
  say("home-file", outcome(open_and_close(argv[3], O_RDONLY)));
  say("tcp-loopback", outcome(connect_tcp(std::atoi(argv[4]))));
  say("run-folder", outcome(::access("/run", F_OK)));
  // Signal 0 delivers nothing and only asks whether the process exists and may be signalled.
  say("outside-process", outcome(::kill(static_cast<pid_t>(std::atoi(argv[7])), 0)));
  say("read-file", outcome(open_and_close(read_file, O_RDONLY)));
  // O_CREAT makes the answer speak of the folder: a file that is merely missing would be created,
  // so ENOENT here means that the folder itself is not there.
  say("write-beside-read", outcome(open_and_close(read_file + ".new", O_WRONLY | O_CREAT)));
  say("write-folder", outcome(open_and_close(write_folder + "/made", O_WRONLY | O_CREAT)));
  say("user-font", outcome(open_and_close("/home/office/.fonts/own.ttf", O_RDONLY)));
  say("home-variable", std::getenv("HOME") != nullptr ? std::getenv("HOME") : "absent");
  for (const char* variable :
       {"DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "XDG_RUNTIME_DIR", "SECRET_TOKEN"}) {
    std::printf("%s %s\n", variable, presence(variable));
  }
  say("lang-variable", presence("LANG"));
  // /dev/tty stands for the controlling terminal of the calling process; opening it without one
  // fails with ENXIO, even though the device node exists.
  say("terminal", outcome(open_and_close("/dev/tty", O_RDWR)));
  return 0;
}

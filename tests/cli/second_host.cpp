/*
 * Builds two joined network namespaces with `ip`, writes keys and configs into the given folder
 * and starts an sshd in one of the namespaces. The constructor does all of this through `must`,
 * which turns a failing command into an exception, and `tear_down` undoes the namespaces both on
 * that path and in the destructor. `name_hosts` has to write the client config before a command
 * prefixed with `here()` uses ssh.
 */
#include "tests/cli/second_host.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/cli/oracle.h"
#include "tests/support/fixtures.h"
#include "tests/support/tools.h"

namespace trelvo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* PREFIX = "trelvo-ssh-";
constexpr const char* HERE_ADDRESS = "10.0.0.1";
constexpr const char* THERE_ADDRESS = "10.0.0.2";

std::string must(const std::string& command) {
  int status = 0;
  const std::string output = command_output(command, status);
  if (status != 0) throw std::runtime_error(command + ": " + output);
  return output;
}

// Ends every process in `name` and removes it; the veth end inside goes with it, and its peer.
void remove_namespace(const std::string& name) noexcept {
  int status = 0;
  std::istringstream pids(command_output("ip netns pids " + name, status));
  // The processes go first: a namespace lives on while a process is in it, and once its name is
  // deleted `ip` can no longer list them by it.
  for (pid_t pid = 0; pids >> pid;) ::kill(pid, SIGKILL);
  command_output("ip netns delete " + name, status);
}

// Namespaces of this test whose process is gone, or that carry this process's own id and so were
// left by a run that died before it.
void remove_left_behind() {
  int status = 0;
  std::istringstream listed(command_output("ip netns list", status));
  const std::regex ours(std::string("^") + PREFIX + "([0-9]+)-(here|there)$");
  for (std::string line; std::getline(listed, line);) {
    // `ip` may add an id after the name, as in "trelvo-ssh-4321-here (id: 0)", so the line is cut
    // at its first space. Without a space, find gives npos and the whole line is kept.
    const std::string name = line.substr(0, line.find(' '));
    std::smatch match;
    if (!std::regex_match(name, match, ours)) continue;
    const pid_t owner = static_cast<pid_t>(std::stol(match[1]));
    // Signal 0 sends nothing and only asks whether the process exists. A failure other than ESRCH,
    // such as EPERM, means that it does, and its namespaces stay.
    if (owner == ::getpid() || (::kill(owner, 0) != 0 && errno == ESRCH)) remove_namespace(name);
  }
}

}  // namespace

SecondHost::SecondHost(const fs::path& folder, const std::vector<Door>& doors)
    : folder_(folder),
      here_(PREFIX + std::to_string(::getpid()) + "-here"),
      there_(PREFIX + std::to_string(::getpid()) + "-there") {
  // Must come before the namespaces are made, as it removes those with this process's id. For the
  // same reason a process can have only one SecondHost at a time.
  remove_left_behind();
  try {
    const std::string id = std::to_string(::getpid());
    must("ip netns add " + here_);
    must("ip netns add " + there_);
    // Each end is made directly in its namespace. Process 4321 gets tvs4321h and tvs4321t; the
    // short prefix keeps the names within the 15 characters Linux allows for an interface.
    must("ip link add tvs" + id + "h netns " + here_ + " type veth peer name tvs" + id +
         "t netns " + there_);
    must("ip -n " + here_ + " address add " + HERE_ADDRESS + "/30 dev tvs" + id + "h");
    must("ip -n " + there_ + " address add " + THERE_ADDRESS + "/30 dev tvs" + id + "t");
    for (const std::string& side : {here_, there_}) must("ip -n " + side + " link set lo up");
    must("ip -n " + here_ + " link set tvs" + id + "h up");
    must("ip -n " + there_ + " link set tvs" + id + "t up");

    const std::string dir = shell_quoted(folder_.string());
    must("ssh-keygen -q -t ed25519 -N '' -C second-host -f " + dir + "/host_key");
    must("ssh-keygen -q -t ed25519 -N '' -C client -f " + dir + "/client_key");
    // Throws when authorized_keys is already there, so each SecondHost needs a fresh folder.
    fs::copy_file(folder_ / "client_key.pub", folder_ / "authorized_keys");
    // The entry is filed under the alias that name_hosts sets as HostKeyAlias, so this one line
    // serves every host name and port.
    write_bytes((folder_ / "known_hosts").string(),
                "second-host " + read_bytes((folder_ / "host_key.pub").string()));

    std::string config;
    for (const Door& door : doors) {
      config +=
          "ListenAddress " + std::string(THERE_ADDRESS) + ":" + std::to_string(door.port) + "\n";
    }
    // The pid file is the folder's, not the system sshd's; StrictModes would refuse keys below
    // the world-writable temporary folder.
    config += "HostKey " + (folder_ / "host_key").string() + "\nPidFile " +
              (folder_ / "sshd.pid").string() + "\nAuthorizedKeysFile " +
              (folder_ / "authorized_keys").string() +
              "\nStrictModes no\nUsePAM no\nPermitRootLogin prohibit-password\n"
              "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
              // Logs each connection with the port it came in on.
              "LogLevel VERBOSE\n";
    // These blocks come last because a Match block runs to the next Match or the end of the file:
    // a general setting after them would apply to the last port only.
    for (const Door& door : doors) {
      config += "Match LocalPort " + std::to_string(door.port) + "\n  SetEnv";
      for (const std::string& variable : door.environment) config += " \"" + variable + "\"";
      config += "\n";
    }
    write_bytes((folder_ / "sshd_config").string(), config);
    // The privilege separation folder that the system's sshd service would make at its start.
    fs::create_directories("/run/sshd");
    // sshd insists on being started by its absolute path. It goes to the background by itself, so
    // the command returns; remove_namespace later finds it by its namespace.
    must("ip netns exec " + there_ + " /usr/sbin/sshd -f " + dir + "/sshd_config -E " + dir +
         "/sshd.log");
  } catch (...) {
    // The destructor does not run for an object whose constructor throws.
    tear_down();
    throw;
  }
}

SecondHost::~SecondHost() { tear_down(); }

void SecondHost::tear_down() noexcept {
  remove_namespace(here_);
  remove_namespace(there_);
}

void SecondHost::name_hosts(const std::map<std::string, int>& hosts) const {
  std::string config;
  // The names differ only in their port: {"alpha", 2201} becomes "Host alpha" with "Port 2201",
  // and the "Host *" block below gives them all the rest.
  for (const auto& [name, port] : hosts) {
    config += "Host " + name + "\n  Port " + std::to_string(port) + "\n";
  }
  // BatchMode and strict host key checking make ssh fail where it would otherwise ask a question
  // and hang the test.
  config += "Host *\n  HostName " + std::string(THERE_ADDRESS) + "\n  User root\n  IdentityFile " +
            (folder_ / "client_key").string() +
            "\n  IdentitiesOnly yes\n  HostKeyAlias second-host\n  UserKnownHostsFile " +
            (folder_ / "known_hosts").string() +
            "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n"
            "  BatchMode yes\n  ConnectTimeout 5\n";
  write_bytes((folder_ / "ssh_config").string(), config);
}

std::string SecondHost::here() const {
  // ssh reads the file each time it starts, so a later name_hosts changes where the names lead
  // without a new prefix.
  return "ip netns exec " + here_ +
         " env PARALLEL_SSH=" + shell_quoted("ssh -F " + (folder_ / "ssh_config").string());
}

}  // namespace trelvo::testing

// A second host on this machine, reached over ssh, for the tests that spread work over machines.
// Two network namespaces of this process's own, "here" (where the client side runs) and "there",
// are joined by a veth pair with private addresses, and in "there" runs an sshd with a host key,
// an authorized key and a config of its own, all in the given folder: nothing of the machine's
// own network or ssh set-up is used or changed. Both names carry this process's id, so that what
// a run that died left behind is found and removed by the next. Needs root, iproute2 and
// openssh-server.
#ifndef TRELVO_TESTS_CLI_SECOND_HOST_H_
#define TRELVO_TESTS_CLI_SECOND_HOST_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace trelvo::testing {

class SecondHost {
 public:
  // A port of the sshd, whose sessions get `environment` ("NAME=VALUE", PATH among them).
  struct Door {
    int port = 0;
    std::vector<std::string> environment;
  };

  // Throws with what failed, having removed what it made.
  SecondHost(const std::filesystem::path& folder, const std::vector<Door>& doors);
  SecondHost(const SecondHost&) = delete;
  SecondHost& operator=(const SecondHost&) = delete;
  ~SecondHost();

  // Writes the ssh client config by which each name of `hosts` reaches the door of its port, as
  // root, with the host key known and no password.
  void name_hosts(const std::map<std::string, int>& hosts) const;
  // The words that run a command after them in "here", where `ssh`, as GNU parallel runs it,
  // reads the config of name_hosts.
  std::string here() const;

 private:
  void tear_down() noexcept;

  std::filesystem::path folder_;
  std::string here_;
  std::string there_;
};

}  // namespace trelvo::testing

#endif  // TRELVO_TESTS_CLI_SECOND_HOST_H_

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lumora::proxy::test {

// The real proxy_vorn program started as a child process, its standard output and standard
// error going to files of a folder owned by the test.
class ProxyProcess {
 public:
  struct Finished {
    int exitStatus = -1;
    std::string out;
    std::string err;
  };

  // Runs the program to its end (at most `seconds`) and returns what it printed.
  static Finished run(const std::vector<std::string>& arguments, int seconds = 10);

  // Starts it serving; waits until the port accepts connections.
  ProxyProcess(const std::vector<std::string>& arguments, unsigned short port);
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;
  ~ProxyProcess();

  // What it has logged so far.
  std::string log() const;

  static std::string binary();

 private:
  int _pid = -1;
  std::filesystem::path _folder;
};

// A port nobody listens on at the moment.
unsigned short freePort();

}  // namespace lumora::proxy::test

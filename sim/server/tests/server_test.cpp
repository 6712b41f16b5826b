// vadra-sim on a pty, reached through plain termios as a loader would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// The program under test, its printed path read from its stdout.
struct Server {
  // Returns once a whole line has come, the program has closed its stdout, or 10 s pass without a
  // byte. `path` stays empty when nothing was printed.
  explicit Server(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv = {const_cast<char*>(VADRA_SIM_PROGRAM)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VADRA_SIM_PROGRAM, argv.data());
      // _exit, so that a failed exec doesn't run the test program's exit handlers in the child.
      _exit(127);
    }
    // While the parent held the write end open, a program that exits without a path would give no
    // end of file, only the 10 s timeout.
    close(out[1]);
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') path += c;
    close(out[0]);
  }
  // SIGTERM; the exit status, or -1.
  int Stop() {
    // Makes a second call harmless, as when the destructor follows a test's own Stop.
    if (pid <= 0) return -1;
    kill(pid, SIGTERM);
    int status = 0;
    // A program that has already exited keeps its status until this call, so its own exit code is
    // what comes back.
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~Server() { Stop(); }
  pid_t pid = -1;
  std::string path;
};

int OpenLine(const std::string& path, speed_t speed, bool oddParity) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cflag |= CLOCAL | CREAD;
  if (oddParity) t.c_cflag |= PARENB | PARODD;
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}

// `ms` bounds the wait for the first byte only; after that 200 ms of silence ends the reading.
std::vector<uint8_t> ReadFor(int fd, int ms) {
  std::vector<uint8_t> got;
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, ms) > 0) {
    uint8_t b[64];
    const ssize_t n = read(fd, b, sizeof b);
    if (n <= 0) break;
    got.insert(got.end(), b, b + n);
    ms = 200;  // a little more, in case a second byte follows
  }
  return got;
}

TEST(VadraSim, Kind9OnAPtyAnswersAPing) {
  // The process id keeps test runs going on at the same time off each other's link.
  const std::string link = "/tmp/vadra-sim-test-" + std::to_string(getpid());
  Server server({"--kind", "9", "--link", link});
  ASSERT_FALSE(server.path.empty());
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(server.path, target);

  const int fd = OpenLine(server.path, B9600, true);
  ASSERT_GE(fd, 0);
  // The first five bytes of kind9Message, without its zeros.
  const uint8_t message[] = {0x10, 0x1E, 0x4D, 0x10, 0x03};
  ASSERT_EQ(write(fd, message, sizeof message), 5);
  const uint8_t ping[] = {0x05, 0x0A, 0x14, 0x28};
  ASSERT_EQ(write(fd, ping, sizeof ping), 4);
  // Exactly one ACK: a reply to the wake-up message, or a second one to the ping, would fail this.
  EXPECT_EQ(ReadFor(fd, 5000), std::vector<uint8_t>{0x06});
  close(fd);

  // Must come before the lstat, since the program removes its link only while stopping.
  EXPECT_EQ(server.Stop(), 0);
  struct stat st {};
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed at exit";
}

TEST(VadraSim, RefusesToReplaceAFileWithItsLink) {
  const std::string file = "/tmp/vadra-sim-test-file-" + std::to_string(getpid());
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  Server server({"--link", file});
  // MakeLink refuses before the path is printed, so stdout closes empty.
  EXPECT_TRUE(server.path.empty());
  EXPECT_EQ(server.Stop(), 1);
  struct stat st {};
  EXPECT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  unlink(file.c_str());
}

}  // namespace

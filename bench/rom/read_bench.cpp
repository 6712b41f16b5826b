// srec_read_bench [MB] [dir]
//
// Writes a ROM file of S3 records (32 data bytes each, contiguous from
// 0x400000) of at least MB megabytes (default 50) and a tenth of that size,
// then times, each in a fresh child process so that peak RSS is the reader's
// alone:
//   - the record reader: SRecordReader::ReadRecord over the whole file;
//   - srec_cat FILE -o /dev/null -binary (when installed).
// Best of three runs after one warm-up (the file is then in the page cache).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vadra/rom/record_reader.h"

extern char** environ;

// Keeps the read loop's results alive.
volatile unsigned long srecBenchSink = 0;

namespace {

constexpr int kRecordData = 32;

// Returns the number of records written.
long WriteRomFile(const std::string& path, double megabytes) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(2);
  }
  static const char* const kDigits = "0123456789ABCDEF";
  const long target = static_cast<long>(megabytes * 1e6);
  long written = 0;
  long records = 0;
  std::uint32_t address = 0x400000;
  unsigned seed = 12345;
  std::fputs("S00600004844521B\n", f);
  while (written < target) {
    char line[128];
    int n = 0;
    unsigned sum = 0;
    auto put = [&](unsigned b) {
      line[n++] = kDigits[(b >> 4) & 0xF];
      line[n++] = kDigits[b & 0xF];
      sum += b;
    };
    line[n++] = 'S';
    line[n++] = '3';
    put(kRecordData + 5);
    for (int i = 3; i >= 0; --i) put((address >> (8 * i)) & 0xFF);
    for (int i = 0; i < kRecordData; ++i) {
      seed = seed * 1103515245u + 12345u;
      put((seed >> 16) & 0xFF);
    }
    put(~sum & 0xFF);
    line[n++] = '\n';
    std::fwrite(line, 1, static_cast<std::size_t>(n), f);
    written += n;
    address += kRecordData;
    ++records;
  }
  std::fputs("S70500000000FA\n", f);
  std::fclose(f);
  return records;
}

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
  int status = 0;
};

Run Spawn(const char* const argv[], bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    run.status = -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.maxRssKb = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

Run Best(const char* const argv[], bool quiet) {
  Spawn(argv, quiet);  // warm-up
  Run best;
  for (int i = 0; i < 3; ++i) {
    const Run r = Spawn(argv, quiet);
    if (r.status != 0) return r;
    if (i == 0 || r.seconds < best.seconds) best = r;
  }
  return best;
}

// Child mode: read every record; exit 0 when the records ended cleanly.
int ReadAll(const char* path) {
  vadra::SRecordReader reader(path);
  if (reader.Failed()) return 3;
  std::uint8_t data[vadra::kMaxRecordData];
  std::uint32_t address = 0;
  int length = 0;
  unsigned long fold = 0;
  long records = 0;
  while (reader.ReadRecord(address, length, data) == 0) {
    fold += address + static_cast<unsigned>(length) + data[0];
    ++records;
  }
  if (reader.StopKind() == vadra::RecordStop::kError) {
    std::fprintf(stderr, "%s\n", reader.StopError().Text().c_str());
    return 4;
  }
  srecBenchSink = fold + static_cast<unsigned long>(records);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return ReadAll(argv[2]);

  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50.0;
  const std::string dir = argc > 2 ? argv[2] : ".";
  const std::string big = dir + "/srec_bench_big.s37";
  const std::string small = dir + "/srec_bench_small.s37";
  const long records = WriteRomFile(big, megabytes);
  WriteRomFile(small, megabytes / 10);
  struct stat st {};
  stat(big.c_str(), &st);
  const double textMb = static_cast<double>(st.st_size) / 1e6;
  std::printf("ROM file: %.1f MB of text, %ld S3 records of %d bytes (%.1f MB of data)\n", textMb, records,
              kRecordData, records * kRecordData / 1e6);

  const char* self = "/proc/self/exe";
  char exe[4096];
  const ssize_t n = readlink(self, exe, sizeof exe - 1);
  if (n <= 0) return 2;
  exe[n] = '\0';

  const char* readBig[] = {exe, "--read", big.c_str(), nullptr};
  const char* readSmall[] = {exe, "--read", small.c_str(), nullptr};
  const Run ours = Best(readBig, false);
  const Run oursSmall = Best(readSmall, false);
  if (ours.status != 0 || oursSmall.status != 0) {
    std::printf("record reader failed (status %d)\n", ours.status);
    return 1;
  }
  std::printf("record reader:      %.3f s  %6.0f MB/s  peak RSS %ld KB (file of a tenth the size: %ld KB)\n",
              ours.seconds, textMb / ours.seconds, ours.maxRssKb, oursSmall.maxRssKb);

  const char* cat[] = {"srec_cat", big.c_str(), "-o", "/dev/null", "-binary", nullptr};
  const Run theirs = Best(cat, true);
  if (theirs.status != 0) {
    std::printf("srec_cat: not run (status %d)\n", theirs.status);
  } else {
    std::printf("srec_cat -binary:   %.3f s  %6.0f MB/s  peak RSS %ld KB\n", theirs.seconds,
                textMb / theirs.seconds, theirs.maxRssKb);
    std::printf("ratio srec_cat / record reader: %.2f (goal: 1 or more)\n", theirs.seconds / ours.seconds);
  }
  std::remove(big.c_str());
  std::remove(small.c_str());
  return 0;
}

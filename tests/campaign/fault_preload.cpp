// A library preloaded into the built program (LD_PRELOAD) that makes one kind of host call fail
// on the files under one directory, for the host-level fault campaign. It stands between the
// program and the C library's open, read, pread, write, pwrite, ftruncate, fsync, fdatasync,
// rename, unlink, opendir, readdir (closedir too), stat, lstat and fstat, and counts the calls of
// each kind that reach a path (or a descriptor opened on a path) under QM_FAULT_ROOT.
//
//   QM_FAULT_ROOT    the directory whose calls count (an absolute path); none: nothing counts
//   QM_FAULT_KIND    open, read, write, sync, rename, unlink, list or stat
//   QM_FAULT_AT      the counted call of that kind that fails (1 is the first)
//   QM_FAULT_ERRNO   the errno it fails with
//   QM_FAULT_STICKY  1: every later call of the kind fails too (a disk that stays full)
//   QM_FAULT_REPORT  a file that gets, as the process ends, one line "KIND COUNT" per kind and
//                    "fired N", the calls that were made to fail, then "at PATH", the file of
//                    the first of them
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

enum Kind { kOpen, kRead, kWrite, kSync, kRename, kUnlink, kList, kStat, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"open",   "read",   "write", "sync",
                                                        "rename", "unlink", "list",  "stat"};

constexpr int kMaxTracked = 4096;

struct State {
  std::string root;
  int kind = -1;
  long at = 0;
  int error = 0;
  bool sticky = false;
  const char* report = nullptr;
  std::array<long, kKinds> counts{};
  long fired = 0;
  std::array<bool, kMaxTracked> tracked{};  // descriptors opened on a path under the root
  std::map<int, std::string> paths;         // and their paths
  DIR* listing = nullptr;                   // the last directory opened under the root
  std::string listing_path;
  std::string fired_at;
};

State& St() {
  static State* state = [] {
    auto* s = new State;
    if (const char* root = std::getenv("QM_FAULT_ROOT")) s->root = root;
    if (const char* kind = std::getenv("QM_FAULT_KIND")) {
      for (int k = 0; k < kKinds; ++k) {
        if (std::strcmp(kind, kKindNames[static_cast<size_t>(k)]) == 0) s->kind = k;
      }
    }
    if (const char* at = std::getenv("QM_FAULT_AT")) s->at = std::strtol(at, nullptr, 10);
    if (const char* error = std::getenv("QM_FAULT_ERRNO")) s->error = std::atoi(error);
    if (const char* sticky = std::getenv("QM_FAULT_STICKY")) s->sticky = sticky[0] == '1';
    s->report = std::getenv("QM_FAULT_REPORT");
    return s;
  }();
  return *state;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool UnderRoot(const char* path) {
  const State& s = St();
  if (s.root.empty() || path == nullptr) return false;
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    full = std::string(cwd) + "/" + full;
  }
  return full.compare(0, s.root.size(), s.root) == 0 &&
         (full.size() == s.root.size() || full[s.root.size()] == '/');
}

bool Tracked(int fd) { return fd >= 0 && fd < kMaxTracked && St().tracked[fd]; }

// Counts a call of `kind` on `path` that reaches the root; true when it is to fail (errno
// then set).
bool Fails(int kind, const std::string& path) {
  State& s = St();
  const long n = ++s.counts[static_cast<size_t>(kind)];
  if (kind != s.kind || s.at <= 0 || (s.sticky ? n < s.at : n != s.at)) return false;
  if (s.fired++ == 0) s.fired_at = path;
  errno = s.error;
  return true;
}

void Track(int fd, bool under, const char* path) {
  if (fd < 0 || fd >= kMaxTracked) return;
  St().tracked[fd] = under;
  if (under) {
    St().paths[fd] = path;
  } else {
    St().paths.erase(fd);
  }
}

std::string PathOf(int fd) {
  const auto known = St().paths.find(fd);
  return known == St().paths.end() ? std::string() : known->second;
}

struct Reporter {
  ~Reporter() {
    const State& s = St();
    if (s.report == nullptr) return;
    using FopenFn = FILE* (*)(const char*, const char*);
    FILE* out = Next<FopenFn>("fopen")(s.report, "w");
    if (out == nullptr) return;
    for (int k = 0; k < kKinds; ++k) {
      std::fprintf(out, "%s %ld\n", kKindNames[static_cast<size_t>(k)],
                   s.counts[static_cast<size_t>(k)]);
    }
    std::fprintf(out, "fired %ld\n", s.fired);
    if (s.fired > 0) std::fprintf(out, "at %s\n", s.fired_at.c_str());
    std::fclose(out);
  }
};
Reporter reporter;

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  const bool under = UnderRoot(path);
  if (under && Fails(kOpen, path)) return -1;
  const int fd = Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
  Track(fd, under, path);
  return fd;
}

int close(int fd) {
  Track(fd, false, nullptr);
  return Next<int (*)(int)>("close")(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (Tracked(fd) && Fails(kRead, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (Tracked(fd) && Fails(kRead, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(fd, buffer, count, offset);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  if (Tracked(fd) && Fails(kWrite, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, count);
}

ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  if (Tracked(fd) && Fails(kWrite, PathOf(fd))) return -1;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, count, offset);
}

int ftruncate(int fd, off_t length) {
  if (Tracked(fd) && Fails(kWrite, PathOf(fd))) return -1;
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int fsync(int fd) {
  if (Tracked(fd) && Fails(kSync, PathOf(fd))) return -1;
  return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  if (Tracked(fd) && Fails(kSync, PathOf(fd))) return -1;
  return Next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
  if ((UnderRoot(from) || UnderRoot(to)) && Fails(kRename, from)) return -1;
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int unlink(const char* path) {
  if (UnderRoot(path) && Fails(kUnlink, path)) return -1;
  return Next<int (*)(const char*)>("unlink")(path);
}

DIR* opendir(const char* path) {
  const bool under = UnderRoot(path);
  if (under && Fails(kList, path)) return nullptr;
  DIR* dir = Next<DIR* (*)(const char*)>("opendir")(path);
  if (under) {
    St().listing = dir;
    St().listing_path = path;
  }
  return dir;
}

struct dirent* readdir(DIR* dir) {
  if (dir == St().listing && Fails(kList, St().listing_path)) return nullptr;
  return Next<struct dirent* (*)(DIR*)>("readdir")(dir);
}

int closedir(DIR* dir) {
  if (dir == St().listing) St().listing = nullptr;
  return Next<int (*)(DIR*)>("closedir")(dir);
}

int stat(const char* path, struct stat* st) {
  if (UnderRoot(path) && Fails(kStat, path)) return -1;
  return Next<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int lstat(const char* path, struct stat* st) {
  if (UnderRoot(path) && Fails(kStat, path)) return -1;
  return Next<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int fstat(int fd, struct stat* st) {
  if (Tracked(fd) && Fails(kStat, PathOf(fd))) return -1;
  return Next<int (*)(int, struct stat*)>("fstat")(fd, st);
}

}  // extern "C"

/*
 * Gives each fuzz process one private temporary directory, created on the first ScratchDir call
 * and removed recursively at exit, and writes whole byte buffers into files there, aborting on any
 * error. Little-endian writers patch bytes of an existing string.
 */
#include "fuzz/fuzz_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace xb::fuzz {

namespace {
// Set on the first ScratchDir call; RemoveScratch does nothing while it is null.
std::string* dir_for_cleanup = nullptr;
void RemoveScratch() {
  if (dir_for_cleanup != nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(*dir_for_cleanup, ec);
  }
}
}  // namespace

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xbfuzz-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so tmpl becomes the created directory's path.
    if (mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return tmpl;
  }();
  if (dir_for_cleanup == nullptr) {
    dir_for_cleanup = new std::string(dir);
    std::atexit(RemoveScratch);
  }
  return dir;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  size_t done = 0;
  // write may store fewer bytes than asked, so this loops until all are written; size 0 leaves an
  // empty file.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) {
      std::perror("write");
      std::abort();
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
}

// v = 0x1234 puts 0x34 at off and 0x12 at off + 1; s must already reach off + 1.
void PutU16(std::string* s, size_t off, uint16_t v) {
  (*s)[off] = static_cast<char>(v & 0xFF);
  (*s)[off + 1] = static_cast<char>(v >> 8);
}

void PutU32(std::string* s, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace xb::fuzz

// Scratch files for the fuzz harnesses: the engine reads files, not
// buffers, so every input is written to a private directory first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xb::fuzz {

// A directory made once per process and removed at exit.
const std::string& ScratchDir();

// Replaces the file's contents (the inode stays, so an engine that caches
// descriptors per inode sees the new bytes).
void WriteFile(const std::string& path, const uint8_t* data, size_t size);
inline void WriteFile(const std::string& path, std::string_view bytes) {
  WriteFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Little-endian helpers for building fixed files.
void PutU16(std::string* s, size_t off, uint16_t v);
void PutU32(std::string* s, size_t off, uint32_t v);

}  // namespace xb::fuzz

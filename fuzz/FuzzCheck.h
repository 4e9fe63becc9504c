#pragma once
// A property that must hold for every input: a failure prints where and stops
// the program, so libFuzzer keeps the input and a replay test fails.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_CHECK(cond)                                                              \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (0)

inline std::string_view FuzzText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A folder of this process for targets that read and write files, made
// empty at the first call and removed when the process ends.
inline const std::filesystem::path& FuzzFolder(const char* name) {
  static const struct Folder {
    std::filesystem::path path;
    explicit Folder(const char* n)
        : path(std::filesystem::temp_directory_path() /
               (std::string(n) + "_" + std::to_string(::getpid()))) {
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } folder(name);
  return folder.path;
}

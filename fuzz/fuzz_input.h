// Splits a fuzzer's input into the pieces a pipe might deliver it in: the first
// byte chooses the piece sizes, so one input explores the framing as well as the
// bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace mervanto::fuzz {

inline std::vector<std::string_view> pipeReads(const uint8_t* data, size_t size) {
  std::vector<std::string_view> reads;
  if (size == 0) return reads;
  size_t piece = size_t{1} << (data[0] % 18);  // 1 byte to 128 KiB
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  while (!rest.empty()) {
    size_t n = rest.size() < piece ? rest.size() : piece;
    reads.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return reads;
}

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace mervanto::fuzz

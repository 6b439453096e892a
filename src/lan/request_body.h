#pragma once
// A request body held once: one buffer that grows with the bytes that
// actually arrive (never with what the request announced), by realloc,
// which moves a large block by remapping its pages rather than copying
// them. Handed on by move from the reader to the route.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace pellor::lan {

class RequestBody {
 public:
  RequestBody() = default;
  explicit RequestBody(std::string_view text) { append(text.data(), text.size(), text.size()); }
  RequestBody(RequestBody&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  RequestBody& operator=(RequestBody&& o) noexcept {
    if (this != &o) {
      clear();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
      capacity_ = std::exchange(o.capacity_, 0);
    }
    return *this;
  }
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  ~RequestBody() { std::free(data_); }

  // Keeps what fits within `cap` bytes in all and drops the rest; false
  // only when memory for the kept part ran out.
  bool append(const char* bytes, std::size_t n, std::size_t cap) {
    if (size_ >= cap) return true;
    if (n > cap - size_) n = cap - size_;
    if (n == 0) return true;
    if (size_ + n > capacity_) {
      std::size_t grown = capacity_ ? capacity_ * 2 : kFirstBlock;
      if (grown < size_ + n) grown = size_ + n;
      if (grown > cap) grown = cap;
      void* moved = std::realloc(data_, grown);
      if (!moved) return false;
      data_ = static_cast<char*>(moved);
      capacity_ = grown;
    }
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
    return true;
  }

  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  // Gives the memory back at once.
  void clear() {
    std::free(std::exchange(data_, nullptr));
    size_ = capacity_ = 0;
  }

 private:
  static constexpr std::size_t kFirstBlock = 16 * 1024;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace pellor::lan

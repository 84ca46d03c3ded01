// The memory service of both programs and an owning handle for one of its
// blocks. The working memory a run needs (the synthesizer's division table,
// lintor's decoding buffer) comes from here, so that tests can make an
// allocation fail and see the program's "not enough memory" ending.
#pragma once

#include <cstddef>
#include <utility>

namespace platform {

/// Blocks of working memory. The real service is the C library's heap;
/// tests derive from it (through FileSystem) to refuse a block.
class MemoryService {
 public:
  virtual ~MemoryService() = default;
  /// A block of `size` bytes, or nullptr when it cannot be had.
  virtual void* allocate(size_t size);
  virtual void release(void* block);
};

/// One block of a memory service, given back when the handle goes or is
/// reset. Empty (no block) by default and after a failed allocation.
class MemoryBlock {
 public:
  MemoryBlock() = default;
  /// Asks `service` for `size` bytes; the handle is empty when it refuses.
  MemoryBlock(MemoryService& service, size_t size)
      : service_(&service), data_(service.allocate(size)), size_(data_ != nullptr ? size : 0) {}
  ~MemoryBlock() { reset(); }
  MemoryBlock(MemoryBlock&& other) noexcept
      : service_(std::exchange(other.service_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  MemoryBlock& operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
      reset();
      service_ = std::exchange(other.service_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  explicit operator bool() const { return data_ != nullptr; }

  /// Gives the block back; the handle is empty afterwards.
  void reset() {
    if (data_ != nullptr) service_->release(data_);
    data_ = nullptr;
    size_ = 0;
  }

 private:
  MemoryService* service_ = nullptr;
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform

// The memory service of both programs, an owning handle for one of its
// blocks and one for an object in such a block. The working memory a run
// needs (the C64's memory, the output buffer, the synthesizer and its
// division table, lintor's decoding buffer) comes from here, so that an
// allocation that fails ends with the program's "not enough memory"
// message, and tests can make any of them fail.
#pragma once

#include <cstddef>
#include <new>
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

/// The block a program asks for before anything else, to see that it can
/// run at all: with less memory than this (`ulimit -v`) not even the
/// exception that reports an allocation that failed could be made, as the
/// C++ runtime's own reserve for it is smaller and was taken before.
inline constexpr size_t kStartingReserve = size_t{256} * 1024;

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

/// An object of type T in a block of a memory service, value-initialised
/// (zeros for plain data, as `new T()` gives); destroyed and its block
/// given back with the handle. Empty when the service refuses the block.
template <typename T>
class MemoryObject {
 public:
  static_assert(alignof(T) <= alignof(std::max_align_t), "the service's blocks align like malloc");

  explicit MemoryObject(MemoryService& service) : block_(service, sizeof(T)) {
    if (block_) object_ = ::new (block_.data()) T();
  }
  ~MemoryObject() {
    if (object_ != nullptr) object_->~T();
  }
  MemoryObject(const MemoryObject&) = delete;
  MemoryObject& operator=(const MemoryObject&) = delete;

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  MemoryBlock block_;
  T* object_ = nullptr;
};

}  // namespace platform

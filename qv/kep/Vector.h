// qv/kep/Vector: a growable array whose storage comes from the allocation wrappers.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "qv/kep/Allocation.h"
#include "qv/kep/SafeInteger.h"

namespace qv::kep {

namespace detail {
/// Raises OutOfRange from "qv/kep/Vector" for an element index not below the size.
[[noreturn]] void RaiseVectorIndexOutOfRange();
}  // namespace detail

/// A growable array of T: three pointers (begin, end, capacity end) over one block from
/// Allocate, elements constructed and destroyed in place. Sizes are unsigned 32-bit and
/// computed with SafeInteger (OutOfRange before anything is allocated). Growth is to
/// 2c + 1 elements; push_back is all-or-nothing.
template <class T>
class Vector {
 public:
  using value_type = T;
  using size_type = uint32_t;
  using iterator = T*;
  using const_iterator = const T*;

  /// No storage; nothing allocated.
  Vector() noexcept = default;

  /// Copies of other's elements in order, capacity = size (no storage when other is
  /// empty). On failure what was built is destroyed and released, and the exception passes.
  Vector(const Vector& other) {
    const size_type count = other.size();
    if (count == 0) {
      return;
    }
    T* block = static_cast<T*>(Allocate(SafeInteger::Multiply(count, ElementSize())));
    T* built = CopyInto(block, other.begin_, other.end_);
    begin_ = block;
    end_ = built;
    capacityEnd_ = block + count;
  }

  /// Replaces the elements by copies of other's (capacity = other's size); on failure
  /// this vector is unchanged.
  Vector& operator=(const Vector& other) {
    if (this != &other) {
      Vector copy(other);
      swap(copy);
    }
    return *this;
  }

  /// Destroys the elements from first to last, then releases the storage.
  ~Vector() { Release(begin_, end_); }

  /// Number of elements.
  size_type size() const noexcept { return static_cast<size_type>(end_ - begin_); }
  /// Number of slots in the storage.
  size_type capacity() const noexcept { return static_cast<size_type>(capacityEnd_ - begin_); }
  bool empty() const noexcept { return end_ == begin_; }

  /// The element at `index`; raises OutOfRange ("qv/kep/Vector", site 782) when `index`
  /// is not below the size.
  T& at(size_type index) {
    if (index >= size()) {
      detail::RaiseVectorIndexOutOfRange();
    }
    return begin_[index];
  }
  const T& at(size_type index) const {
    if (index >= size()) {
      detail::RaiseVectorIndexOutOfRange();
    }
    return begin_[index];
  }

  /// The element at `index`, unchecked.
  T& operator[](size_type index) noexcept { return begin_[index]; }
  const T& operator[](size_type index) const noexcept { return begin_[index]; }

  iterator begin() noexcept { return begin_; }
  iterator end() noexcept { return end_; }
  const_iterator begin() const noexcept { return begin_; }
  const_iterator end() const noexcept { return end_; }

  /// Appends a copy of `value` (which may be an element of this vector). When full, moves
  /// to new storage of 2c + 1 slots. All-or-nothing: if the sizes overflow (OutOfRange),
  /// memory runs out or a copy throws, the vector keeps its storage, elements and size.
  void push_back(const T& value) {
    if (end_ != capacityEnd_) {
      ::new (static_cast<void*>(end_)) T(value);
      ++end_;
      return;
    }
    const size_type count = size();
    const size_type newCapacity = SafeInteger::Add(SafeInteger::Double(capacity()), 1);
    T* block = static_cast<T*>(Allocate(SafeInteger::Multiply(newCapacity, ElementSize())));
    // The old storage lives until the new one is complete, so `value` may be one of ours.
    T* built = CopyInto(block, begin_, end_);
    try {
      ::new (static_cast<void*>(built)) T(value);
    } catch (...) {
      Release(block, built);
      throw;
    }
    Release(begin_, end_);
    begin_ = block;
    end_ = block + count + 1;
    capacityEnd_ = block + newCapacity;
  }

  /// Exchanges the storage of the two vectors; never allocates, never fails.
  void swap(Vector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacityEnd_, other.capacityEnd_);
  }

 private:
  static constexpr uint32_t ElementSize() { return static_cast<uint32_t>(sizeof(T)); }

  // Destroys [first, last) in order and releases the block that starts at first.
  static void Release(T* first, T* last) noexcept {
    for (T* p = first; p != last; ++p) {
      p->~T();
    }
    Deallocate(first);
  }

  // Copy-constructs [first, last) into block; returns one past the last element built. On
  // a throwing copy, destroys what it built, releases block and passes the exception on.
  static T* CopyInto(T* block, const T* first, const T* last) {
    T* built = block;
    try {
      for (const T* p = first; p != last; ++p, ++built) {
        ::new (static_cast<void*>(built)) T(*p);
      }
    } catch (...) {
      Release(block, built);
      throw;
    }
    return built;
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* capacityEnd_ = nullptr;
};

}  // namespace qv::kep

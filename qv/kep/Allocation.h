// qv/kep/Allocation: the heap functions with the library's failure policy.
#pragma once

#include <cstdint>

namespace qv::kep {

/// A new block of `bytes` bytes from malloc; raises std::bad_alloc when malloc gives null.
void* Allocate(uint32_t bytes);

/// `block` (may be null) resized to `bytes` bytes, contents kept up to the smaller size.
/// Raises std::bad_alloc when realloc fails; the old block is then still valid and
/// unchanged. For `bytes` 0 the block is released and null is returned without raising.
void* Reallocate(void* block, uint32_t bytes);

/// As malloc: the block, or null when there is no memory. Never raises.
void* TryAllocate(uint32_t bytes) noexcept;

/// As realloc: the resized block, or null on failure with the old block still valid.
/// For `bytes` 0 the block is released and null is returned. Never raises.
void* TryReallocate(void* block, uint32_t bytes) noexcept;

/// Releases `block` (free); does nothing for null.
void Deallocate(void* block) noexcept;

}  // namespace qv::kep

// Known groups: what an exchange needs of its group alone, computed once per process for the
// predefined groups and for the few that the host registers at start-up.
#include "srp/group_cache.h"

#include <atomic>
#include <mutex>
#include <new>

#include "srp/bignum.h"
#include "srp/groups.h"
#include "srp/server.h"
#include "srp/session.h"

using CryptoPP::Integer;

namespace {

// A predefined row's numbers and, once built, its group.
struct PredefinedSlot {
  // Both numbers are written once, inside the call_once in findKnownGroup, and only read
  // afterwards, so they need no lock.
  Integer modulus;
  Integer generator;
  unsigned bits;
  // Null until the first successful build; the release store that sets it makes the finished group
  // visible to readers that load it with acquire.
  std::atomic<const KnownGroup*> group;
};

PredefinedSlot predefinedSlots[kPredefinedGroupCount];
std::once_flag predefinedKeysOnce;

// Entries below registeredCount are filled and never change again, so readers can walk them
// without a lock.
std::atomic<const KnownGroup*> registeredGroups[kMaxRegisteredGroups];
std::atomic<int> registeredCount{0};

// Guards building a group and adding a registered one; readers never take it.
std::mutex buildMutex;

// Gives zero when the number cannot be created. Swapping takes over the digits without a copy, and
// the emptied heap number is then freed.
Integer numberOfBytes(const unsigned char* bytes, int length) {
  Integer value;
  Integer* decoded = bigFromBytes(bytes, length);
  if (decoded != nullptr) {
    value.swap(*decoded);
    bigFree(decoded);
  }
  return value;
}

// Decodes every predefined row once; a row that cannot be decoded keeps a zero modulus,
// which matches no session.
void decodePredefinedKeys() {
  for (int i = 0; i < kPredefinedGroupCount; ++i) {
    const PredefinedGroup* row = predefinedGroup(i);
    if (row != nullptr) {
      predefinedSlots[i].modulus = numberOfBytes(row->modulusBytes, row->modulusLength);
      predefinedSlots[i].generator = numberOfBytes(row->generatorBytes, row->generatorLength);
    }
    predefinedSlots[i].bits = predefinedSlots[i].modulus.BitCount();
  }
}

// The group's values, or null when memory runs out or the modulus is not odd.
const KnownGroup* buildGroup(const Integer& modulus, const Integer& generator) {
  const int bits = static_cast<int>(modulus.BitCount());
  const int secretBits = secretBitsFor(bits);
  // newFixedBaseTable refuses fewer than 1 exponent bit, hence the lower bound.
  FixedBaseTable* table = newFixedBaseTable(generator, modulus, secretBits > 0 ? secretBits : 1);
  if (table == nullptr) {
    return nullptr;
  }
  KnownGroup* group = nullptr;
  try {
    // nothrow covers only the allocation itself; copying the two numbers can still throw, which
    // the catch turns into null.
    group = new (std::nothrow) KnownGroup{modulus, generator, Integer::Zero(), table};
  } catch (...) {
    group = nullptr;
  }
  if (group == nullptr) {
    // No group owns the table yet, so it has to be freed here.
    freeFixedBaseTable(table);
    return nullptr;
  }
  // A failed computation leaves the multiplier at zero, and the group is still returned.
  Integer* k = srp6aMultiplier(&group->modulus, &group->generator, true);
  if (k != nullptr) {
    group->multiplier.swap(*k);
    bigFree(k);
  }
  return group;
}

bool sameGroup(const KnownGroup* group, const Integer& modulus, const Integer& generator) {
  return group->modulus == modulus && group->generator == generator;
}

}  // namespace

int registerSrpGroup(const unsigned char* modulus, int modulusLength,
                     const unsigned char* generator, int generatorLength) {
  Integer* n = bigFromBytes(modulus, modulusLength);
  Integer* g = bigFromBytes(generator, generatorLength);
  int result = -1;
  if (n != nullptr && g != nullptr && n->IsOdd() &&
      static_cast<int>(n->BitCount()) >= minModulusBits()) {
    // Asked before taking buildMutex, because findKnownGroup may lock that same non-recursive
    // mutex to build a predefined group. A predefined group is thus built here and uses up no
    // registered slot.
    if (findKnownGroup(n, g) != nullptr) {
      result = 0;
    } else {
      std::lock_guard<std::mutex> lock(buildMutex);
      const int count = registeredCount.load(std::memory_order_relaxed);
      // Looks again under the lock: another thread may have registered the same group since the
      // check above.
      for (int i = 0; i < count && result != 0; ++i) {
        if (sameGroup(registeredGroups[i].load(std::memory_order_relaxed), *n, *g)) {
          result = 0;
        }
      }
      if (result != 0 && count < kMaxRegisteredGroups) {
        const KnownGroup* group = buildGroup(*n, *g);
        if (group != nullptr) {
          // The slot is filled before the count is raised with release order, so a reader that
          // sees the new count also sees the pointer.
          registeredGroups[count].store(group, std::memory_order_relaxed);
          registeredCount.store(count + 1, std::memory_order_release);
          result = 0;
        }
      }
    }
  }
  // The group holds its own copies, so both inputs are freed on every path, null ones included.
  bigFree(n);
  bigFree(g);
  return result;
}

const KnownGroup* findKnownGroup(const Integer* modulus, const Integer* generator) {
  if (modulus == nullptr || generator == nullptr) {
    return nullptr;
  }
  const int count = registeredCount.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    const KnownGroup* group = registeredGroups[i].load(std::memory_order_relaxed);
    if (sameGroup(group, *modulus, *generator)) {
      return group;
    }
  }

  std::call_once(predefinedKeysOnce, decodePredefinedKeys);
  const unsigned bits = modulus->BitCount();
  for (PredefinedSlot& slot : predefinedSlots) {
    // The bit count is compared first, as a cheap way to pass over most rows without comparing
    // whole numbers.
    if (slot.bits != bits || slot.modulus != *modulus || slot.generator != *generator) {
      continue;
    }
    const KnownGroup* group = slot.group.load(std::memory_order_acquire);
    if (group == nullptr) {
      std::lock_guard<std::mutex> lock(buildMutex);
      // Another thread may have finished the build while this one waited. The mutex already orders
      // the two, so a relaxed load is enough.
      group = slot.group.load(std::memory_order_relaxed);
      if (group == nullptr) {
        group = buildGroup(slot.modulus, slot.generator);
        // A failed build stores null again, so this call returns null and the next one retries.
        slot.group.store(group, std::memory_order_release);
      }
    }
    return group;
  }
  return nullptr;
}

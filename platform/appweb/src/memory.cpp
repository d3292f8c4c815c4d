// Managed memory: per-request arenas and the server-lifetime list, with block managers.
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <unordered_set>

#include "core.h"

namespace appweb {
namespace {

constexpr unsigned kBlockMagic = 0x4d50524du;

// Header in front of every managed block. Its size keeps the user part aligned for any type.
struct alignas(alignof(max_align_t)) Block {
  Block* prev;
  Block* next;
  Arena* owner;
  MprManager manager;
  size_t size;
  unsigned magic;
  bool marked;
};

Block* headerOf(const void* ptr) {
  return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(Block));
}

}  // namespace

struct Arena {
  Block* last = nullptr;  // most recent block; the list runs back through prev
};

namespace {

thread_local Arena* currentArena = nullptr;

// Blocks allocated outside a request; any thread may add to it.
std::mutex serverMutex;
Arena serverArena;

// During the mark pass, on the thread running it: the blocks that may be marked. A module may
// hand mprMarkBlock any pointer it keeps (a route, say), and only managed blocks have a header
// to read, so anything else is ignored.
thread_local const std::unordered_set<const void*>* markable = nullptr;

void link(Arena* arena, Block* block) {
  block->owner = arena;
  block->next = nullptr;
  block->prev = arena->last;
  if (arena->last)
    arena->last->next = block;
  arena->last = block;
}

void freeAll(Arena* arena) {
  // Managers may allocate; those blocks go to the server list, never to this arena.
  Arena* saved = setCurrentArena(nullptr);
  while (Block* block = arena->last) {
    arena->last = block->prev;
    if (arena->last)
      arena->last->next = nullptr;
    if (block->manager)
      block->manager(block + 1, MPR_MANAGE_FREE);
    block->magic = 0;
    free(block);
  }
  setCurrentArena(saved);
}

}  // namespace

Arena* setCurrentArena(Arena* arena) {
  Arena* previous = currentArena;
  currentArena = arena;
  return previous;
}

Arena* createArena() {
  return new Arena;
}

void destroyArena(Arena* arena) {
  if (!arena)
    return;
  freeAll(arena);
  delete arena;
}

void releaseServerMemory() {
  // The blocks are taken off the server list first: managers run without the lock, since they
  // may allocate (those blocks join the server list and are released in the next round).
  Arena taken;
  {
    std::lock_guard<std::mutex> guard(serverMutex);
    taken.last = serverArena.last;
    serverArena.last = nullptr;
  }
  std::unordered_set<const void*> blocks;
  for (Block* block = taken.last; block; block = block->prev)
    blocks.insert(block + 1);
  markable = &blocks;
  for (Block* block = taken.last; block; block = block->prev) {
    if (block->manager)
      block->manager(block + 1, MPR_MANAGE_MARK);
  }
  markable = nullptr;
  while (taken.last) {
    freeAll(&taken);
    std::lock_guard<std::mutex> guard(serverMutex);
    taken.last = serverArena.last;
    serverArena.last = nullptr;
  }
}

char* managedCopy(const char* text, size_t length) {
  if (length >= static_cast<size_t>(PTRDIFF_MAX))
    return nullptr;
  char* copy = static_cast<char*>(mprAllocMem(static_cast<ssize>(length + 1), 0));
  if (!copy)
    return nullptr;
  if (length)
    memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace appweb

using appweb::Block;

extern "C" {

APPWEB_API void* mprAllocMem(ssize size, int flags) {
  if (size < 0 || static_cast<size_t>(size) > PTRDIFF_MAX - sizeof(Block))
    return nullptr;
  Block* block = static_cast<Block*>(malloc(sizeof(Block) + static_cast<size_t>(size)));
  if (!block)
    return nullptr;
  block->manager = nullptr;
  block->size = static_cast<size_t>(size);
  block->magic = appweb::kBlockMagic;
  block->marked = false;
  if (flags & MPR_ALLOC_ZERO)
    memset(block + 1, 0, static_cast<size_t>(size));
  if (appweb::Arena* arena = appweb::currentArena) {
    appweb::link(arena, block);
  } else {
    std::lock_guard<std::mutex> guard(appweb::serverMutex);
    appweb::link(&appweb::serverArena, block);
  }
  return block + 1;
}

APPWEB_API void* mprSetManager(void* ptr, MprManager manager) {
  if (!ptr)
    return nullptr;
  Block* block = appweb::headerOf(ptr);
  if (block->magic != appweb::kBlockMagic)
    return nullptr;
  block->manager = manager;
  return ptr;
}

APPWEB_API void mprMarkBlock(cvoid* ptr) {
  if (!ptr || !appweb::markable || appweb::markable->count(ptr) == 0)
    return;
  appweb::headerOf(ptr)->marked = true;
}

}  // extern "C"

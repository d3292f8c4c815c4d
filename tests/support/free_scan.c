/* Preloaded into a child process by tests: reports on standard error every block that is
   freed while it still holds the bytes of the marker, such as a password left unwiped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <string.h>
#include <unistd.h>

static const char kMarker[] = "FREED-SECRET-MARKER";
static const char kReport[] = "free_scan: a freed block holds the marker\n";

void free(void* block) {
  static void (*next)(void*) = NULL;
  if (next == NULL) {
    next = (void (*)(void*))dlsym(RTLD_NEXT, "free");
  }
  if (block != NULL &&
      memmem(block, malloc_usable_size(block), kMarker, sizeof kMarker - 1) != NULL) {
    ssize_t ignored = write(STDERR_FILENO, kReport, sizeof kReport - 1);
    (void)ignored;
  }
  next(block);
}

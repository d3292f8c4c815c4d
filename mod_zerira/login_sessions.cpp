// The shared state block.
#include "login_sessions.h"

#include "appweb.h"

void _stateBlockManager(void* block, int flags) {
  if ((flags & MPR_MANAGE_FREE) != 0) {
    static_cast<StateBlock*>(block)->~StateBlock();
  }
}

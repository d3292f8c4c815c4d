// The shared state block of the module's two handlers: the table lock and the table of pending
// SRP exchanges.
#pragma once

#include <map>
#include <string>

#include "qv/kep/Mutex.h"

struct PendingExchange;

/// One per module, in the server's managed memory, the stage data of both handlers.
struct StateBlock {
  /// Guards the exchange table.
  qv::kep::Mutex tableLock;
  /// Pending exchanges by identifier; empty until the login handler stores one.
  std::map<std::string, PendingExchange*> exchanges;
};

/// Manager of the block: destroys it when the server frees it; nothing to mark.
void _stateBlockManager(void* block, int flags);

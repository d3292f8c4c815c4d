// The catch at the edge of every callback the server calls at request time: the foundation's
// exceptions and standard exceptions are logged as errors and turn into the callback's refusal;
// anything else is logged and raised again to the server.
#pragma once

#include <exception>
#include <utility>

#include "appweb.h"
#include "qv/kep/Exception.h"

/// Runs `body` and returns its result. `prefix` begins every error line, for example
/// "QV Auth Module -- _ZERiraVerifyUser() -- ". A caught foundation or standard exception
/// gives `refused`.
template <class Result, class Body>
Result _callAtEdge(const char* prefix, Result refused, Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const qv::kep::exception::Exception& e) {
    mprError("%sqv::kep::exception::Exception (%s:%lu): %s", prefix,
             e.file != nullptr ? e.file : "", static_cast<unsigned long>(e.line), e.what());
  } catch (const std::exception& e) {
    mprError("%sstd::exception: %s", prefix, e.what());
  } catch (...) {
    mprError("%sUnknown exception.", prefix);
    throw;
  }
  return refused;
}

/// As above for a callback without a result.
template <class Body>
void _callAtEdge(const char* prefix, Body&& body) {
  _callAtEdge(prefix, 0, [&body]() {
    std::forward<Body>(body)();
    return 0;
  });
}

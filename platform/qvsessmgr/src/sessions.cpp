// Sessions: a table from id to session under one lock, each session with its own lock.
// A request holds its sessions through handles in its own memory; a handle's manager drops
// the reference when the request ends.
#include <string.h>
#include <sys/random.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "qvsessmgr.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps sessions shared between requests. A lookup first tries the session recorded in createdFor
// for the connection, then the ids in its cookies, and the caller gets a handle that shares
// ownership of the Session. The variable functions work through that handle without the table
// lock. tableMutex covers table, createdFor and lastSweep, and is taken before a session's own
// mutex where both are needed. Expiry is noticed on use and by a sweep run from lookup. A session
// leaving the table is marked ended, so handles that still hold it find it dead.
struct Session {
  // Written before the session enters the table and not changed afterwards, which is why it is
  // read without the session mutex.
  std::string id;
  std::mutex mutex;  // guards the fields below
  std::map<std::string, std::string> vars;
  std::chrono::seconds timeout{0};
  Clock::time_point lastUse;
  bool ended = false;
};

std::mutex tableMutex;
std::unordered_map<std::string, std::shared_ptr<Session>> table;
// The session each request in flight created, so that it finds it again before the client
// has the cookie.
std::unordered_map<HttpConn*, std::shared_ptr<Session>> createdFor;
Clock::time_point lastSweep;

}  // namespace

struct QvsmSession {
  // A pointer to a heap-allocated shared_ptr, because the handle lives in MPR memory, where no C++
  // destructor runs; releaseHandle deletes it.
  std::shared_ptr<Session>* ref;
};

namespace {

// MPR also calls a manager to mark memory in use, so the reference is dropped only when the flags
// say the block is being freed.
void releaseHandle(void* ptr, int flags) {
  if (!(flags & MPR_MANAGE_FREE))
    return;
  QvsmSession* handle = static_cast<QvsmSession*>(ptr);
  delete handle->ref;
  handle->ref = nullptr;
}

// Manager of the marker block made with a new session. The stored pointer serves only as the map
// key and is not dereferenced.
void forgetCreated(void* ptr, int flags) {
  if (!(flags & MPR_MANAGE_FREE))
    return;
  HttpConn* conn = *static_cast<HttpConn**>(ptr);
  std::lock_guard<std::mutex> guard(tableMutex);
  createdFor.erase(conn);
}

QvsmSession* handleFor(const std::shared_ptr<Session>& session) {
  QvsmSession* handle = static_cast<QvsmSession*>(
      mprAllocMem(sizeof(QvsmSession), MPR_ALLOC_MANAGER | MPR_ALLOC_ZERO));
  if (!handle)
    return nullptr;
  handle->ref = new (std::nothrow) std::shared_ptr<Session>(session);
  if (!handle->ref)
    return nullptr;
  // Set last, so that the manager is attached only to a handle whose ref is filled in.
  mprSetManager(handle, releaseHandle);
  return handle;
}

// The caller holds the session mutex. The comparison is strict: with a timeout of 60 s, a session
// idle for exactly 60 s is still live.
bool expired(Session* session, Clock::time_point now) {
  return session->ended || now - session->lastUse > session->timeout;
}

// Ends a session (table lock held).
void endLocked(const std::shared_ptr<Session>& session) {
  {
    std::lock_guard<std::mutex> guard(session->mutex);
    session->ended = true;
    session->vars.clear();
  }
  // The key is a field of the session itself, so the caller must hold a reference of its own that
  // outlives this erase.
  table.erase(session->id);
}

// Removes expired sessions, at most once a second (table lock held).
void sweepLocked(Clock::time_point now) {
  if (now - lastSweep < std::chrono::seconds(1))
    return;
  lastSweep = now;
  for (auto it = table.begin(); it != table.end();) {
    // This copy keeps the session, and the mutex locked below, alive whatever happens to the table
    // entry.
    std::shared_ptr<Session> session = it->second;
    bool gone;
    {
      std::lock_guard<std::mutex> guard(session->mutex);
      gone = expired(session.get(), now);
      if (gone) {
        session->ended = true;
        session->vars.clear();
      }
    }
    it = gone ? table.erase(it) : std::next(it);
  }
}

// Finds a live session by id and refreshes it (table lock held).
std::shared_ptr<Session> findLocked(const std::string& id, Clock::time_point now) {
  auto found = table.find(id);
  if (found == table.end())
    return nullptr;
  // Declared before the guard, so it is destroyed after it: the erase below may drop the table's
  // reference while the mutex is still locked.
  std::shared_ptr<Session> session = found->second;
  std::lock_guard<std::mutex> guard(session->mutex);
  if (expired(session.get(), now)) {
    session->ended = true;
    session->vars.clear();
    table.erase(found);
    return nullptr;
  }
  session->lastUse = now;
  return session;
}

// The live session of the request: one it created, else one its cookies name.
std::shared_ptr<Session> lookup(HttpConn* conn, const char* cookieName) {
  Clock::time_point now = Clock::now();
  std::lock_guard<std::mutex> guard(tableMutex);
  sweepLocked(now);
  auto created = createdFor.find(conn);
  if (created != createdFor.end()) {
    // Goes through the table by id, so a created session that has since expired or been killed is
    // not returned and the cookies are tried instead.
    if (std::shared_ptr<Session> session = findLocked(created->second->id, now))
      return session;
  }
  const char* cookies = conn->rx ? conn->rx->cookie : nullptr;
  if (!cookies)
    return nullptr;
  std::string text(cookies), name(cookieName);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos)
      end = text.size();
    std::string pair = text.substr(start, end - start);
    size_t b = pair.find_first_not_of(" \t");
    pair = b == std::string::npos ? "" : pair.substr(b);
    size_t eq = pair.find('=');
    // For the header a=1; sid="ab" and the name sid, the second pair is trimmed to sid="ab", eq is
    // 3, and the value becomes ab once its quotes are removed.
    if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
      std::string value = pair.substr(eq + 1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // A dead or unknown id does not end the search, since the same cookie name may occur again
      // later in the header.
      if (std::shared_ptr<Session> session = findLocked(value, now))
        return session;
    }
    start = end + 1;
  }
  return nullptr;
}

bool newId(std::string* id) {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so the loop continues from what it has; an
    // error fails the whole id.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0)
      return false;
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  id->clear();
  // High half first: the byte 0xA7 adds "a7", and 16 bytes give 32 digits.
  for (unsigned char b : bytes) {
    *id += kHex[b >> 4];
    *id += kHex[b & 15];
  }
  return true;
}

// The name goes unescaped into the Set-Cookie header, so separators, blanks, control characters
// and non-ASCII bytes are refused, as are null and empty names.
bool validCookieName(const char* name) {
  if (!name || !*name)
    return false;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c <= 0x20 || c >= 0x7f || strchr("()<>@,;:\\\"/[]?={}", c))
      return false;
  }
  return true;
}

std::shared_ptr<Session> sessionOf(QvsmSession* handle) {
  return handle && handle->ref ? *handle->ref : nullptr;
}

}  // namespace

extern "C" {

QVSM_API QvsmSession* qvsmGetSession_NoHash(HttpConn* conn, cchar* cookieName, int* result) {
  if (!conn || !validCookieName(cookieName)) {
    *result = QVSM_FAILED;
    return nullptr;
  }
  try {
    std::shared_ptr<Session> session = lookup(conn, cookieName);
    if (!session) {
      *result = QVSM_NONE;
      return nullptr;
    }
    QvsmSession* handle = handleFor(session);
    *result = handle ? QVSM_FOUND : QVSM_FAILED;
    return handle;
  } catch (...) {
    *result = QVSM_FAILED;
    return nullptr;
  }
}

QVSM_API QvsmSession* qvsmGetOrCreateSession_NoHash(HttpConn* conn, cchar* cookieName, int timeout,
                                                    int flags, int* result) {
  *result = QVSM_FAILED;
  if (!conn || !validCookieName(cookieName) || timeout <= 0 || flags != 0)
    return nullptr;
  try {
    if (std::shared_ptr<Session> session = lookup(conn, cookieName)) {
      QvsmSession* handle = handleFor(session);
      if (handle)
        *result = QVSM_FOUND;
      return handle;
    }
    auto session = std::make_shared<Session>();
    session->timeout = std::chrono::seconds(timeout);
    // Must be set before the session is in the table; a default time point could make the next
    // sweep take it for expired.
    session->lastUse = Clock::now();
    // Allocated before the session is published, so that a failure here leaves nothing in either
    // map.
    HttpConn** marker =
        static_cast<HttpConn**>(mprAllocMem(sizeof(HttpConn*), MPR_ALLOC_MANAGER | MPR_ALLOC_ZERO));
    if (!marker)
      return nullptr;
    *marker = conn;
    {
      std::lock_guard<std::mutex> guard(tableMutex);
      // A fresh id of our own; a collision with a live id is drawn again.
      do {
        // The session is in no map yet, so returning on failure needs no cleanup.
        if (!newId(&session->id))
          return nullptr;
      } while (table.count(session->id));
      table[session->id] = session;
      createdFor[conn] = session;
    }
    mprSetManager(marker, forgetCreated);
    std::string cookie =
        std::string(cookieName) + "=" + session->id + "; Path=/; HttpOnly; SameSite=Strict";
    httpSetHeaderString(conn, "Set-Cookie", cookie.c_str());
    QvsmSession* handle = handleFor(session);
    if (handle)
      *result = QVSM_CREATED;
    return handle;
  } catch (...) {
    return nullptr;
  }
}

QVSM_API char* qvsmGetSessionVar(QvsmSession* handle, cchar* name, int* length) {
  *length = -1;
  std::shared_ptr<Session> session = sessionOf(handle);
  if (!session || !name)
    return nullptr;
  std::string value;
  {
    std::lock_guard<std::mutex> guard(session->mutex);
    Clock::time_point now = Clock::now();
    if (expired(session.get(), now))
      return nullptr;
    session->lastUse = now;
    auto found = session->vars.find(name);
    if (found == session->vars.end())
      return nullptr;
    // Copied while locked, because another request may replace or erase the variable as soon as
    // the mutex is released.
    value = found->second;
  }
  char* copy = static_cast<char*>(mprAllocMem(static_cast<ssize>(value.size() + 1), 0));
  if (!copy)
    return nullptr;
  // Includes the closing NUL, which the length leaves out: "abc" takes 4 bytes and reports 3.
  memcpy(copy, value.c_str(), value.size() + 1);
  *length = static_cast<int>(value.size());
  return copy;
}

QVSM_API int qvsmSetSessionVar(QvsmSession* handle, cchar* name, cchar* value, int flags) {
  std::shared_ptr<Session> session = sessionOf(handle);
  if (!session || !name || !value)
    return -1;
  try {
    std::lock_guard<std::mutex> guard(session->mutex);
    Clock::time_point now = Clock::now();
    if (expired(session.get(), now))
      return -1;
    // Happens before the flag is looked at, so a call that keeps the existing value and returns 1
    // still refreshes the session.
    session->lastUse = now;
    auto found = session->vars.find(name);
    if (found != session->vars.end()) {
      if (!(flags & QVSM_REPLACE))
        return 1;
      found->second = value;
    } else {
      session->vars.emplace(name, value);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

QVSM_API int qvsmDeleteSessionVar(QvsmSession* handle, cchar* name) {
  std::shared_ptr<Session> session = sessionOf(handle);
  if (!session || !name)
    return -1;
  std::lock_guard<std::mutex> guard(session->mutex);
  Clock::time_point now = Clock::now();
  if (expired(session.get(), now))
    return -1;
  session->lastUse = now;
  // erase gives the number of entries removed, 0 or 1, which is turned round here: 0 means the
  // variable was set.
  return session->vars.erase(name) ? 0 : 1;
}

QVSM_API int qvsmKillSession(QvsmSession* handle, HttpConn* conn) {
  std::shared_ptr<Session> session = sessionOf(handle);
  if (!session)
    return -1;
  std::lock_guard<std::mutex> guard(tableMutex);
  if (conn) {
    auto created = createdFor.find(conn);
    // The entry is dropped only if it names this very session; the connection may have created a
    // different one.
    if (created != createdFor.end() && created->second == session)
      createdFor.erase(created);
  }
  bool wasLive;
  {
    std::lock_guard<std::mutex> sessionGuard(session->mutex);
    wasLive = !session->ended;
  }
  auto found = table.find(session->id);
  // A sweep or an earlier kill may have removed the session already. Comparing the pointer as well
  // as the id makes sure only this session's own entry is erased.
  if (found != table.end() && found->second == session) {
    endLocked(session);
  } else {
    std::lock_guard<std::mutex> sessionGuard(session->mutex);
    session->ended = true;
    session->vars.clear();
  }
  return wasLive ? 0 : -1;
}

}  // extern "C"

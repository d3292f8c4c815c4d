// Where the user database lives.
#pragma once

#include <string>

namespace qvauth {

/// The environment variable that names the database file instead of the default.
inline constexpr char kDatabaseVariable[] = "QVAUTH_DB";

/// The value of QVAUTH_DB when set and not empty; else users.db in the directory ZERira of
/// the shared directory.
std::string DatabasePath();

}  // namespace qvauth

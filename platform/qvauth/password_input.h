// Reading a password for the qvauth command without showing or keeping it.
#pragma once

#include <string>

namespace qvauth {

/// Reads one line from standard input (the line break removed). False at end of input or
/// on a read error.
bool ReadPasswordFromStdin(std::string& password);

/// Prompts on the terminal (/dev/tty) and reads the password with echo off, twice; false
/// when there is no terminal, on a read error, or when the two entries differ (`error`
/// then says which).
bool ReadPasswordFromTerminal(const std::string& prompt, std::string& password, std::string& error);

}  // namespace qvauth

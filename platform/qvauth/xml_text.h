// Text made safe for an XML document.
#pragma once

#include <string>

namespace qvauth {

/// Appends `text` to `out` as XML character data: '&', '<', '>', '"' and '\'' become
/// entity references; bytes that are not well-formed UTF-8, and characters XML 1.0 does
/// not allow, become U+FFFD.
void AppendXmlText(std::string& out, const std::string& text);

}  // namespace qvauth

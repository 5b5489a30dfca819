#pragma once
// Text between the program (UTF-8 everywhere) and Windows' wide-character functions. Only the
// Windows twins (*_win.cpp) include this header.

#include <string>
#include <string_view>

namespace quorvex::windows {

// UTF-16 of UTF-8 text (invalid bytes become U+FFFD).
std::wstring Wide(std::string_view utf8);
// UTF-8 of UTF-16 text.
std::string Utf8(std::wstring_view wide);
// The message of a Win32 error code, in UTF-8, without its line end.
std::string ErrorText(unsigned long code);

}  // namespace quorvex::windows

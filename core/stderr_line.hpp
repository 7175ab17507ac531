#pragma once
// Lines on standard error, the client's log: each written whole, with its
// newline, in one call, so that lines from several threads never mix and a
// line break inside the text (a page's words, a file name) cannot forge a
// second line.

#include <string_view>

namespace mv {

void write_stderr_line(std::string_view text);

}  // namespace mv

// What the host hands to the application's entry point: the process's
// arguments after the program path, in UTF-8.
#pragma once

#include <string>
#include <vector>

namespace quorvel::host {

// The arguments after the program path of the whole command line, split by
// the Windows rules for quotes and backslashes; empty when it cannot be
// split. An argument that is not valid UTF-16 becomes "".
std::vector<std::string> CollectEntryArguments();
// As CollectEntryArguments, for a given command line.
std::vector<std::string> SplitEntryArguments(const wchar_t* commandLine);

// UTF-8 of at most the first 32767 UTF-16 units of `text`; "" for none,
// for an empty text and for invalid UTF-16.
std::string ToUtf8(const wchar_t* text);

}  // namespace quorvel::host

/*
 * Checks the splitting of command lines and the UTF-8 conversion beneath it, with literal inputs
 * and expected bytes.
 */
#include "host/entry_arguments.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace quorvel::host {
namespace {

struct SplitCase {
  const wchar_t* commandLine;
  std::vector<std::string> expected;
};

TEST(EntryArguments, SplitsAfterTheProgramPathByWindowsRules) {
  // Backslashes count as escapes only before a quote. In `"a\\" b` the two become one and the
  // quote closes the argument, giving `a\` and `b`; in `a\"b` the single one makes the quote
  // literal.
  const SplitCase cases[] = {
      {L"C:\\q\\quorvel_app.exe", {}},
      {L"C:\\q\\quorvel_app.exe --background-agent", {"--background-agent"}},
      {L"\"C:\\Program Files\\q\\quorvel_app.exe\" --sync-once \"a b c\"",
       {"--sync-once", "a b c"}},
      {L"app.exe \"a\\\\\" b", {"a\\", "b"}},
      {L"app.exe a\\\"b", {"a\"b"}},
      {L"app.exe \"\"", {""}},
      {L"app.exe za\u017c\u00f3\u0142\u0107 \u2014", {"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", "\xe2\x80\x94"}},
      // An argument that is not valid UTF-16 arrives as "" in its place.
      {L"app.exe x\xD800y z", {"", "z"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitEntryArguments(c.commandLine), c.expected) << std::wstring(c.commandLine).size();
  }
}

TEST(EntryArguments, CollectsThisProcessArguments) {
  EXPECT_EQ(CollectEntryArguments(), SplitEntryArguments(GetCommandLineW()));
}

TEST(ToUtf8, ConvertsAtMost32767UnitsAndRejectsInvalidText) {
  EXPECT_EQ(ToUtf8(nullptr), "");
  EXPECT_EQ(ToUtf8(L""), "");
  EXPECT_EQ(ToUtf8(L"quorvel"), "quorvel");
  // One character but two UTF-16 units, a surrogate pair, which becomes four bytes; the unpaired
  // halves below are rejected whole, even after a valid "a".
  EXPECT_EQ(ToUtf8(L"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(ToUtf8(L"a\xDC00"), "");
  EXPECT_EQ(ToUtf8(L"\xD800"), "");
  // Longer than the limit: of 40000 units the first 32767 are kept.
  const std::wstring longText(40000, L'a');
  EXPECT_EQ(ToUtf8(longText.c_str()), std::string(32767, 'a'));
}

}  // namespace
}  // namespace quorvel::host

#include "file_chooser/file_chooser_plugin.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/testing/engine_test_support.h"

namespace quorvel_file_chooser {
namespace {

using quorvel::engine::CodecList;
using quorvel::engine::CodecMap;
using quorvel::engine::CodecValue;
using quorvel::engine::MethodCall;
using quorvel::engine::MethodReply;
using quorvel::engine::MethodResult;

class ScriptedDialog final : public FileDialog {
 public:
  std::optional<std::string> answer;
  bool fails = false;
  std::vector<OpenRequest> requests;
  std::optional<std::string> openFile(const OpenRequest& request) override {
    requests.push_back(request);
    if (fails) throw std::runtime_error("no dialog");
    return answer;
  }
};

MethodReply call(FileChooserPlugin& plugin, const std::string& method, CodecValue args) {
  return quorvel::engine::testing::replyTo(plugin, method, std::move(args));
}

TEST(FileChooserPlugin, ChosenPathCancelAndFailure) {
  auto owned = std::make_unique<ScriptedDialog>();
  ScriptedDialog& dialog = *owned;
  FileChooserPlugin plugin(std::move(owned));
  dialog.answer = "C:\\Users\\anna\\kod.png";
  CodecValue args = CodecMap{{"title", "Wybierz obraz"},
                             {"filters", CodecList{CodecMap{{"name", "Obrazy"}, {"pattern", "*.png;*.jpg"}}}}};
  EXPECT_EQ(call(plugin, "openFile", args), MethodReply::success("C:\\Users\\anna\\kod.png"));
  ASSERT_EQ(dialog.requests.size(), 1u);
  EXPECT_EQ(dialog.requests[0].title, "Wybierz obraz");
  ASSERT_EQ(dialog.requests[0].filters.size(), 1u);
  EXPECT_EQ(dialog.requests[0].filters[0].pattern, "*.png;*.jpg");
  dialog.answer.reset();
  EXPECT_EQ(call(plugin, "openFile", CodecValue()), MethodReply::success());
  dialog.fails = true;
  EXPECT_EQ(call(plugin, "openFile", CodecValue()).errorCode, "dialog_failed");
  EXPECT_TRUE(call(plugin, "saveFile", CodecValue()).isNotImplemented());
}

TEST(FileChooserPlugin, BadArgumentsNeverOpenTheDialog) {
  auto owned = std::make_unique<ScriptedDialog>();
  ScriptedDialog& dialog = *owned;
  FileChooserPlugin plugin(std::move(owned));
  const CodecValue cases[] = {
      CodecValue("x"),
      CodecMap{{"title", 3}},
      CodecMap{{"filters", "*.png"}},
      CodecMap{{"filters", CodecList{CodecValue("*.png")}}},
      CodecMap{{"filters", CodecList{CodecMap{{"name", "Obrazy"}}}}},
  };
  for (const CodecValue& args : cases) EXPECT_EQ(call(plugin, "openFile", args).errorCode, "bad_arguments");
  EXPECT_TRUE(dialog.requests.empty());
}

}  // namespace
}  // namespace quorvel_file_chooser

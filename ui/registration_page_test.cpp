#include "ui/registration_page.h"

#include <gtest/gtest.h>

#include "common/testing/time_zone.h"

#include <cstdlib>
#include <ctime>
#include <deque>

#include "common/errors.h"
#include "common/testing/hostile_json.h"
#include "common/time.h"
#include "toolkit/tester.h"
#include "ui/brand.h"
#include "ui/device_information.h"
#include "ui/monitoring_information.h"

namespace quorvel::ui {
namespace {

using namespace tk;

constexpr char kOrigin[] = "https://app.quorvel.example";
constexpr char kTokenMessage[] = "To token techniczny.";
constexpr char kBadCode[] = "Nieprawidłowy kod.";
constexpr char kStartError[] = "Nie udało się uruchomić zadania w tle. Wybierz Synchronizuj teraz, aby ponowić.";

// Keeps the workers' jobs until the test runs them, on the test's thread.
class QueuedRunner final : public TaskRunner {
 public:
  App* app = nullptr;
  std::deque<std::pair<std::function<void()>, std::function<void(std::exception_ptr)>>> jobs;
  void run(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
    jobs.emplace_back(std::move(work), std::move(done));
  }
  void post(std::function<void()> task) override { app->post(std::move(task)); }
  // Runs the job first in line and queues its end for the main thread.
  bool runOne() {
    if (jobs.empty()) return false;
    auto [work, done] = std::move(jobs.front());
    jobs.pop_front();
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    app->post([done = std::move(done), failure] { done(failure); });
    return true;
  }
};

// The monitoring agent as the screen sees it, in memory.
class FakeServices final : public RegistrationServices {
 public:
  std::optional<std::string> record;
  std::exception_ptr readFailure;
  int reads = 0, syncs = 0, reports = 0, capacities = 0, summaries = 0, disables = 0;
  int opened = 0, closed = 0, hides = 0;
  bool syncResult = true;
  Json report = {{"computerName", "PC-1"}, {"applications", Json::array({"Edytor"})}, {"memoryFree", 1}};
  std::exception_ptr reportFailure, capacityFailure;
  Json capacity = {{"memoryFree", 2}};
  Json summary = {{"queueLength", 0}};
  Json reply = {{"serverUrl", std::string(kOrigin) + "/"}, {"token", "agent-token"}};
  std::exception_ptr enrolFailure;
  bool configureFails = false;
  std::vector<std::pair<std::string, std::string>> configured;
  std::vector<std::string> enrolled;

  std::optional<std::string> readRecord() override {
    ++reads;
    if (readFailure) std::rethrow_exception(readFailure);
    return record;
  }
  bool synchronize() override {
    ++syncs;
    return syncResult;
  }
  std::string registrationServer() override { return kOrigin; }
  std::string serverOrigin(const std::string& address) override {
    std::string s = address;
    if (s.rfind("https://", 0) != 0) throw ApiException("Adres serwera musi używać HTTPS.");
    if (!s.empty() && s.back() == '/') s.pop_back();
    if (s.size() > 4 && s.substr(s.size() - 4) == ":443") s.resize(s.size() - 4);
    return s;
  }
  std::unique_ptr<EnrolmentClient> openClient(const std::string& origin) override {
    EXPECT_EQ(origin, kOrigin);
    ++opened;
    return std::make_unique<Recording>(this);
  }
  void configureBackground(const std::string& origin, const std::string& token) override {
    configured.emplace_back(origin, token);
    Json r = {{"server", origin}, {"token", token}, {"enabled", !configureFails}};
    if (configureFails) r["lastError"] = kStartError;
    record = r.dump();
    if (configureFails) throw ApiException(kStartError);
  }
  void disableBackground() override {
    ++disables;
    record.reset();
  }
  Json collectReport() override {
    ++reports;
    if (reportFailure) std::rethrow_exception(reportFailure);
    return report;
  }
  Json collectCapacity() override {
    ++capacities;
    if (capacityFailure) std::rethrow_exception(capacityFailure);
    return capacity;
  }
  Json collectPhone() override { return Json::object(); }
  Json monitoringSummary() override {
    ++summaries;
    return summary;
  }
  // As the agent's: upper case, no spaces or dashes, "QV" in front.
  std::string normalizeCode(const std::string& code) override {
    if (code.rfind("qvagent.", 0) == 0) throw ApiException(kTokenMessage);
    std::string s;
    for (char c : code)
      if (c != ' ' && c != '-') s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.size() == 12) s = "QV" + s;
    if (s.size() != 14 || s.rfind("QV", 0) != 0) throw ApiException(kBadCode);
    return s;
  }
  void hideWindow() override { ++hides; }

 private:
  class Recording final : public EnrolmentClient {
   public:
    explicit Recording(FakeServices* s) : s_(s) {}
    Json registerDevice(const std::string& code) override {
      s_->enrolled.push_back(code);
      if (s_->enrolFailure) std::rethrow_exception(s_->enrolFailure);
      return s_->reply;
    }
    void close() override { ++s_->closed; }

   private:
    FakeServices* s_;
  };
};

class ListSource final : public FrameSource {
 public:
  explicit ListSource(std::vector<CameraFrame> frames, bool fails = false) : frames_(std::move(frames)), fails_(fails) {}
  void open() override {
    if (fails_) throw std::runtime_error("no camera");
  }
  std::optional<CameraFrame> nextFrame() override {
    if (frames_.empty()) return std::nullopt;
    CameraFrame f = std::move(frames_.front());
    frames_.erase(frames_.begin());
    return f;
  }
  void close() override {}

 private:
  std::vector<CameraFrame> frames_;
  bool fails_;
};

CameraFrame blankFrame() {
  CameraFrame f;
  f.width = f.height = f.stride = 4;
  f.pixels.assign(16, 200);
  return f;
}

Json registered(Json extra = Json::object()) {
  Json r = {{"server", kOrigin}, {"token", "agent-token"}, {"enabled", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

class RegistrationPageTest : public ::testing::Test {
 public:
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  std::shared_ptr<QueuedRunner> runner = std::make_shared<QueuedRunner>();
  Scanner scanner;
  std::unique_ptr<Tester> tester;

  void start() {
    RegistrationEnvironment env{services, runner, scanner};
    tester = std::make_unique<Tester>(
        make<Application>("quorvel", QuorvelBrand::theme(), make<RegistrationPage>(env)));
    runner->app = &tester->app();
    tester->pump();
  }
  // Runs every job and what it posts back until nothing is left.
  void settle() {
    tester->pump();
    while (runner->runOne()) tester->pump();
  }
  RegistrationPageState& state() {
    Element* e = Tester::need(tester->find([](const Element& x) { return x.widgetAs<RegistrationPage>() != nullptr; }),
                              "page");
    return *dynamic_cast<RegistrationPageState*>(e->state());
  }
  Element* buttonElement(const std::string& label) {
    return Tester::need(tester->find([&](const Element& x) {
                          auto* b = x.widgetAs<Button>();
                          return b && b->label == label;
                        }),
                        label);
  }
  const Button* button(const std::string& label) { return buttonElement(label)->widgetAs<Button>(); }
  void press(const std::string& label) { tester->tap(buttonElement(label)); }
  Element* codeField() { return Tester::need(tester->findKey(kCodeFieldKey), "code field"); }
  bool fieldEnabled() { return codeField()->widgetAs<TextField>()->options.enabled; }
  bool progressShown() { return !tester->findType<LinearProgress>().empty(); }
  void scanWith(std::vector<CameraFrame> frames, std::function<std::optional<std::string>(const CameraFrame&)> decode,
                bool cameraFails = false) {
    auto list = std::make_shared<std::vector<CameraFrame>>(std::move(frames));
    scanner.camera = [list, cameraFails] { return std::make_unique<ListSource>(*list, cameraFails); };
    scanner.decoder = std::move(decode);
  }
};

TEST_F(RegistrationPageTest, BusyUntilTheFirstLoadEndsWithAndWithoutARecord) {
  for (bool withRecord : {false, true}) {
    SCOPED_TRACE(withRecord);
    services = std::make_shared<FakeServices>();
    runner = std::make_shared<QueuedRunner>();
    if (withRecord) services->record = registered().dump();
    start();
    EXPECT_TRUE(progressShown());
    EXPECT_FALSE(fieldEnabled());
    EXPECT_FALSE(button(texts::kRegister)->enabled());
    EXPECT_FALSE(button(texts::kScan)->enabled());
    EXPECT_TRUE(tester->findTooltip(texts::kHide)->widgetAs<Button>()->enabled());
    settle();
    EXPECT_FALSE(progressShown());
    if (withRecord) {
      EXPECT_TRUE(tester->hasText(texts::kTitleRegistered));
      EXPECT_TRUE(button(texts::kSendNow)->enabled());
      EXPECT_TRUE(button(texts::kDisconnect)->enabled());
      EXPECT_TRUE(tester->hasText(texts::kEnabled));
    } else {
      EXPECT_TRUE(fieldEnabled());
      EXPECT_TRUE(button(texts::kRegister)->enabled());
      EXPECT_TRUE(button(texts::kScan)->enabled());
      EXPECT_TRUE(tester->hasText(texts::kIntro));
    }
    EXPECT_EQ(services->reads, 1);
  }
}

#ifndef _WIN32
using LocalZone = quorvel::testing::WithTimeZone;
#endif

TEST(DateLabel, LocalTimeOrWaiting) {
#ifdef _WIN32
  // The zone is the system's here: the test run sets it one hour east of UTC.
  if (toLocal(parseIso("2024-03-05T07:04:09.000Z")->utc).hour != 8) GTEST_SKIP() << "local zone is not UTC+1";
#else
  LocalZone zone("XXX-1");
#endif
  const std::pair<Json, std::string> cases[] = {
      {Json(), texts::kWaiting},
      {Json("wczoraj"), texts::kWaiting},
      {Json(17), texts::kWaiting},
      {Json("2024-03-05T07:04:09.000Z"), "05.03.2024 08:04"},
      {Json("2024-01-31T23:30:00Z"), "01.02.2024 00:30"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(dateLabel(value), want) << value.dump();
}

TEST_F(RegistrationPageTest, CardShowsWaitingPendingAndLastError) {
  services->record = registered({{"lastSuccess", "nie data"}, {"pending", {{"x", 1}}}, {"lastError", "Błąd odczytu."},
                                 {"enabled", false}})
                         .dump();
  start();
  settle();
  EXPECT_TRUE(tester->hasText(texts::kWaiting));
  EXPECT_TRUE(tester->hasText(texts::kPending));
  EXPECT_TRUE(tester->hasText("Błąd odczytu."));
  EXPECT_TRUE(tester->hasText(texts::kDisabled));
  auto* error = tester->findText("Błąd odczytu.")->widgetAs<Text>();
  EXPECT_EQ(error->style.color, QuorvelBrand::theme().colors.error);
  EXPECT_EQ(tester->findText(texts::kWaiting)->widgetAs<Text>()->style.weight, 700);
}

TEST_F(RegistrationPageTest, TwoQuickSendNowPressesRunOneSynchronisation) {
  services->record = registered().dump();
  start();
  settle();
  tester->tapText(texts::kSendNow);
  EXPECT_FALSE(button(texts::kSendNow)->enabled());
  tester->tapText(texts::kSendNow);
  state().sendNow();
  settle();
  EXPECT_EQ(services->syncs, 1);
  EXPECT_TRUE(services->configured.empty());
  EXPECT_EQ(state().statusMessage(), texts::kSent);
}

TEST_F(RegistrationPageTest, SuccessMessageSurvivesPeriodicReloads) {
  services->record = registered().dump();
  start();
  settle();
  tester->tapText(texts::kSendNow);
  settle();
  ASSERT_TRUE(tester->hasText(texts::kSent));
  int reads = services->reads;
  for (int i = 0; i < 3; ++i) {
    tester->advance(kRefreshPeriod);
    settle();
  }
  EXPECT_EQ(services->reads, reads + 3);
  EXPECT_TRUE(tester->hasText(texts::kSent));
  // The next operation clears it.
  services->syncResult = false;
  tester->tapText(texts::kSendNow);
  EXPECT_FALSE(tester->hasText(texts::kSent));
  settle();
  EXPECT_TRUE(tester->hasText(texts::kSendFailed));
}

TEST_F(RegistrationPageTest, SendNowReEnablesADisabledRecordAndCollectsTheFullReport) {
  services->record = registered({{"enabled", false}, {"server", std::string(kOrigin) + "/"}}).dump();
  start();
  settle();
  EXPECT_EQ(services->reports, 1);
  tester->tapText(texts::kSendNow);
  settle();
  ASSERT_EQ(services->configured.size(), 1u);
  EXPECT_EQ(services->configured[0], std::make_pair(std::string(kOrigin), std::string("agent-token")));
  EXPECT_EQ(services->reports, 2);
  EXPECT_EQ(services->syncs, 1);
  EXPECT_TRUE(tester->hasText(texts::kEnabled));
}

TEST_F(RegistrationPageTest, FailingRefreshInSendNowSkipsTheSynchronisation) {
  services->record = registered().dump();
  start();
  settle();
  services->capacityFailure = std::make_exception_ptr(ApiException("Brak odczytu pojemności."));
  tester->tapText(texts::kSendNow);
  settle();
  EXPECT_EQ(services->syncs, 0);
  // The reload at the end fails its refresh as well and says so.
  EXPECT_EQ(state().statusMessage(), texts::kLoadFailed);
  services->capacityFailure = nullptr;
  services->summary = {{"queueLength", 1}};
  tester->advance(kRefreshPeriod);
  settle();
  EXPECT_EQ(state().monitoring(), services->summary);
}

TEST_F(RegistrationPageTest, FullReportOnceThenCapacityOnlyKeepingTheApplications) {
  services->record = registered().dump();
  services->reportFailure = std::make_exception_ptr(ChannelError("UNAVAILABLE", "no plug-in"));
  start();
  settle();
  EXPECT_FALSE(state().fullReportCollected());
  EXPECT_FALSE(state().statusMessage());
  EXPECT_EQ(state().information(), services->capacity);
  services->reportFailure = std::make_exception_ptr(MissingPlugin("quorvel_capacity"));
  tester->advance(kRefreshPeriod);
  settle();
  EXPECT_EQ(services->reports, 2);
  services->reportFailure = nullptr;
  tester->advance(kRefreshPeriod);
  settle();
  EXPECT_TRUE(state().fullReportCollected());
  EXPECT_EQ(state().information()["memoryFree"], 2);
  services->capacity = {{"memoryFree", 3}};
  tester->advance(kRefreshPeriod);
  settle();
  EXPECT_EQ(services->reports, 3);
  EXPECT_EQ(state().information()["applications"], Json::array({"Edytor"}));
  EXPECT_EQ(state().information()["memoryFree"], 3);
  EXPECT_EQ(state().monitoring(), services->summary);
  // Any other failure of the report ends the refresh.
  services->reportFailure = std::make_exception_ptr(std::runtime_error("inventory"));
  tester->tapText(texts::kSendNow);
  settle();
  EXPECT_EQ(services->syncs, 0);
  EXPECT_EQ(state().statusMessage(), texts::kOperationFailed);
}

TEST_F(RegistrationPageTest, ApplicationsOfAnEarlierReportStayAfterANewRegistration) {
  services->record = registered().dump();
  start();
  settle();
  tester->tapText(texts::kDisconnect);
  tester->tapText(texts::kConfirm);
  settle();
  ASSERT_TRUE(tester->hasText(texts::kTitleUnregistered));
  tester->enterText(codeField(), "QV-ABCD-EFGH-JKLM");
  services->capacity = {{"memoryFree", 9}};
  press(texts::kRegister);
  settle();
  EXPECT_EQ(services->reports, 1);
  EXPECT_EQ(state().information()["applications"], Json::array({"Edytor"}));
  EXPECT_EQ(state().information()["memoryFree"], 9);
}

TEST_F(RegistrationPageTest, EnterRegistersAndClearsTheField) {
  for (bool sent : {true, false}) {
    SCOPED_TRACE(sent);
    services = std::make_shared<FakeServices>();
    runner = std::make_shared<QueuedRunner>();
    services->syncResult = sent;
    start();
    settle();
    tester->enterText(codeField(), "qv-abcd-efgh-jklm");
    tester->submit(codeField());
    EXPECT_TRUE(state().busy());
    settle();
    EXPECT_EQ(services->enrolled, std::vector<std::string>{"qv-abcd-efgh-jklm"});
    ASSERT_EQ(services->configured.size(), 1u);
    EXPECT_EQ(services->configured[0].first, kOrigin);
    EXPECT_EQ(services->configured[0].second, "agent-token");
    EXPECT_EQ(services->syncs, 1);
    EXPECT_EQ(services->closed, 1);
    EXPECT_EQ(state().codeField().text(), "");
    EXPECT_EQ(state().statusMessage(), sent ? texts::kRegisteredSent : texts::kRegisteredRetry);
    EXPECT_TRUE(tester->hasText(texts::kTitleRegistered));
    EXPECT_FALSE(state().busy());
  }
}

TEST_F(RegistrationPageTest, EnrolmentNamingAnotherOriginStoresNothing) {
  const char* servers[] = {"https://other.quorvel.example", "https://app.quorvel.example:8443",
                           "http://app.quorvel.example"};
  for (const char* server : servers) {
    SCOPED_TRACE(server);
    services = std::make_shared<FakeServices>();
    runner = std::make_shared<QueuedRunner>();
    services->reply["serverUrl"] = server;
    start();
    settle();
    tester->enterText(codeField(), "QV-ABCD-EFGH-JKLM");
    press(texts::kRegister);
    settle();
    EXPECT_TRUE(services->configured.empty());
    EXPECT_FALSE(services->record);
    EXPECT_EQ(services->syncs, 0);
    EXPECT_EQ(services->closed, 1);
    EXPECT_EQ(state().codeField().text(), "QV-ABCD-EFGH-JKLM");
    if (std::string(server).rfind("https", 0) == 0)
      EXPECT_EQ(state().statusMessage(), texts::kOtherOrigin);
    else
      EXPECT_EQ(state().statusMessage(), "Adres serwera musi używać HTTPS.");
    EXPECT_TRUE(tester->hasText(texts::kTitleUnregistered));
  }
}

TEST_F(RegistrationPageTest, EnrolmentFailuresShowTheirTextAndCloseTheClient) {
  const std::pair<std::exception_ptr, std::string> cases[] = {
      {std::make_exception_ptr(ApiException("Kod wygasł.")), "Kod wygasł."},
      {std::make_exception_ptr(std::runtime_error("x")), texts::kOperationFailed},
  };
  for (const auto& [failure, text] : cases) {
    services = std::make_shared<FakeServices>();
    runner = std::make_shared<QueuedRunner>();
    services->enrolFailure = failure;
    start();
    settle();
    tester->enterText(codeField(), "QV-ABCD-EFGH-JKLM");
    press(texts::kRegister);
    settle();
    EXPECT_EQ(state().statusMessage(), text);
    EXPECT_EQ(services->closed, 1);
    EXPECT_TRUE(fieldEnabled());
  }
}

TEST_F(RegistrationPageTest, FailedConfigureBackgroundShowsTheRegisteredFormWithTheError) {
  services->configureFails = true;
  start();
  settle();
  tester->enterText(codeField(), "QV-ABCD-EFGH-JKLM");
  press(texts::kRegister);
  settle();
  EXPECT_EQ(services->syncs, 0);
  EXPECT_EQ(services->closed, 1);
  EXPECT_TRUE(tester->hasText(texts::kTitleRegistered));
  EXPECT_TRUE(tester->hasText(texts::kDisabled));
  EXPECT_EQ(state().statusMessage(), kStartError);
  EXPECT_EQ(state().codeField().text(), "QV-ABCD-EFGH-JKLM");
  // Send now stores the registration again with sending enabled.
  services->configureFails = false;
  tester->tapText(texts::kSendNow);
  settle();
  EXPECT_TRUE(tester->hasText(texts::kEnabled));
  EXPECT_EQ(services->syncs, 1);
}

TEST_F(RegistrationPageTest, ScannedLowerCaseSpacedCodeFillsTheCanonicalCode) {
  int decoded = 0;
  scanWith({blankFrame(), blankFrame()}, [&](const CameraFrame&) -> std::optional<std::string> {
    if (++decoded < 2) return std::nullopt;
    return "abcd efgh jklm";
  });
  start();
  settle();
  services->record.reset();
  state().operation([](RegistrationPageState::Done done) { done(std::make_exception_ptr(ApiException("stare"))); });
  settle();
  ASSERT_TRUE(state().statusMessage());
  tester->tapText(texts::kScan);
  EXPECT_TRUE(state().scanning());
  EXPECT_TRUE(state().busy());
  EXPECT_FALSE(state().statusMessage());
  EXPECT_TRUE(tester->hasText(ScannerView::kLeave));
  int reads = services->reads;
  settle();
  EXPECT_EQ(decoded, 2);
  EXPECT_FALSE(state().scanning());
  EXPECT_FALSE(state().busy());
  EXPECT_FALSE(state().statusMessage());
  EXPECT_EQ(state().codeField().text(), "QVABCDEFGHJKLM");
  EXPECT_EQ(services->reads, reads);  // no reload
  EXPECT_TRUE(services->enrolled.empty());
  EXPECT_EQ(tester->fieldText(codeField()), "QVABCDEFGHJKLM");
}

TEST_F(RegistrationPageTest, ScanFailuresShowTheirMessageAndKeepTheField) {
  struct Case {
    const char* name;
    std::function<void(RegistrationPageTest&)> setUp;
    std::string message;
  } cases[] = {
      {"agent token",
       [](RegistrationPageTest& t) {
         t.scanWith({blankFrame()}, [](const CameraFrame&) { return std::optional<std::string>("qvagent.abc.def"); });
       },
       kTokenMessage},
      {"no camera", [](RegistrationPageTest& t) { t.scanWith({}, [](const CameraFrame&) { return std::nullopt; }, true); },
       texts::kScanFailed},
      {"no decoder in this build",
       [](RegistrationPageTest& t) {
         t.scanWith({blankFrame()}, nullptr);
       },
       texts::kScanFailed},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    services = std::make_shared<FakeServices>();
    runner = std::make_shared<QueuedRunner>();
    c.setUp(*this);
    start();
    settle();
    tester->enterText(codeField(), "QV-1111");
    tester->tapText(texts::kScan);
    settle();
    EXPECT_EQ(state().statusMessage(), c.message);
    EXPECT_EQ(state().codeField().text(), "QV-1111");
    EXPECT_FALSE(state().busy());
    EXPECT_TRUE(fieldEnabled());
  }
}

TEST_F(RegistrationPageTest, LeavingTheScannerClearsBusyWithoutAMessage) {
  scanWith({blankFrame()}, [](const CameraFrame&) { return std::optional<std::string>("ABCDEFGHJKLM"); });
  start();
  settle();
  tester->tapText(texts::kScan);
  ASSERT_TRUE(tester->hasText(ScannerView::kLeave));
  tester->tapText(ScannerView::kLeave);
  EXPECT_FALSE(state().scanning());
  EXPECT_FALSE(state().busy());
  EXPECT_FALSE(state().statusMessage());
  EXPECT_TRUE(tester->hasText(texts::kIntro));
  // The worker's late frame changes nothing.
  settle();
  EXPECT_EQ(state().codeField().text(), "");
  EXPECT_FALSE(state().statusMessage());
}

TEST_F(RegistrationPageTest, CancellingTheDisconnectDialogChangesNothing) {
  services->record = registered().dump();
  start();
  settle();
  int reads = services->reads;
  tester->tapText(texts::kDisconnect);
  ASSERT_EQ(tester->app().dialogCount(), 1u);
  EXPECT_TRUE(tester->hasText(texts::kConfirmTitle));
  EXPECT_TRUE(tester->hasText(texts::kConfirmContent));
  tester->tapText(texts::kCancel);
  settle();
  EXPECT_EQ(tester->app().dialogCount(), 0u);
  EXPECT_EQ(services->disables, 0);
  EXPECT_EQ(services->reads, reads);
  EXPECT_FALSE(state().busy());
  tester->tapText(texts::kDisconnect);
  tester->tapText(texts::kConfirm);
  settle();
  EXPECT_EQ(services->disables, 1);
  EXPECT_EQ(state().statusMessage(), texts::kDisconnected);
  EXPECT_TRUE(tester->hasText(texts::kTitleUnregistered));
}

TEST_F(RegistrationPageTest, NoReloadsWhileNotResumedAndOneAtOnceWhenResumed) {
  services->record = registered().dump();
  start();
  settle();
  int reads = services->reads, capacities = services->capacities;
  for (Lifecycle l : {Lifecycle::inactive, Lifecycle::hidden}) {
    tester->setLifecycle(l);
    tester->advance(3 * kRefreshPeriod);
    settle();
  }
  EXPECT_EQ(services->reads, reads);
  EXPECT_EQ(services->capacities, capacities);
  EXPECT_FALSE(state().foreground());
  tester->setLifecycle(Lifecycle::resumed);
  settle();
  EXPECT_EQ(services->reads, reads + 1);
  EXPECT_EQ(services->capacities, capacities + 1);
}

TEST_F(RegistrationPageTest, TicksDuringAnOperationDoNothingAndLateLoadsKeepBusy) {
  services->record = registered().dump();
  start();
  settle();
  int reads = services->reads;
  // A load that starts before the operation and ends during it.
  tester->advance(kRefreshPeriod);
  tester->tapText(texts::kSendNow);
  ASSERT_EQ(runner->jobs.size(), 2u);
  runner->runOne();
  tester->pump();
  EXPECT_TRUE(state().busy());
  EXPECT_FALSE(button(texts::kSendNow)->enabled());
  tester->advance(kRefreshPeriod);
  EXPECT_EQ(services->reads, reads + 1);
  settle();
  EXPECT_FALSE(state().busy());
}

TEST_F(RegistrationPageTest, FailingLoadsKeepTheEarlierRecord) {
  services->record = registered().dump();
  start();
  settle();
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"[1,2]", false},
      {"{nie json", false},
      {"{\"server\":" + testing::nestedArrays(testing::kHostileDepth) + "}", false},
      {std::string("{\"enabled\":") + testing::kHugeNumber + "}", false},
      {"", true}};
  for (const auto& [text, throws] : cases) {
    services->record = text;
    if (throws) services->readFailure = std::make_exception_ptr(std::runtime_error("store"));
    tester->advance(kRefreshPeriod);
    settle();
    EXPECT_EQ(state().statusMessage(), texts::kLoadFailed);
    EXPECT_EQ(state().registration(), registered());
    EXPECT_FALSE(state().busy());
  }
}

// The agent stores accepted answers a level down in the record; such a record
// still loads.
TEST_F(RegistrationPageTest, ARecordHoldingAnAnswerAtTheBoundLoads) {
  Json record = registered();
  record["encryption"] = decodeJson("{\"x\":" + testing::nestedArrays(kMaxJsonDepth - 1) + "}");
  services->record = record.dump();
  start();
  settle();
  EXPECT_EQ(state().registration(), record);
  EXPECT_NE(state().statusMessage(), std::optional<std::string>(texts::kLoadFailed));
}

TEST_F(RegistrationPageTest, HideButtonHidesTheWindow) {
  start();
  tester->tap(tester->findTooltip(texts::kHide));
  EXPECT_EQ(services->hides, 1);
}

}  // namespace
}  // namespace quorvel::ui

namespace quorvel::ui {
namespace {

// What has the keyboard focus: a button's label (or tooltip), else the element's key.
std::string focusName(Tester& t) {
  Element* e = t.focusedElement();
  if (!e) return "";
  if (auto* b = e->widgetAs<Button>()) return b->label.empty() ? b->tooltip : b->label;
  return e->widget().key;
}

TEST_F(RegistrationPageTest, FocusStaysWhereItWasWhenAFailedRegistrationEnds) {
  services->enrolFailure = std::make_exception_ptr(ApiException("Brak połączenia z serwerem."));
  start();
  settle();
  tester->enterText(codeField(), "QV-ABCD-EFGH-JKLM");
  ASSERT_EQ(focusName(*tester), kCodeFieldKey);
  EXPECT_TRUE(tester->key(Key::enter));  // submits the field
  EXPECT_FALSE(fieldEnabled());
  settle();
  EXPECT_EQ(state().statusMessage(), "Brak połączenia z serwerem.");
  EXPECT_TRUE(fieldEnabled());
  EXPECT_EQ(focusName(*tester), kCodeFieldKey);
  // The same from the register button, pressed with Enter and with Space.
  tester->key(Key::tab);
  ASSERT_EQ(focusName(*tester), texts::kRegister);
  for (Key k : {Key::enter, Key::space}) {
    tester->key(k);
    EXPECT_TRUE(state().busy());
    settle();
    EXPECT_EQ(focusName(*tester), texts::kRegister);
  }
  EXPECT_EQ(services->enrolled.size(), 3u);
  tester->key(Key::tab, true);
  EXPECT_EQ(focusName(*tester), kCodeFieldKey);
}

TEST_F(RegistrationPageTest, KeyboardReachesTheTilesAndTheDialogGivesTheFocusBack) {
  services->record = registered().dump();
  services->report["software"] = Json::array({{{"name", "Edytor"}}});
  start();
  settle();
  std::vector<std::string> order;
  for (int i = 0; i < 8; ++i) {
    tester->key(Key::tab);
    order.push_back(focusName(*tester));
  }
  const std::vector<std::string> want{texts::kHide, texts::kSendNow, DeviceInformation::kSoftwareTileKey,
                                      MonitoringInformation::kEventsTileKey, texts::kDisconnect, texts::kHide,
                                      texts::kSendNow, DeviceInformation::kSoftwareTileKey};
  EXPECT_EQ(order, want);
  // Opened from the keyboard, the tile's search field joins the order.
  tester->key(Key::space);
  tester->key(Key::tab);
  EXPECT_EQ(focusName(*tester), DeviceInformation::kSearchKey);

  tester->app().setFocus(buttonElement(texts::kDisconnect)->id());
  tester->key(Key::enter);
  ASSERT_EQ(tester->app().dialogCount(), 1u);
  EXPECT_EQ(focusName(*tester), texts::kCancel);
  tester->key(Key::escape);
  EXPECT_EQ(tester->app().dialogCount(), 0u);
  EXPECT_EQ(focusName(*tester), texts::kDisconnect);
  EXPECT_EQ(services->disables, 0);
}

}  // namespace
}  // namespace quorvel::ui

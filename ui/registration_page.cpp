#include "ui/registration_page.h"

#include <cstdio>

#include "common/errors.h"
#include "common/time.h"
#include "ui/brand.h"
#include "ui/device_information.h"
#include "ui/monitoring_information.h"

namespace quorvel::ui {

using namespace tk;

namespace {

RegistrationEnvironment& globalEnvironment() {
  static RegistrationEnvironment environment;
  return environment;
}

// `over`'s entries put over `base` (both objects; anything else counts as empty).
Json overlay(Json base, const Json& over) {
  if (!base.is_object()) base = Json::object();
  if (over.is_object())
    for (auto it = over.begin(); it != over.end(); ++it) base[it.key()] = it.value();
  return base;
}

const Json& field(const std::optional<Json>& record, const char* key) {
  static const Json none;
  if (!record || !record->is_object()) return none;
  auto it = record->find(key);
  return it == record->end() ? none : *it;
}

}  // namespace

void setRegistrationEnvironment(RegistrationEnvironment environment) {
  globalEnvironment() = std::move(environment);
}

const RegistrationEnvironment& registrationEnvironment() { return globalEnvironment(); }

std::string dateLabel(const Json& value) {
  if (value.is_null()) return texts::kWaiting;
  std::optional<ParsedIso> parsed = parseIso(value.is_string() ? value.get<std::string>() : textForm(value));
  if (!parsed) return texts::kWaiting;
  CivilTime t = toLocal(parsed->utc);
  char out[48];
  std::snprintf(out, sizeof out, "%02d.%02d.%d %02d:%02d", t.day, t.month, t.year, t.hour, t.minute);
  return out;
}

std::unique_ptr<State> RegistrationPage::createState() const {
  return std::make_unique<RegistrationPageState>();
}

void RegistrationPageState::initState() {
  env_ = widget().environment ? *widget().environment : registrationEnvironment();
  lifecycle_ = app().onLifecycle([this](Lifecycle state) {
    foreground_ = state == Lifecycle::resumed;
    if (foreground_ && !busy_) load();
  });
  load();
  refreshTimer_ = app().startPeriodic(kRefreshPeriod, [this] {
    if (!busy_ && foreground_) load();
  });
}

void RegistrationPageState::dispose() {
  refreshTimer_.cancel();
  lifecycle_.cancel();
  if (scan_) scan_->cancel();
  scan_.reset();
  code_.reset();
}

void RegistrationPageState::background(std::function<void()> work, Done then) {
  env_.runner->run(std::move(work), guarded([then = std::move(then)](std::exception_ptr failure) {
                     then(failure);
                   }));
}

std::string RegistrationPageState::failureText(std::exception_ptr failure, const char* fallback) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& e) {
    return e.userMessage;
  } catch (...) {
    return fallback;
  }
}

void RegistrationPageState::load(std::function<void()> done) {
  auto text = std::make_shared<std::optional<std::string>>();
  auto services = env_.services;
  auto finished = [this, done](std::optional<std::string> message) {
    if (message)
      setState([&] {
        busy_ = operationRunning_;
        statusMessage_ = message;
      });
    if (done) done();
  };
  background([services, text] { *text = services->readRecord(); },
             [this, text, finished](std::exception_ptr failure) {
               std::optional<Json> record;
               if (!failure && *text) {
                 try {
                   record = decodeObject(**text, kStoredJsonDepth);
                 } catch (...) {
                   failure = std::current_exception();
                 }
               }
               if (failure) return finished(texts::kLoadFailed);
               setState([&] {
                 registration_ = record;
                 busy_ = operationRunning_;
               });
               if (!registration_) return finished(std::nullopt);
               refreshInformation(false, guarded([finished](std::exception_ptr refreshFailure) {
                                    finished(refreshFailure ? std::optional<std::string>(texts::kLoadFailed)
                                                            : std::nullopt);
                                  }));
             });
}

void RegistrationPageState::refreshInformation(bool includeApps, Done done) {
  if (refreshing_ || !foreground_) return done(nullptr);
  refreshing_ = true;
  struct Readings {
    Json report = Json::object();
    bool full = false;
    Json summary = Json::object();
  };
  auto readings = std::make_shared<Readings>();
  bool wantFull = includeApps || !fullReportCollected_;
  auto services = env_.services;
  // The state may be gone when the work ends; the flags live with it.
  background(
      [services, readings, wantFull] {
        if (wantFull) {
          try {
            readings->report = services->collectReport();
            readings->full = true;
          } catch (const ChannelError&) {
          } catch (const MissingPlugin&) {
          }
        }
        readings->report = overlay(std::move(readings->report), services->collectCapacity());
        readings->report = overlay(std::move(readings->report), services->collectPhone());
        readings->summary = services->monitoringSummary();
      },
      [this, readings, done](std::exception_ptr failure) {
        refreshing_ = false;
        if (readings->full) fullReportCollected_ = true;
        if (!failure)
          setState([&] {
            information_ = overlay(information_, readings->report);
            monitoring_ = readings->summary;
          });
        done(failure);
      });
}

void RegistrationPageState::operation(Action action) {
  if (busy_) return;
  setState([&] {
    busy_ = true;
    operationRunning_ = true;
    statusMessage_.reset();
  });
  action(guarded([this](std::exception_ptr failure) {
    if (failure) statusMessage_ = failureText(failure, texts::kOperationFailed);
    operationRunning_ = false;
    load();
  }));
}

void RegistrationPageState::registerDevice() {
  operation([this](Done done) {
    auto services = env_.services;
    auto runner = env_.runner;
    std::string code = code_->text();
    auto sent = std::make_shared<bool>(false);
    std::function<void()> clearField = guarded([this] {
      if (code_) code_->clear();
    });
    background(
        [services, runner, code, sent, clearField] {
          std::string origin = services->serverOrigin(services->registrationServer());
          std::unique_ptr<EnrolmentClient> client = services->openClient(origin);
          try {
            Json reply = client->registerDevice(code);
            expectObject(reply, "enrolment reply");
            std::string served = services->serverOrigin(expectString(reply["serverUrl"], "serverUrl"));
            if (served != origin) throw ApiException(texts::kOtherOrigin);
            services->configureBackground(served, expectString(reply["token"], "token"));
            runner->post(clearField);
            *sent = services->synchronize();
          } catch (...) {
            try {
              client->close();
            } catch (...) {
            }
            throw;
          }
          client->close();
        },
        [this, sent, done](std::exception_ptr failure) {
          if (!failure) statusMessage_ = *sent ? texts::kRegisteredSent : texts::kRegisteredRetry;
          done(failure);
        });
  });
}

void RegistrationPageState::sendNow() {
  operation([this](Done done) {
    auto services = env_.services;
    bool enabled = field(registration_, "enabled") == true;
    Json server = field(registration_, "server"), token = field(registration_, "token");
    auto synchronizeNow = [this, services, done] {
      auto sent = std::make_shared<bool>(false);
      background([services, sent] { *sent = services->synchronize(); },
                 [this, sent, done](std::exception_ptr failure) {
                   if (!failure) statusMessage_ = *sent ? texts::kSent : texts::kSendFailed;
                   done(failure);
                 });
    };
    auto refreshThenSynchronize = [this, done, synchronizeNow](std::exception_ptr failure) {
      if (failure) return done(failure);
      refreshInformation(true, guarded([done, synchronizeNow](std::exception_ptr refreshFailure) {
                           if (refreshFailure) return done(refreshFailure);
                           synchronizeNow();
                         }));
    };
    if (enabled) return refreshThenSynchronize(nullptr);
    background(
        [services, server, token] {
          services->configureBackground(services->serverOrigin(expectString(server, "server")),
                                        expectString(token, "token"));
        },
        refreshThenSynchronize);
  });
}

void RegistrationPageState::scan() {
  if (busy_) return;
  setState([&] {
    busy_ = true;
    operationRunning_ = true;
    statusMessage_.reset();
    preview_.reset();
  });
  scan_ = ScanSession::start(
      env_.runner, env_.scanner,
      guarded([this](std::shared_ptr<const CameraFrame> frame) { setState([&] { preview_ = std::move(frame); }); }),
      guarded([this](std::optional<std::string> text, std::exception_ptr failure) {
        if (!failure && text) {
          try {
            code_->setText(env_.services->normalizeCode(*text));
          } catch (...) {
            failure = std::current_exception();
          }
        }
        setState([&] {
          if (failure) statusMessage_ = failureText(failure, texts::kScanFailed);
          scan_.reset();
          preview_.reset();
          operationRunning_ = false;
          busy_ = false;
        });
      }));
}

void RegistrationPageState::leaveScanner() {
  if (auto session = scan_) session->leave();
}

void RegistrationPageState::disconnect() {
  if (busy_) return;
  App* where = &app();
  auto dialog = make<AlertDialog>(
      texts::kConfirmTitle, texts::kConfirmContent,
      Widgets{make<TextButton>(texts::kCancel, [where] { where->closeDialog(false); }),
              make<FilledButton>(texts::kConfirm, [where] { where->closeDialog(true); })});
  showDialog(context(), dialog, guarded([this](bool yes) {
               if (!yes) return;
               operation([this](Done done) {
                 auto services = env_.services;
                 background([services] { services->disableBackground(); },
                            [this, done](std::exception_ptr failure) {
                              if (!failure) statusMessage_ = texts::kDisconnected;
                              done(failure);
                            });
               });
             }));
}

WidgetPtr RegistrationPageState::build(BuildContext& context) {
  if (scan_) return make<ScannerView>(preview_, [this] { leaveScanner(); });
  const Theme& theme = context.theme();
  auto centred = [](std::string text, TextStyle style = {}) {
    return make<Text>(std::move(text), style, TextAlign::center);
  };
  auto when = [this](std::function<void()> action) -> std::function<void()> {
    if (busy_) return nullptr;
    return action;
  };

  Widgets items;
  items.push_back(make<Center>(make<QuorvelLogo>(96)));
  items.push_back(centred(registration_ ? texts::kTitleRegistered : texts::kTitleUnregistered,
                          theme.text.headlineSmall));
  if (busy_) items.push_back(make<LinearProgress>());
  if (statusMessage_)
    items.push_back(make<Box>(BoxStyle{.color = brand::surface,
                                       .border = theme.colors.primary,
                                       .borderWidth = 1,
                                       .radius = 12,
                                       .padding = EdgeInsets::all(16)},
                              centred(*statusMessage_), true));
  if (!registration_) {
    items.push_back(centred(texts::kIntro));
    auto codeField = std::make_shared<TextField>(TextFieldOptions{
        .controller = code_,
        .label = texts::kCodeLabel,
        .hint = texts::kCodeHint,
        .enabled = !busy_,
        .upperCase = true,
        .onSubmitted = [this](const std::string&) {
          if (!busy_) registerDevice();
        }});
    codeField->key = kCodeFieldKey;
    items.push_back(codeField);
    items.push_back(make<FilledButton>(texts::kRegister, when([this] { registerDevice(); })));
    items.push_back(make<OutlinedButton>(texts::kScan, when([this] { scan(); }), icons::qrCodeScanner));
    items.push_back(centred(texts::kAfterRegistration));
  } else {
    items.push_back(centred(field(registration_, "enabled") == true ? texts::kEnabled : texts::kDisabled));
    Widgets card{make<Text>(texts::kLastSuccess, theme.text.bodyMedium)};
    TextStyle bold;
    bold.weight = 700;
    card.push_back(make<Text>(dateLabel(field(registration_, "lastSuccess")), bold));
    if (!field(registration_, "pending").is_null()) card.push_back(make<Text>(texts::kPending));
    const Json& lastError = field(registration_, "lastError");
    if (!lastError.is_null()) {
      TextStyle error;
      error.color = theme.colors.error;
      card.push_back(make<Text>(lastError.is_string() ? lastError.get<std::string>() : textForm(lastError), error));
    }
    items.push_back(make<Card>(make<Padding>(EdgeInsets::all(16), make<Column>(card, 6, CrossAxis::stretch))));
    items.push_back(make<FilledButton>(texts::kSendNow, when([this] { sendNow(); }), icons::sync));
    items.push_back(make<DeviceInformation>(information_));
    items.push_back(make<MonitoringInformation>(monitoring_));
    items.push_back(make<TextButton>(texts::kDisconnect, when([this] { disconnect(); })));
  }
  items.push_back(centred(texts::kFooter, theme.text.bodySmall));

  auto services = env_.services;
  return make<Page>(
      make<AppBar>(make<QuorvelWordmark>(),
                   Widgets{make<IconButton>(icons::minimize, [services] { services->hideWindow(); }, texts::kHide)}),
      make<ScrollView>(
          make<MaxWidth>(layout::kColumnWidth, make<Padding>(EdgeInsets::all(layout::kPadding),
                                                        make<Column>(items, layout::kGap, CrossAxis::stretch)))));
}

}  // namespace quorvel::ui

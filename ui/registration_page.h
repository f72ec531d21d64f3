// The registration and status screen: registers the computer with a typed
// or scanned code, shows the state of background sending with the device
// and monitoring panels, sends now, and disconnects.
//
// Threads: the page and its state belong to the UI (main) thread. The
// services' blocking calls run on the task runner's workers; the results
// come back to the main thread before the state is touched.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/json.h"
#include "toolkit/widgets.h"
#include "ui/scanner.h"

namespace quorvel::ui {

// One enrolment client, opened for one registration and closed on every path.
class EnrolmentClient {
 public:
  virtual ~EnrolmentClient() = default;
  // The enrolment answer {"serverUrl", "token"}; throws ApiException.
  virtual Json registerDevice(const std::string& code) = 0;
  virtual void close() = 0;
};

// What the screen asks of the monitoring agent. Every call blocks and runs
// on a worker, except normalizeCode and hideWindow (main thread).
class RegistrationServices {
 public:
  virtual ~RegistrationServices() = default;
  // The stored record's text; none when the computer is not registered.
  virtual std::optional<std::string> readRecord() = 0;
  // One synchronisation, not automatic.
  virtual bool synchronize() = 0;
  // The default registration server's address.
  virtual std::string registrationServer() = 0;
  // The HTTPS origin of an address as text; throws ApiException.
  virtual std::string serverOrigin(const std::string& address) = 0;
  virtual std::unique_ptr<EnrolmentClient> openClient(const std::string& origin) = 0;
  virtual void configureBackground(const std::string& origin, const std::string& token) = 0;
  virtual void disableBackground() = 0;
  // The full report; ChannelError and MissingPlugin for a failing native channel.
  virtual Json collectReport() = 0;
  virtual Json collectCapacity() = 0;
  virtual Json collectPhone() = 0;
  virtual Json monitoringSummary() = 0;
  // The canonical registration code; throws ApiException.
  virtual std::string normalizeCode(const std::string& code) = 0;
  // Hides the window to the tray.
  virtual void hideWindow() = 0;
};

struct RegistrationEnvironment {
  std::shared_ptr<RegistrationServices> services;
  std::shared_ptr<TaskRunner> runner;
  Scanner scanner;
};

// The environment that pages built without one use; the application sets it
// before it runs the root.
void setRegistrationEnvironment(RegistrationEnvironment environment);
const RegistrationEnvironment& registrationEnvironment();

namespace texts {
inline constexpr char kTitleUnregistered[] = "Zarejestruj urządzenie";
inline constexpr char kTitleRegistered[] = "Urządzenie zarejestrowane";
inline constexpr char kHide[] = "Ukryj w tray";
inline constexpr char kIntro[] =
    "Wpisz kod rejestracyjny wygenerowany na stronie quorvel lub zeskanuj jego kod Data Matrix.";
inline constexpr char kCodeLabel[] = "Kod rejestracyjny";
inline constexpr char kCodeHint[] = "QV-ABCD-EFGH-JKLM";
inline constexpr char kRegister[] = "Zarejestruj urządzenie";
inline constexpr char kScan[] = "Skanuj Data Matrix";
inline constexpr char kAfterRegistration[] =
    "Po rejestracji aplikacja automatycznie przesyła informacje o tym urządzeniu, również w tle.";
inline constexpr char kEnabled[] = "Automatyczne wysyłanie w tle jest włączone.";
inline constexpr char kDisabled[] = "Synchronizacja wymaga ponownego włączenia.";
inline constexpr char kLastSuccess[] = "Ostatnia poprawna wysyłka";
inline constexpr char kPending[] = "Odczyt oczekuje na wysłanie.";
inline constexpr char kSendNow[] = "Synchronizuj teraz";
inline constexpr char kDisconnect[] = "Odłącz urządzenie";
inline constexpr char kFooter[] =
    "Zamknięcie okna ukrywa aplikację w tray. Osobny proces agenta wysyła dane także po zamknięciu "
    "interfejsu i przy zablokowanym ekranie, w ramach zalogowanego konta Windows.";
inline constexpr char kWaiting[] = "Oczekiwanie na pierwszy odczyt";
inline constexpr char kLoadFailed[] = "Nie udało się odczytać rejestracji urządzenia.";
inline constexpr char kOperationFailed[] = "Operacja nie powiodła się. Spróbuj ponownie.";
inline constexpr char kOtherOrigin[] =
    "Konfiguracja serwera rejestracji wskazuje inny adres. Skontaktuj się z administratorem.";
inline constexpr char kRegisteredSent[] = "Urządzenie zarejestrowane. Dane zostały wysłane.";
inline constexpr char kRegisteredRetry[] = "Urządzenie zarejestrowane. Dane czekają na ponowienie wysyłki.";
inline constexpr char kSent[] = "Dane zostały wysłane.";
inline constexpr char kSendFailed[] = "Nie udało się wysłać danych. Odczyt czeka na ponowienie.";
inline constexpr char kScanFailed[] = "Sprawdź dostęp do kamery lub wpisz kod ręcznie.";
inline constexpr char kConfirmTitle[] = "Odłączyć urządzenie?";
inline constexpr char kConfirmContent[] =
    "Wysyłanie w tle zostanie wyłączone. Ponowna rejestracja będzie wymagała nowego kodu ze strony.";
inline constexpr char kCancel[] = "Anuluj";
inline constexpr char kConfirm[] = "Odłącz";
inline constexpr char kDisconnected[] = "Urządzenie odłączone.";
}  // namespace texts

inline constexpr Micros kRefreshPeriod = 30'000'000;
inline constexpr char kCodeFieldKey[] = "registration-code";

// A record's time stamp as local "dd.MM.yyyy HH:mm", or the waiting text.
std::string dateLabel(const Json& value);

class RegistrationPage final : public tk::StatefulWidget {
 public:
  // Without an environment: registrationEnvironment().
  explicit RegistrationPage(std::optional<RegistrationEnvironment> environment = std::nullopt)
      : environment(std::move(environment)) {}
  std::optional<RegistrationEnvironment> environment;
  std::unique_ptr<tk::State> createState() const override;
};

class RegistrationPageState final : public tk::StateOf<RegistrationPage> {
 public:
  using Done = std::function<void(std::exception_ptr)>;
  // An operation's action: does its work and then calls its argument once.
  using Action = std::function<void(Done)>;

  void initState() override;
  void dispose() override;
  tk::WidgetPtr build(tk::BuildContext& context) override;

  void load(std::function<void()> done = {});
  void refreshInformation(bool includeApps, Done done);
  void operation(Action action);
  void registerDevice();
  void sendNow();
  void scan();
  void disconnect();

  bool busy() const { return busy_; }
  bool scanning() const { return static_cast<bool>(scan_); }
  const std::optional<std::string>& statusMessage() const { return statusMessage_; }
  const std::optional<Json>& registration() const { return registration_; }
  const Json& information() const { return information_; }
  const Json& monitoring() const { return monitoring_; }
  bool foreground() const { return foreground_; }
  bool fullReportCollected() const { return fullReportCollected_; }
  tk::TextEditingController& codeField() { return *code_; }
  // Leaves an open scanner (as its leave button does).
  void leaveScanner();

 private:
  // Runs `work` on a worker; `then` on the main thread while this state lives.
  void background(std::function<void()> work, Done then);
  static std::string failureText(std::exception_ptr failure, const char* fallback);

  RegistrationEnvironment env_;
  std::shared_ptr<tk::TextEditingController> code_ = std::make_shared<tk::TextEditingController>();
  bool busy_ = true;
  std::optional<std::string> statusMessage_;
  std::optional<Json> registration_;
  Json information_ = Json::object();
  bool foreground_ = true;
  bool refreshing_ = false;
  bool fullReportCollected_ = false;
  Json monitoring_ = Json::object();
  // An operation or a scan runs: loads that end meanwhile keep `busy` set.
  bool operationRunning_ = false;
  std::shared_ptr<ScanSession> scan_;
  std::shared_ptr<const CameraFrame> preview_;
  tk::Subscription refreshTimer_;
  tk::Subscription lifecycle_;
};

}  // namespace quorvel::ui

#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMessageBox;

namespace driftdial {

// One login alert as keys of the strings table: the message, the informative
// text and, for a success, the account name that fills the informative text's
// one string argument ("%@" or "%1"). An alert with an account name is a
// success and one without a failure.
struct LoginAlert {
  QString messageKey;
  QString informativeKey;
  std::optional<QString> argument;

  bool operator==(const LoginAlert&) const = default;
};

// LoginAlertPresenter: shows the outcome of a browser login. The application
// uses the message-box presenter; tests record the alerts instead.
class LoginAlertPresenter {
 public:
  virtual ~LoginAlertPresenter() = default;
  virtual void present(const LoginAlert& alert) = 0;
};

// A modal message box with one OK button, on the main thread: a failure
// carries the warning sign, a success the information sign.
// Texts are looked up through `localize` (by default the key itself shows).
class MessageBoxLoginAlertPresenter final : public LoginAlertPresenter {
 public:
  using Localize = std::function<QString(const QString& key)>;

  explicit MessageBoxLoginAlertPresenter(Localize localize = {});

  void present(const LoginAlert& alert) override;

  // The alert as present() runs it, its texts plain text.
  static std::unique_ptr<QMessageBox> makeAlert(const LoginAlert& alert, const Localize& localize);
  // The informative text: the looked-up text with the argument filled in.
  static QString informativeText(const LoginAlert& alert, const Localize& localize);

 private:
  Localize localize_;
};

}  // namespace driftdial

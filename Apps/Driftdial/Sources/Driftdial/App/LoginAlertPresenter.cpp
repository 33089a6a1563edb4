#include "Driftdial/App/LoginAlertPresenter.hpp"

#include <QMessageBox>

#include "Platform/Desktop/PlainTextMessageBox.hpp"

namespace driftdial {
namespace {

QString lookUp(const MessageBoxLoginAlertPresenter::Localize& localize, const QString& key) {
  return localize ? localize(key) : key;
}

}  // namespace

MessageBoxLoginAlertPresenter::MessageBoxLoginAlertPresenter(Localize localize) : localize_(std::move(localize)) {}

QString MessageBoxLoginAlertPresenter::informativeText(const LoginAlert& alert, const Localize& localize) {
  QString text = lookUp(localize, alert.informativeKey);
  if (!alert.argument) return text;
  // Replaced as plain text: the account name is never read as a format itself.
  const qsizetype at = text.indexOf(u"%@");
  if (at >= 0) return text.replace(at, 2, *alert.argument);
  const qsizetype one = text.indexOf(u"%1");
  if (one >= 0) return text.replace(one, 2, *alert.argument);
  return text;
}

std::unique_ptr<QMessageBox> MessageBoxLoginAlertPresenter::makeAlert(const LoginAlert& alert,
                                                                      const Localize& localize) {
  const QMessageBox::Icon icon = alert.argument ? QMessageBox::Information : QMessageBox::Warning;
  auto box = std::make_unique<QMessageBox>(icon, QString(), QString(), QMessageBox::Ok);
  // The account name is the service's text: plain text, never markup or a link.
  platform::setPlainTexts(*box, lookUp(localize, alert.messageKey), informativeText(alert, localize));
  return box;
}

void MessageBoxLoginAlertPresenter::present(const LoginAlert& alert) { makeAlert(alert, localize_)->exec(); }

}  // namespace driftdial

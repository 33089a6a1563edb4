/*
 * Tracks one browser login this process started: begin() draws a random state value and sets a
 * deadline from the injected clock, and take() clears both once, before that deadline.
 */
#include "Driftdial/Services/PendingLogin.hpp"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace driftdial {

PendingLogin::PendingLogin(Clock now) : now_(std::move(now)) {}

QString PendingLogin::begin() {
  std::array<quint32, 4> words{};
  QRandomGenerator::system()->fillRange(words.data(), words.size());
  const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
  // Four 32-bit words give 16 bytes (128 bits), which become 22 URL-safe characters without
  // padding.
  state_ = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  deadline_ = now_() + lifetime;
  return state_;
}

bool PendingLogin::isPending() const { return deadline_ && now_() < *deadline_; }

bool PendingLogin::take() {
  if (!isPending()) return false;
  deadline_.reset();
  state_.clear();
  return true;
}

bool PendingLogin::take(const std::optional<QString>& state) {
  // A wrong or absent state returns early, before take() clears anything.
  if (!isPending() || !state || *state != state_) return false;
  return take();
}

}  // namespace driftdial

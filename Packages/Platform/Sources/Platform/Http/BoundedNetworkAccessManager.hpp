#pragma once

#include <QNetworkAccessManager>

namespace platform {

// A QNetworkAccessManager whose "http:" and "https:" requests are served by
// BoundedHttpReply (response head capped, every read bounded, abort immediate,
// TLS verified as Qt does); other schemes go through Qt as usual. A drop-in for
// the plain manager: same thread rules, redirect policy and transfer time-out.
class BoundedNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* outgoingData) override;
};

}  // namespace platform

#pragma once

#include <QObject>

#include <memory>

namespace platform {

// The bytes of response bodies that the requests sharing it may hold at once.
// HttpClient reads a body whose length (declared, else the request's cap) is
// past freeBytes only once the allowance has room for all of it (a screened
// body's first freeBytes are read and judged before); until then the body
// waits in the socket, and TCP holds the server back. The room is
// held by the token in HttpResponse::bodyHold until the caller drops it (after
// the body's use, not only its download), and given whole, so no two requests
// can each wait for the other's room. One request larger than the whole
// allowance goes when nothing else is held.
//
// Lives on the thread that created it (the HttpClient's); a token may be
// dropped on any thread: the room comes back on the allowance's own thread.
class BodyAllowance : public QObject {
  Q_OBJECT
 public:
  BodyAllowance(qint64 bytes, qint64 freeBytes, QObject* parent = nullptr);

  qint64 freeBytes() const { return freeBytes_; }
  qint64 heldBytes() const { return held_; }

  // Room for `bytes` until the token is dropped; none while it is taken
  // (freed() says when to ask again).
  std::shared_ptr<void> tryTake(qint64 bytes);

 signals:
  void freed();

 private:
  void give(qint64 bytes);

  const qint64 bytes_;
  const qint64 freeBytes_;
  qint64 held_ = 0;
  int holders_ = 0;
};

}  // namespace platform

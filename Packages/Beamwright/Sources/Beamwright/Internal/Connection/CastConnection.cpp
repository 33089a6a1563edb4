/*
 * Keeps the connection state and event stream in step with a shared transport. connect() and
 * reconnect() both end in open(), which awaits the transport and then sets `connected` or `failed`
 * and emits one event. disconnect() always ends `disconnected`.
 */
#include "Beamwright/Internal/Connection/CastConnection.hpp"
#include "Beamwright/Internal/Support/CastErrorConversion.hpp"

#include <boost/system/system_error.hpp>

#include <exception>

namespace beamwright {

namespace asio = boost::asio;

CastConnection::CastConnection(asio::any_io_executor executor, CastSessionTypes::Configuration configuration,
                               std::shared_ptr<CastConnectionTransport> transport)
    : configuration_(std::move(configuration)), events_(std::move(executor)), transport_(std::move(transport)) {}

asio::awaitable<void> CastConnection::connect() {
  // A second connect made while the first still awaits the transport returns at once, before that
  // first connect has ended.
  if (state_.kind() == State::Case::connecting || state_.kind() == State::Case::connected) {
    co_return;
  }
  state_ = State::connecting();
  auto opening = open(Event::connected());
  co_await std::move(opening);
}

asio::awaitable<void> CastConnection::reconnect() {
  state_ = State::reconnecting();
  // Example: this reconnect takes generation 3; if a disconnect bumps it to 4 while the transport
  // closes, the check below throws and nothing is reopened.
  const auto generation = ++disconnectGeneration_;
  auto closing = transport_->disconnect();
  co_await std::move(closing);
  if (generation != disconnectGeneration_) {
    throw CastError::disconnected();
  }
  auto opening = open(Event::reconnected());
  co_await std::move(opening);
}

asio::awaitable<void> CastConnection::open(Event success) {
  const auto generation = disconnectGeneration_;
  std::exception_ptr failure;
  try {
    auto connecting = transport_->connect(configuration_.connectTimeout);
    co_await std::move(connecting);
  } catch (...) {
    failure = std::current_exception();
  }
  if (generation != disconnectGeneration_) {
    // A disconnect ran while the transport was connecting: its state and event stand.
    throw failure ? asCastError(failure) : CastError::disconnected();
  }
  if (failure) {
    const CastError error = asCastError(failure);
    state_ = State::failed(error);
    emit(Event::error(error));
    throw error;
  }
  state_ = State::connected();
  emit(success);
}

asio::awaitable<void> CastConnection::disconnect(DisconnectReason reason) {
  // Bumped before the await, so an open() waiting on the transport sees it lost even if it resumes
  // before this close has finished.
  ++disconnectGeneration_;
  // Any reason but the caller's own gives the channel up: nothing it still holds may arrive later.
  auto closing = reason == DisconnectReason::requested ? transport_->disconnect() : transport_->abandon();
  co_await std::move(closing);
  state_ = State::disconnected();
  emit(Event::disconnected(reason));
}

void CastConnection::reportRuntimeError(const CastError& error) {
  state_ = State::failed(error);
  emit(Event::error(error));
}

}  // namespace beamwright

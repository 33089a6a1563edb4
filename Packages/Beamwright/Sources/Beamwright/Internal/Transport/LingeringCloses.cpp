#include "Beamwright/Internal/Transport/LingeringCloses.hpp"

#include "Beamwright/Internal/Support/TaskHandle.hpp"

#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <array>
#include <cstdint>
#include <utility>

namespace beamwright {

namespace asio = boost::asio;
using boost::asio::ip::tcp;

struct LingeringCloses::Lingering {
  Lingering(std::shared_ptr<void> owner, tcp::socket& socket, std::chrono::steady_clock::time_point end)
      : owner(std::move(owner)), socket(socket), end(end), bound(socket.get_executor(), end) {}

  // Ends the socket (as on a reset, if the peer has not ended yet); any read under way ends with
  // operation_aborted. `givingUp`: one whose peer has not acknowledged all we wrote (our FIN
  // included) is reset, so that the kernel does not go on resending it for minutes.
  void close(bool givingUp) {
    boost::system::error_code ignored;
    int unacknowledged = 0;
    if (givingUp && socket.is_open() && ::ioctl(socket.native_handle(), SIOCOUTQ, &unacknowledged) == 0 &&
        unacknowledged != 0) {
      socket.set_option(tcp::socket::linger(true, 0), ignored);
    }
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  std::shared_ptr<void> owner;
  tcp::socket& socket;  // owner's
  std::chrono::steady_clock::time_point end;
  asio::steady_timer bound;
  TaskHandle task;
};

LingeringCloses::LingeringCloses(asio::execution_context& context) : asio::execution_context::service(context) {}

LingeringCloses& LingeringCloses::of(const asio::any_io_executor& executor) {
  return asio::use_service<LingeringCloses>(asio::query(executor, asio::execution::context));
}

void LingeringCloses::adopt(std::shared_ptr<void> owner, tcp::socket& socket,
                            std::chrono::steady_clock::duration bound) {
  auto lingering = std::make_shared<Lingering>(std::move(owner), socket, std::chrono::steady_clock::now() + bound);
  {
    const std::lock_guard lock(mutex_);
    lingering_.push_back(lingering);
  }
  // A read waiting at the bound ends then; the loop checks the clock too (readToTheEnd).
  lingering->bound.async_wait([weak = std::weak_ptr<Lingering>(lingering)](const boost::system::error_code& error) {
    if (auto held = weak.lock(); held && !error) {
      boost::system::error_code ignored;
      held->socket.cancel(ignored);
    }
  });
  lingering->task =
      TaskHandle::spawn(socket.get_executor(), readToTheEnd(*this, lingering), "Beamwright.Transport.CastV2.linger");
}

std::size_t LingeringCloses::count() const {
  const std::lock_guard lock(mutex_);
  return lingering_.size();
}

asio::awaitable<void> LingeringCloses::readToTheEnd(LingeringCloses& service, std::shared_ptr<Lingering> lingering) {
  std::array<std::uint8_t, 4096> dropped{};
  // Also bounded here: a peer that floods us completes every read at once, before the bound's
  // cancel could find one waiting.
  for (boost::system::error_code error; !error && std::chrono::steady_clock::now() < lingering->end;) {
    co_await lingering->socket.async_read_some(asio::buffer(dropped), asio::redirect_error(asio::use_awaitable, error));
  }
  service.release(lingering);
}

void LingeringCloses::release(const std::shared_ptr<Lingering>& lingering) {
  lingering->bound.cancel();
  lingering->close(true);
  const std::lock_guard lock(mutex_);
  lingering_.remove(lingering);
}

void LingeringCloses::shutdown() {
  // The context goes: nothing runs any more, and its pending work (our reads) is destroyed after this.
  std::list<std::shared_ptr<Lingering>> ending;
  {
    const std::lock_guard lock(mutex_);
    ending.swap(lingering_);
  }
  for (const auto& lingering : ending) {
    lingering->task.cancel();
    lingering->bound.cancel();
    lingering->close(false);  // the program ends: what the kernel holds goes as it stands
  }
}

}  // namespace beamwright

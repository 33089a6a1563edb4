#pragma once
// StreamFanOut<T>: the multicast side of an event source.
//
// Every subscribe() hands out a new UnboundedStream registered before it is
// returned, so no event yielded afterwards can be missed; nothing earlier is
// replayed. Each event goes to every registered stream. A stream whose consumer
// stops (destroyed or cancelled) unregisters itself; finishAll() ends every
// current stream after its buffered events and forgets it, and later
// subscriptions start afresh.
//
// With setBackpressure(), every stream weighs what it buffers and reports each
// take; backlog() is the largest backlog of any current stream, which a
// producer reads to hold back for the slowest consumer.
//
// Threads: all members may be called from any thread; the owner normally calls
// them on its strand. Streams are consumed on the executor given at creation.

#include "Beamwright/Public/Core/UnboundedStream.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace beamwright {

template <class T>
class StreamFanOut {
  struct Registry {
    std::mutex mutex;
    std::uint64_t nextID = 1;
    std::map<std::uint64_t, typename UnboundedStream<T>::Continuation> continuations;
    std::function<std::size_t(const T&)> weigh;
    std::function<void()> onConsumed;
  };

 public:
  explicit StreamFanOut(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  StreamFanOut(const StreamFanOut&) = delete;
  StreamFanOut& operator=(const StreamFanOut&) = delete;

  UnboundedStream<T> subscribe() {
    auto [stream, continuation] = UnboundedStream<T>::make(executor_);
    std::uint64_t id = 0;
    {
      std::lock_guard lock(registry_->mutex);
      id = registry_->nextID++;
      if (registry_->weigh) {
        continuation.setBackpressure(registry_->weigh, registry_->onConsumed);
      }
      registry_->continuations.emplace(id, continuation);
    }
    std::weak_ptr<Registry> weakRegistry = registry_;
    continuation.setOnTermination([weakRegistry, id] {
      if (auto registry = weakRegistry.lock()) {
        std::lock_guard lock(registry->mutex);
        registry->continuations.erase(id);
      }
    });
    return std::move(stream);
  }

  void yield(const T& value) {
    for (const auto& continuation : snapshot()) {
      continuation.yield(value);
    }
  }

  // Ends every current stream behind the events it already holds.
  void finishAll() {
    std::vector<typename UnboundedStream<T>::Continuation> finished;
    {
      std::lock_guard lock(registry_->mutex);
      for (auto& [id, continuation] : registry_->continuations) {
        finished.push_back(std::move(continuation));
      }
      registry_->continuations.clear();
    }
    for (const auto& continuation : finished) {
      continuation.finish();
    }
  }

  // Applies to streams subscribed from now on.
  void setBackpressure(std::function<std::size_t(const T&)> weigh, std::function<void()> onConsumed) {
    std::lock_guard lock(registry_->mutex);
    registry_->weigh = std::move(weigh);
    registry_->onConsumed = std::move(onConsumed);
  }

  // The largest count and the largest weight buffered by any current stream.
  std::pair<std::size_t, std::size_t> backlog() const {
    std::pair<std::size_t, std::size_t> largest{0, 0};
    for (const auto& continuation : snapshot()) {
      const auto [count, weight] = continuation.backlog();
      largest.first = std::max(largest.first, count);
      largest.second = std::max(largest.second, weight);
    }
    return largest;
  }

  std::size_t subscriberCount() const {
    std::lock_guard lock(registry_->mutex);
    return registry_->continuations.size();
  }

 private:
  std::vector<typename UnboundedStream<T>::Continuation> snapshot() const {
    std::lock_guard lock(registry_->mutex);
    std::vector<typename UnboundedStream<T>::Continuation> result;
    result.reserve(registry_->continuations.size());
    for (const auto& [id, continuation] : registry_->continuations) {
      result.push_back(continuation);
    }
    return result;
  }

  boost::asio::any_io_executor executor_;
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

}  // namespace beamwright

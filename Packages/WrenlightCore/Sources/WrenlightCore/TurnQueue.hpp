#pragma once

#include <QString>

#include <algorithm>
#include <deque>
#include <utility>

namespace wrenlight {

// A queue whose items wait by source (a picture's host) and are taken one
// source at a time, in turn: the first item of one source, then of the next
// that has any, round and round. A source keeps its own items' order; one that
// has none left leaves the turn and joins at its end with its next item. So
// however many items one source queues, another's next item waits behind at
// most one of them per other source.
//
// A plain value: its owner's lock guards it.
template <typename T>
class TurnQueue {
 public:
  void push(const QString& source, T item) {
    const auto lane = std::find_if(lanes_.begin(), lanes_.end(), [&](const Lane& l) { return l.source == source; });
    if (lane != lanes_.end()) {
      lane->items.push_back(std::move(item));
    } else {
      lanes_.push_back(Lane{source, {}});
      lanes_.back().items.push_back(std::move(item));
    }
  }

  bool empty() const { return lanes_.empty(); }

  // The next source's first item; the queue must not be empty.
  T pop() {
    Lane lane = std::move(lanes_.front());
    lanes_.pop_front();
    T item = std::move(lane.items.front());
    lane.items.pop_front();
    if (!lane.items.empty()) lanes_.push_back(std::move(lane));
    return item;
  }

 private:
  struct Lane {
    QString source;
    std::deque<T> items;
  };
  std::deque<Lane> lanes_;
};

}  // namespace wrenlight

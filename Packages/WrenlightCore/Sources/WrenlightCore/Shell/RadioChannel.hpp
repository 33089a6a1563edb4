#pragma once

#include <QString>
#include <QUrl>

#include <concepts>

namespace wrenlight {

// One channel as the generic shell sees it: a copyable value with
//   QString id() const        -- two channels are the same exactly when their ids are equal
//   QString name() const      -- menu and slot titles, Now Playing title, usage events
//   QUrl streamURL() const    -- what the default resolution plays
// and optionally
//   bool supportsSeek() const -- whether skips may seek; true when not given.
// The shell reads these on the main thread only.
template <class C>
concept RadioChannel = std::copy_constructible<C> && requires(const C& channel) {
  { channel.id() } -> std::convertible_to<QString>;
  { channel.name() } -> std::convertible_to<QString>;
  { channel.streamURL() } -> std::convertible_to<QUrl>;
};

// The channel's own supportsSeek(), or true.
template <RadioChannel C>
bool supportsSeek(const C& channel) {
  if constexpr (requires {
                  { channel.supportsSeek() } -> std::convertible_to<bool>;
                }) {
    return channel.supportsSeek();
  } else {
    return true;
  }
}

template <RadioChannel C>
bool sameChannel(const C& a, const C& b) {
  return QString(a.id()) == QString(b.id());
}

}  // namespace wrenlight

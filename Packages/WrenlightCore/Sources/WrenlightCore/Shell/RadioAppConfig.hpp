#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <concepts>
#include <optional>
#include <vector>

#include "WrenlightCore/Shell/MenuSection.hpp"
#include "WrenlightCore/Shell/RadioChannel.hpp"

namespace wrenlight {

// What an application hands the generic shell: a copyable value with
//   using Channel = ...;                       -- satisfies RadioChannel
//   QString appName() const;                   -- the "app" of every usage event
//   QString broadcasterName() const;           -- Now Playing artist without a programme
//   QString menuBarFlag() const;               -- drawn before the antenna in the tray icon
//   QCoro::Task<std::optional<std::vector<Channel>>> fetchChannels() const;
//                                              -- the whole list in order; nullopt when it failed
//   std::vector<MenuSection<Channel>> menuSections(const std::vector<Channel>&) const;
// and optionally
//   QCoro::Task<QUrl> resolveStreamURL(Channel) const;  -- the address to play; streamURL() when not given.
//
// Everything runs on the main thread: fetchChannels() and resolveStreamURL()
// are coroutines that wait without blocking it. The shell keeps copies of the
// configuration and never changes them.
template <class C>
concept RadioAppConfig = std::copy_constructible<C> && RadioChannel<typename C::Channel> &&
    requires(const C& config, const std::vector<typename C::Channel>& channels) {
  { config.appName() } -> std::convertible_to<QString>;
  { config.broadcasterName() } -> std::convertible_to<QString>;
  { config.menuBarFlag() } -> std::convertible_to<QString>;
  { config.fetchChannels() } -> std::same_as<QCoro::Task<std::optional<std::vector<typename C::Channel>>>>;
  { config.menuSections(channels) } -> std::same_as<std::vector<MenuSection<typename C::Channel>>>;
};

// The configuration's own resolveStreamURL(), or the channel's streamURL().
template <RadioAppConfig C>
QCoro::Task<QUrl> resolveStreamURL(C config, typename C::Channel channel) {
  if constexpr (requires {
                  { config.resolveStreamURL(channel) } -> std::same_as<QCoro::Task<QUrl>>;
                }) {
    // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
    auto resolving = config.resolveStreamURL(channel);
    co_return co_await std::move(resolving);
  } else {
    co_return QUrl(channel.streamURL());
  }
}

}  // namespace wrenlight

#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "WrenlightCore/Shell/MenuSection.hpp"
#include "WrenlightCore/Shell/RadioAppConfig.hpp"
#include "WrenlightCore/Shell/Testing/Gate.hpp"

namespace wrenlight::testing {

// A channel of the scripted test application.
struct ScriptedChannel {
  QString channelId;
  QString channelName;
  QUrl url;
  bool seekable = true;

  QString id() const { return channelId; }
  QString name() const { return channelName; }
  QUrl streamURL() const { return url; }
  bool supportsSeek() const { return seekable; }
};

// What the scripted application answers and what it was asked. Shared by
// every copy of the configuration, as the shell copies it.
struct RadioAppScript {
  QString appName = QStringLiteral("Test Radio");
  QString broadcasterName = QStringLiteral("Test Broadcasting");
  QString menuBarFlag = QStringLiteral("🏳");

  // nullopt: the fetch fails.
  std::optional<std::vector<ScriptedChannel>> channels = std::vector<ScriptedChannel>{};
  bool fetchThrows = false;
  // When set, a fetch waits for it before answering.
  std::shared_ptr<Gate> fetchGate;
  // Default: one untitled section holding the whole list.
  std::function<std::vector<MenuSection<ScriptedChannel>>(const std::vector<ScriptedChannel>&)> sections;
  // Per channel id: the address resolution answers (else the stream URL) and
  // a gate it waits on first.
  std::map<QString, QUrl> resolvedURLs;
  std::map<QString, std::shared_ptr<Gate>> resolveGates;

  int fetchCount = 0;
  std::vector<QString> resolutions;  // channel ids, in call order
};

// The smallest application conforming to the shell's interfaces, scripted
// through a RadioAppScript. Main thread only.
struct ScriptedRadioApp {
  using Channel = ScriptedChannel;

  std::shared_ptr<RadioAppScript> script = std::make_shared<RadioAppScript>();

  QString appName() const { return script->appName; }
  QString broadcasterName() const { return script->broadcasterName; }
  QString menuBarFlag() const { return script->menuBarFlag; }

  QCoro::Task<std::optional<std::vector<Channel>>> fetchChannels() const {
    const auto s = script;
    ++s->fetchCount;
    if (s->fetchGate) co_await s->fetchGate->wait();
    if (s->fetchThrows) throw std::runtime_error("scripted failure");
    co_return s->channels;
  }

  std::vector<MenuSection<Channel>> menuSections(const std::vector<Channel>& channels) const {
    if (script->sections) return script->sections(channels);
    return {MenuSection<Channel>{std::nullopt, channels}};
  }

  QCoro::Task<QUrl> resolveStreamURL(Channel channel) const {
    const auto s = script;
    s->resolutions.push_back(channel.channelId);
    std::shared_ptr<Gate> gate;
    const auto gateFound = s->resolveGates.find(channel.channelId);
    if (gateFound != s->resolveGates.end()) gate = gateFound->second;
    if (gate) co_await gate->wait();
    const auto urlFound = s->resolvedURLs.find(channel.channelId);
    if (urlFound != s->resolvedURLs.end()) co_return urlFound->second;
    co_return channel.url;
  }
};

static_assert(RadioAppConfig<ScriptedRadioApp>);

}  // namespace wrenlight::testing

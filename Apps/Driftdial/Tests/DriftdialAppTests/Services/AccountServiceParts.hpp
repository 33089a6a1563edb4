#pragma once
// What the account service tests wire a service to: a loopback web service,
// real HTTP, the keychain store over an in-memory keyring and in-memory
// defaults, and a URL opener that records instead of opening.

#include "Driftdial/Services/KeychainStore.hpp"
#include "Platform/Desktop/Testing/RecordingUrlOpener.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/Keychain/Testing/InMemoryKeychain.hpp"
#include "Platform/Testing/FakeHttpServer.hpp"
#include "Platform/Testing/QtTestSupport.hpp"
#include "Platform/UserDefaults/UserDefaults.hpp"

namespace driftdial::testing {

struct AccountServiceParts {
  platform::testing::ApplicationGuard app;
  platform::testing::FakeHttpServer server;
  platform::HttpClient http;
  platform::testing::InMemoryKeychain keychain;
  platform::UserDefaults defaults{QString()};
  KeychainStore store{keychain, defaults};
  platform::testing::RecordingUrlOpener opener;
};

}  // namespace driftdial::testing

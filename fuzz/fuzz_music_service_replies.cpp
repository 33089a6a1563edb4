// The music services' token, session, profile and search replies: any body is
// refused or read without a crash. The first byte picks the reader; the rest
// is the body.
#include <cstddef>
#include <cstdint>

#include "Driftdial/Services/LastFMScrobbler.hpp"
#include "Driftdial/Services/SpotifySaver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const QByteArrayView body(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  using driftdial::LastFMScrobbler;
  using driftdial::SpotifySaver;
  switch (data[0] % 4) {
    case 0:
      if (const auto session = LastFMScrobbler::decodeSession(body)) (void)session->key.size();
      break;
    case 1:
      if (const auto token = SpotifySaver::decodeToken(body)) (void)token->accessToken.size();
      break;
    case 2:
      if (const auto profile = SpotifySaver::decodeProfile(body)) (void)profile->id.size();
      break;
    case 3:
      if (const auto id = SpotifySaver::decodeFirstTrackId(body)) (void)id->size();
      break;
  }
  return 0;
}

#include "Driftdial/NowPlaying/NowPlayingRequest.hpp"

namespace driftdial {
namespace {

constexpr qint64 kMaxBodyBytes = 4 * 1024 * 1024;

}  // namespace

QCoro::Task<std::optional<QByteArray>> fetchNowPlayingBody(platform::HttpClient& http, boost::urls::url url,
                                                           platform::HttpHeaders headers) {
  const std::string_view text = url.buffer();
  platform::HttpRequest request = platform::HttpRequest::get(
      QUrl::fromEncoded(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode));
  request.headers = std::move(headers);
  request.maxBodyBytes = kMaxBodyBytes;
  // Named: g++ 12 destroys non-trivial temporaries of a co_await twice.
  auto sending = http.send(std::move(request));
  const platform::HttpResponse response = co_await sending;
  if (!response.isOk()) co_return std::nullopt;
  co_return response.body;
}

}  // namespace driftdial

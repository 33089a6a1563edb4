#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <boost/url/url.hpp>

#include <optional>

#include "Platform/Http/HttpClient.hpp"

namespace driftdial {

// One GET to a now-playing service: the body of a 200 answer, else nullopt
// (transport error, time-out, other status, oversized body). Bodies are capped
// so a misbehaving server cannot make the poll buffer without end.
QCoro::Task<std::optional<QByteArray>> fetchNowPlayingBody(platform::HttpClient& http, boost::urls::url url,
                                                           platform::HttpHeaders headers = {});

}  // namespace driftdial

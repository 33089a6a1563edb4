#pragma once
// CastLog: the package's one way to write a diagnostic line. Beamwright has no Qt and no
// logging library, so a line goes to the sink: by default warnings and errors as one line
// on stderr, "Beamwright <area> <level>: <message>", and nothing else. A host (the application, a test) may install its
// own sink to route the lines elsewhere, for example into its logging categories.
//
// `area` names the component, dotted like task names ("Beamwright.Discovery.SSDP").
// Never log secrets or whole payloads: a line says what failed and why.
//
// Threads: every function may be called from any thread; the sink runs on the caller's
// thread, one line at a time, and must not call back into CastLog.

#include <exception>
#include <functional>
#include <string_view>

namespace beamwright {

enum class CastLogLevel { debug, info, warning, error };

using CastLogSink = std::function<void(CastLogLevel level, std::string_view area, std::string_view message)>;

// Installs `sink` (an empty one restores stderr) and answers the one it replaced.
CastLogSink setCastLogSink(CastLogSink sink);

void castLog(CastLogLevel level, std::string_view area, std::string_view message);

// A line for a failure caught where it cannot be passed on: `what` says what failed, the
// exception's own text follows.
void castLogFailure(std::string_view area, std::string_view what, std::exception_ptr error,
                    CastLogLevel level = CastLogLevel::error);

}  // namespace beamwright

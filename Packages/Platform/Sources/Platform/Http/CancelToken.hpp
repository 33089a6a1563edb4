#pragma once

// Moved beside the cancellable sleep; kept so existing includes still build.
#include "Platform/Concurrency/CancelToken.hpp"

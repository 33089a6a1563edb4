#pragma once
// A throw-away self-signed certificate and key (P-256, one day), written as
// PEM files into a test's folder, like the one a cast device presents.

#include <filesystem>

namespace beamwright::testing {

struct SelfSignedCertificate {
  std::filesystem::path certificatePath;
  std::filesystem::path keyPath;

  // Throws std::runtime_error when OpenSSL fails.
  static SelfSignedCertificate create(const std::filesystem::path& folder);
};

}  // namespace beamwright::testing

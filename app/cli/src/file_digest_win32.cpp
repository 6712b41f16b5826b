// The digest from the system's own crypto provider (CNG).
#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "file_digest.h"
#include "vadra/link/win32_text.h"

namespace vadra::cli {

std::optional<FileDigest> DigestOfFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(WideFromUtf8(path)), std::ios::binary);
  if (!in) return std::nullopt;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::nullopt;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::optional<FileDigest> result;
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0) {
    FileDigest digest;
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    while (ok && (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)) {
      const auto got = static_cast<ULONG>(in.gcount());
      ok = BCryptHashData(hash, reinterpret_cast<PUCHAR>(buffer.data()), got, 0) == 0;
      digest.size += got;
      if (!in) break;
    }
    UCHAR sum[32];
    if (ok && !in.bad() && BCryptFinishHash(hash, sum, sizeof sum, 0) == 0) {
      char hex[3];
      for (UCHAR b : sum) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        digest.sha256 += hex;
      }
      result = digest;
    }
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return result;
}

}  // namespace vadra::cli

// The digest from OpenSSL's libcrypto.
#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "file_digest.h"

namespace vadra::cli {

std::optional<FileDigest> DigestOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
  FileDigest digest;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto got = static_cast<size_t>(in.gcount());
    if (EVP_DigestUpdate(ctx.get(), buffer, got) != 1) return std::nullopt;
    digest.size += got;
    if (!in) break;
  }
  if (in.bad()) return std::nullopt;
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), sum, &length) != 1) return std::nullopt;
  char hex[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", sum[i]);
    digest.sha256 += hex;
  }
  return digest;
}

}  // namespace vadra::cli

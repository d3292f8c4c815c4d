// The authentication module's five 1024-bit SRP groups (N as RFC 4648 base64, and g), for the
// engine's tests and benchmarks of the groups that the module registers.
#pragma once

#include <string>
#include <vector>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace srptest {

/// One group: N as base64 text, and g.
struct ModuleGroupText {
  const char* modulus;
  unsigned char generator;
};
inline constexpr ModuleGroupText kModuleGroups[] = {
    {"ieJUvpnjDnS8CjQLseVMV6+bLPH2bNQLFVj1nVgSrCdErkLGUGhosubcgk6I7XoqM417RFquVMZvqgXMwggvoJyv"
     "y003qXK1bukOLlW1cRW6KLCzRBljPsMG6WeNbKqAatVX1MDHtc/d35B4q2ZJ/UXDzFCE2H/MbbJH7yylr2c=",
     11},
    {"1XFmKuymyyba31KcEoWXHJco2eqggRxU9/ojMPPAkMaMRGw9WxIgEpfZGsxBOlY/ZciBaFWhbZd6gYK3AEYYEiW1"
     "N+noFDjBQyonPk3ZguElv9DgB8bv/bw9+U9o8DK1ScjJkrejEvoP2r9Bn6nANPd52l05digkV68v26fzb0c=",
     17},
    {"iJWQ/xNLgaQM8A3XgQ4jmr4yOw4EQ8pcjQ2pJENouY9KfM5kjOGJdiOLnVYZqzDM6bk7wIVCBoO883dnWo4iXVvj"
     "sP1EPZ8fs9D2/u1bXtfcq7+ZWgvWGAmaiv9k2SAU8tq4W4ftseMg+CD1qtpGXylIxjWiR4GteZdgbFAS8Mc=",
     5},
    {"5axg064+LI3qRPuYNbgpjlEqoFLpA6VMdJfHs4kJGo74Cl2o4E5JXwkceD26WxT6PzwhHZeqpDbJOgFHZ32OqLib"
     "rkDrLnL2pw3GDmoQ6lIPOLgUJjCmkrN35S+dXsFxMzXOLsZwz8JwojmjF+DwnRKCv+Uf49V378xvX7pg4hc=",
     5},
    {"oOFpUEn0CdvWkCF3heD/etjalOiuis53GgbgIaNbh6JTKiFgs5qN1PuKXBIGhtQ9tmxj+JiZAUMzV5AylidbB1YN"
     "/l1DMq/7YZoD1nySkDwF0YS3aJMt+Q4S5PzHuoDazCI//ZzCL8nDG565Aunbgx+kQgr37dsYSdDY8rdOOVc=",
     5},
};

/// The bytes of RFC 4648 base64 text.
inline std::vector<unsigned char> fromBase64(const char* text) {
  std::string decoded;
  CryptoPP::StringSource source(text, true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
  return std::vector<unsigned char>(decoded.begin(), decoded.end());
}

}  // namespace srptest

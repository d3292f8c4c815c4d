// The module's five SRP groups.
#include "srp_groups.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base64.h"
#include "srp/group_cache.h"

const SrpGroupText kSrpGroupTexts[kSrpGroupCount] = {
    {"ieJUvpnjDnS8CjQLseVMV6+bLPH2bNQLFVj1nVgSrCdErkLGUGhosubcgk6I7XoqM417RFquVMZvqgXMwggvoJyvy"
     "003qXK1bukOLlW1cRW6KLCzRBljPsMG6WeNbKqAatVX1MDHtc/d35B4q2ZJ/UXDzFCE2H/MbbJH7yylr2c=",
     "Cw=="},
    {"1XFmKuymyyba31KcEoWXHJco2eqggRxU9/ojMPPAkMaMRGw9WxIgEpfZGsxBOlY/ZciBaFWhbZd6gYK3AEYYEiW1N"
     "+noFDjBQyonPk3ZguElv9DgB8bv/bw9+U9o8DK1ScjJkrejEvoP2r9Bn6nANPd52l05digkV68v26fzb0c=",
     "EQ=="},
    {"iJWQ/xNLgaQM8A3XgQ4jmr4yOw4EQ8pcjQ2pJENouY9KfM5kjOGJdiOLnVYZqzDM6bk7wIVCBoO883dnWo4iXVvjs"
     "P1EPZ8fs9D2/u1bXtfcq7+ZWgvWGAmaiv9k2SAU8tq4W4ftseMg+CD1qtpGXylIxjWiR4GteZdgbFAS8Mc=",
     "BQ=="},
    {"5axg064+LI3qRPuYNbgpjlEqoFLpA6VMdJfHs4kJGo74Cl2o4E5JXwkceD26WxT6PzwhHZeqpDbJOgFHZ32OqLibr"
     "kDrLnL2pw3GDmoQ6lIPOLgUJjCmkrN35S+dXsFxMzXOLsZwz8JwojmjF+DwnRKCv+Uf49V378xvX7pg4hc=",
     "BQ=="},
    {"oOFpUEn0CdvWkCF3heD/etjalOiuis53GgbgIaNbh6JTKiFgs5qN1PuKXBIGhtQ9tmxj+JiZAUMzV5AylidbB1YN/"
     "l1DMq/7YZoD1nySkDwF0YS3aJMt+Q4S5PzHuoDazCI//ZzCL8nDG565Aunbgx+kQgr37dsYSdDY8rdOOVc=",
     "BQ=="},
};

namespace {

// Raw storage, so that the records are built in order at load and destroyed in reverse at exit.
alignas(SrpGroup) unsigned char groupStorage[kSrpGroupCount * sizeof(SrpGroup)];
int builtGroups = 0;

SrpGroup* storedGroup(int index) {
  return reinterpret_cast<SrpGroup*>(groupStorage) + index;
}

}  // namespace

const SrpGroup* srpGroups = nullptr;

void _decodeGroupText(const char* text, unsigned char** bytes, int32_t* length) {
  int32_t n = static_cast<int32_t>(std::strlen(text));
  unsigned char* array = new unsigned char[n / 4 * 3];
  *bytes = array;
  *length = decodeBase64Into(text, text + n, array, false);
}

SrpGroup::SrpGroup(const char* modulus, const char* generator)
    : modulusBytes(nullptr),
      generatorBytes(nullptr),
      modulusLength(0),
      generatorLength(0),
      generatorText(generator),
      modulusText(modulus) {
  if (!generatorBytes) {
    _decodeGroupText(generatorText, &generatorBytes, &generatorLength);
  }
  if (!modulusBytes) {
    try {
      _decodeGroupText(modulusText, &modulusBytes, &modulusLength);
    } catch (...) {
      delete[] generatorBytes;
      throw;
    }
  }
}

SrpGroup::~SrpGroup() {
  delete[] modulusBytes;
  delete[] generatorBytes;
}

void _destroySrpGroups() {
  srpGroups = nullptr;
  while (builtGroups > 0) {
    --builtGroups;
    storedGroup(builtGroups)->~SrpGroup();
  }
}

void buildSrpGroups() {
  if (srpGroups) {
    return;
  }
  try {
    for (int i = 0; i < kSrpGroupCount; ++i) {
      new (storedGroup(i)) SrpGroup(kSrpGroupTexts[i].modulus, kSrpGroupTexts[i].generator);
      builtGroups = i + 1;
    }
  } catch (...) {
    _destroySrpGroups();
    throw;
  }
  srpGroups = storedGroup(0);
  std::atexit(_destroySrpGroups);
}

void _registerSrpGroupsWithEngine() {
  if (!srpGroups) {
    return;
  }
  for (int i = 0; i < kSrpGroupCount; ++i) {
    const SrpGroup& group = srpGroups[i];
    registerSrpGroup(group.modulusBytes, group.modulusLength, group.generatorBytes,
                     group.generatorLength);
  }
}

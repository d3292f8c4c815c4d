// SRP groups: the predefined table, the group configuration file, prime tests and new groups.
#include "srp/groups.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "srp/bignum.h"
#include "srp/radix64.h"
#include "srp/random.h"
#include "srp/session.h"
#include "srp/verifier.h"

namespace {

// Each modulus is the radix-64 text of N with as many digits as its bit size needs; each
// generator is one digit. The decoded fields are filled in place on a row's first use.
PredefinedGroup predefinedGroups[kPredefinedGroupCount] = {
    // 0: 512 bits, g = 2; safe prime made once with generateSafePrimeGroup
    {"2ij8P7cyxgZvQdsLNp9J45WVkMKYzNUeJyw9nXmfYx..vSR/eCpkTYDuH1qvAB2rfP6QXKzVR2kYBoHJpU0KQx",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 1: 640 bits, g = 2; safe prime made once with generateSafePrimeGroup
    {"8Jr2V/58iAhRsKPpML6advSXsBSVsqVNqumJDJApEn7g9n/mlbAr5LZuNQ2cZY9Hz/OyoGx0o4JOguz9gH/k9Y9q"
     "im/z5Bq.u5Ntaj6wNd3",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 2: 768 bits, g = 2; safe prime made once with generateSafePrimeGroup
    {"pnEqyZ6xS987rNXzFhjbYNWrWyZQVMVaDY4GenorUHVt8GgkKwWW79GMrPIOoAxNAlJC69s1rxs//hhODUNpzbfr"
     "t.AXcYv/M4FonJkFQUtCrf0r9P5deURNvFQyxNbZ",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 3: 768 bits, g = 7; RFC 2409, First Oakley Group
    {"///////////93zgY8MZ2DCJ6Oek0t1pHAG9E28fdp7G22xwcEnER8b5A27cED0JTxvKPiyqwGnimAmfjybyKDq/X"
     "DMrjKS95v8MrTc9UViRqJ4BffZes8F//////////",
     "7", "oakley prime 1", 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 4: 1024 bits, g = 2; RFC 5054, 1024-bit group
    {"Ewl2hcjiutMd3Fu2lgFnUXWSc67TVyy2vwYCKoS9MLsrdJVT9RgWTCuEqWJrfB6uE3LsE9GkOlaZabS7M29sj5Tn"
     "zUqOLJMjiwEzArfiLr9WbMRANlF68N5AVLcPWvNx6Zjl3m5Scp0BzJBz9TkgfhzKJZ.WtP3Mv/67I/0wmRZ",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 5: 1024 bits, g = 5; RFC 2409, Second Oakley Group
    {"F//////////oG/QeY5emZJ4ncABWDmSqIa2JWYAPynq0Wk.fZiJco9HIWXvZZG4tU.L6RFDEaCRC2iARV9V53TFu"
     "JLjRL72HUI5jNPYNdx6z4n2wQOtxMiB/rosz0QtxUuuQ/jQYP.bhfya4NnB7.P9A6PHxEPJWV//////////",
     "5", "oakley prime 2", 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 6: 1280 bits, g = 2; safe prime made once with generateSafePrimeGroup
    {"2E5n15i47UayO1y81zKUEaAFLb.CJdRThq3ySCvrX08CEe/SgQskTPXTA3JZfp5uhO/lP4rvNeHYrNNvekAodu4L"
     "D0unLippgFRsUXZBqfoRrPcndLZKcE/Tnfp81mHuBzBB9Omvj8yNbf.ZwIFag5dQB.nurGuXKY7kIqYU012Rrqd9"
     "j65OoUb6a9D0gUc9z/wKC4Bmi.DWkw0AVbfQsR",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 7: 1536 bits, g = 2; RFC 5054, 1536-bit group
    {"dUyyhxav9tgnyIg65wHxkzkb7VIPh4o0lkwfOKiPp4rVJrzLRYVBtb76gKlaO7ef5LYGEw3G.4E0jbMxcYBetDy2"
     "YdpiP/3GWJInoBbvYHIRO9uBuxgsFKTKWu7RnR7yTau/IrFTdQ4LY/q.AvoCzMxV0PKvD9Odso/LFIItn8PbTov3"
     "VMn/ZEH2SqhtpBUkWtmcIkEflhX/YY/fkBKfBbe27/zUaKUUZEUYZ2H2nlCL60.JIPeZJSzsu/xHDVcx",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 8: 2048 bits, g = 2; RFC 5054, 2048-bit group
    {"2iQzj1CagQc/5ctbuJYLWlhtAsPHc7xWVyCPAKFRLWKADpASkqe9djWPFWTNTdeJtL8nAhImCn3Sr/IAdQ1FrGw0"
     "WvQUstPx3FO9KNcXOwisOQ1VlL.gheAHYfbYyBaxXL.NcJx9TUwgWDT0hRzFzqSrdGGTN3FgSTA1v4QnHtEygNj3"
     "eZ.u0MThqWUaDiP87nqha7XnT66bkTCkQ8.7T8L4KZjIImrNrUftedTTBi.WCi.zlrBxDuOM0da0JbUkQlXqvp0y"
     "vJAPpC11nxmmZOAbQOywZGmu9nhZNuwTlxjfIro0FOdthaDTuZRL9VL7MRPUDo/DQEyW.d4H.UIlzp",
     "2", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 9: 3072 bits, g = 5; RFC 3526, 3072-bit MODP group
    {"///////////93zgY8MZ2DCJ6Oek0t1pHAG9E28fdp7G22xwcEnER8b5A27cED0JTxvKPiyqwGnimAmfjybyKDq/X"
     "DMrjKS95v8MrTc9UViRqJ4BffZVjQml/NBRq1hVjxZXh.rg9dwMkdoGHV4iVvaaePb7iv5izmW1ykA5ZlmMOsaWs"
     "75NJccaMFwZz9CzVWsLT8zoZhPOSOlDM88LIkvxLAGTmbfPjPmmrJagyc0JnT6m8oXWXV3AGNaOkDiuxuvvtB1WE"
     "XWER9uEYx0UYZxN5NV1lJ5B9tYlBzfLO5nWvbKbywfLgvHNI9XYO.WKG5NAEMeggn2sjCnSD151wCwXL8QlV7Bfa"
     "xFk515ZRxmgAwd5NNGOCVREN3uMcuUJ7g/MkZDi9CzSUZ9JWIYLXdSxZqYOQqkvhyI/w1jcA26JOTW9pFiXgP58V"
     "AnWNUo0Ck.4NLtfXNMnt2OZ0kjb6uWZYJw1qvQinGzjR/E3z48vBWj4WgJhIol//////////",
     "5", "3072-bit MODP prime", 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 10: 4096 bits, g = 5; RFC 3526, 4096-bit MODP group
    {"F//////////oG/QeY5emZJ4ncABWDmSqIa2JWYAPynq0Wk.fZiJco9HIWXvZZG4tU.L6RFDEaCRC2iARV9V53TFu"
     "JLjRL72HUI5jNPYNdx6z4n2wQOtxMiB/rosz0QtxUuuQ/jQYP.bhfya4NnB7.P9A6PHxEHRFS80VBYXOxy5cDf8D"
     "XnLqvff5Z.e/IJFNuDbNIFSewsM76BpLY25KhkUrIa7S9QMRMSCDKvAl9W4yNHi2CeO8Nmoa5v6BZREE.EUTomO3"
     "eO3coU3ekm7ee.rnLtmRqnIoTuho/QLM1SOEPL9VEgLQkKLqYOOcFe541LoZbgAgiGjhJCN3GHGUZEeLI6htnowP"
     "EpxXGHOs.yAYkfnLrq637spbm.5fk7anwlrhepR2JFN7eoKu4ebOPtEuz8c6jBkQ/4l.WRPYWXas7O2Spx8QcHI7"
     "oiO5tiW3BlX5rTwOLriTmc8mBhPHk88ua.WTEMhCKFRM/pW/H2EIuBH8AaX204QSZmIfuVcruXncX2zkbiccSCd6"
     "6hquZmQb6WqjXKBsYM3wSegr4pesxl2smJUZlakZlmK7xxAfYXyMKTEQy1TcRAMJw2Gmw8ZEw66KLldxHzXAN3Eu"
     "jUlk1lTTY5mI1pG1f4drR1QgPEqwfYDZzt1Xl.tt92cm8zDz3N9D0OncV//////////",
     "5", "4096-bit MODP prime", 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 11: 6144 bits, g = 5; RFC 3526, 6144-bit MODP group
    {"///////////93zgY8MZ2DCJ6Oek0t1pHAG9E28fdp7G22xwcEnER8b5A27cED0JTxvKPiyqwGnimAmfjybyKDq/X"
     "DMrjKS95v8MrTc9UViRqJ4BffZVjQml/NBRq1hVjxZXh.rg9dwMkdoGHV4iVvaaePb7iv5izmW1ykA5ZlmMOsaWs"
     "75NJccaMFwZz9CzVWsLT8zoZhPOSOlDM88LIkvxLAGTmbfPjPmmrJagyc0JnT6m8oXWXV3AGNaOkDiuxuvvtB1WE"
     "XWER9uEYx0UYZxN5NV1lJ5B9tYlBzfLO5nWvbKbywfLgvHNI9XYO.WKG5NAEMeggn2sjCnSD151wCwXL8QlV7Bfa"
     "xFk515ZRxmgAwd5NNGOCVREN3uMcuUJ7g/MkZDi9CzSUZ9JWIYLXdSxZqYOQqkvhyI/w1jcA26JOTW9pFiXgP58V"
     "AnWNUo0Ck.4NLtfXNMnt2OZ0kjb6uWZYJw1qvQinGzjR/E3z48vBWj4WgI480HfoF1AdX.RNY76Q4BswMoQPmoSO"
     "QlJYF1gKQ3Is5GlQ9OFfoYhKJEZRkyBR1DwE.IwE/1GVligcA7nPHqvhm5sPifPFe933eYCxeOPHM.Vj7s4fSCxY"
     "rw.u6zrs8N187D06aIVLi5gfaxJgc8sFtS66/xVSaAR0ZqtqDSaq0eIIDiFwjD9yS2R1rDooO2P6tibr7dOzkZUz"
     ".F.K1gsUKmxbspWlGJ01hh1gK.sG9zWn5vSdi8PQYHZQFjlhpviKxKJERBhErBiRstyKH.RC9Kip855HAzUlGc.u"
     "z04tZDA/MOFA0SPBakpmCkeLqN8T0/I2ryvkTFxsrLvmBqQO38Arg40na0iSdbddoN..n.Zp8wbwVZRCYBuF7KMt"
     "/rXQnKlK1x8hGLIgp8zjVhz8uTWKp5xI3u0tuAUN5Uxoc.Ce1g7LYxV5sdRrKAezYX./yEiPpB6Z4zLSsbR9x2xo"
     "bZ8uV.ZNRZm4Q0G.ZsO/I63k4hyjMmjqTDRcbFaURSn09F//////////",
     "5", "6144-bit MODP prime", 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
    // 12: 8192 bits, g = 19; RFC 3526, 8192-bit MODP group
    {"3//////////yaFsg8XQC8qnCPYYu3S7D4f0au8YcVCT08BlgOx4viYKKe8UOuq1DtlbHcppJf36p0h2ctoNnGtJ."
     "4rRMrHmaNaXRLsObv.nlHCGkccD.rh2/zSjlG6j.tkE6lxMecVfQwV915yIn/cIIXcKUpaMpt207oueME/1PZQI3"
     "OSLTEQQHO/gFqapr.3PLqZtAEjbXnYyrOWXLAxdjKf1t2Mbcrd33LEIhoO1F5qR0ZA625yCf1UHYuspZlZddSi60"
     "w60vidWwBi1wAFjSLTy6zCKidUAylsbLWN63cLINpgbMhb5T8c69Zw1H0LSevQYgh4BQqp5mq4K7epg5KXgzySkc"
     "Ji.uK4MDll2ehgSLTT1WnzivSFXQRXvCUhzQwCsmaprnwCbE1A9M6TpkFI9XhIxclnB/e6sOe8PDXs0dC.o6faKX"
     "yh61Tx80oxuHTNUc5TR7S9YC2wsKRY2E9Fe7Jbgp53srlyuFqGZak2qI2f8GW16d8y4gU7vjU8SPeGlRfR9fd39n"
     "XgzE8y6fHeDBOL2zebW.dAAjHCwDkxmji4texvBexy51..ogOeV5b7Jcl0NPcoba.WaCEY8pkXXb5Rv.qVOIbmpk"
     "BNhxWRtNOXS4WSq0QH9zMmMgcJjEgOZO/TmOR/jzoGfi2FJVGroJG2X98sm/gqqdnm9i7KtB9W9aRUoNKUTZswDx"
     "tu/vG6hPvJ3kNRE2z1C06ki6fJxP0ds34NboUmXbg96De.s.lFcnJjHCvikixKknlRVnH7vimbIpCWKL4hrwz2Rx"
     "Zq0JUCqhzPWye1nakIxF0owXNHSXq3z8BNpcvq/lRLNd0lHfWCWhMeG36G2noUMUV9Vxx7wFCZgNf.Dio8lWyTHR"
     "V/M5h5IzG7iYj1LAhCZsr.lqZXs1JCNj8FW3VWfvSLxlARuoW6eTMBjyNQTlLGgZsA7x/mwndCiQCJrLpQLidiBl"
     "AMCZX/wDTkF0He13wFPZz8OEuIlorR2tHqrkQK.HvjlX5PTAEIRnB.vUGuTtosgJBVZDY.nD1pkJ6wEyWojesTqm"
     "1q7wU/Yln7xILszfDhf2HcEgjZd5hazMWq8xHqA/79U2EF5ilZdMKju/sullo4YjaY8Yu4f0Dy1nFhLwWQ8/37D7"
     "FyP6pgC6jBoyY6BuE5tVgTIt.Ym8VeUMWp0.rRtJe6Appriw9ufcqg4/W/HFWjtp4Eu7IhQZP5b.YPe2LTmMJp7C"
     "K8HeKT.Qj86LtjVg6nrH2zVkTDS/hpQyCUpw9eDP16zEk7dv902KEBI1niruYQ02xLxZWhoHaDflm2RaULMEH7Ld"
     "VfgfumKE9sLfJVo1zMw82vRd5WoO3TcEtJt///////////",
     "J", "8192-bit MODP prime", 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
};

// The odd primes from 3 to 251, ascending.
constexpr uint32_t kSmallPrimes[] = {
    3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,  59,  61,  67,
    71,  73,  79,  83,  89,  97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151, 157,
    163, 167, 173, 179, 181, 191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251};
static_assert(sizeof kSmallPrimes / sizeof kSmallPrimes[0] == 53, "53 small primes");

// From any residue modulo 30 to the next of 11, 23 and 29: the only residues at which x and
// 2x + 1 can both be primes above 5.
constexpr uint32_t kSophieGermainStep[30] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 12, 11, 10, 9,
                                             8,  7,  6, 5, 4, 3, 2, 1, 6, 5, 4, 3, 2,  1, 12};

// Size of the buffer the index field is read into: at most 15 digits.
constexpr int kGroupIndexFieldSize = 16;

GroupFileReader *systemGroupReader = nullptr;
const char *systemGroupPath = kSystemGroupFile;
// A copy of the path a test named, or null.
char *systemGroupPathCopy = nullptr;

// Frees the numbers of a computation; null entries are skipped.
void freeNumbers(std::initializer_list<CryptoPP::Integer *> numbers) {
    for (CryptoPP::Integer *number : numbers) {
        if (number != nullptr) {
            bigClearFree(number);
        }
    }
}

// 1 when 2^x mod x is 2 (a base-2 Fermat test), else 0.
int passesFermatBase2(const CryptoPP::Integer *x) {
    CryptoPP::Integer *two = bigFromWord(2);
    CryptoPP::Integer *t = bigFromWord(0);
    int result = 0;
    if (two != nullptr && t != nullptr && bigModExp(t, two, x, x) == 0) {
        result = bigCompareWord(t, 2) == 0 ? 1 : 0;
    }
    freeNumbers({two, t});
    return result;
}

// Reads fields 2 and 3 of a line and decodes them into the reader's strings, storing the
// lengths in the entry as they are parsed. 0 when both decode to at least one byte, else -1.
int readGroupValues(GroupFileReader *reader, CountedString *field) {
    if (readFieldInto(reader->stream, field) <= 0) {
        return -1;
    }
    reader->entry.modulusLength = countedStringFromRadix64(reader->modulus, field->data);
    if (reader->entry.modulusLength <= 0) {
        return -1;
    }
    if (readFieldInto(reader->stream, field) <= 0) {
        return -1;
    }
    reader->entry.generatorLength = countedStringFromRadix64(reader->generator, field->data);
    if (reader->entry.generatorLength <= 0) {
        return -1;
    }
    return 0;
}

void pointEntryAtStrings(GroupFileReader *reader) {
    reader->entry.modulusBytes = reinterpret_cast<unsigned char *>(reader->modulus->data);
    reader->entry.generatorBytes = reinterpret_cast<unsigned char *>(reader->generator->data);
}

// Stores N and g in minimal bytes in the reader's strings and points its entry (index 1) at
// them. Null when memory runs out.
GroupFileEntry *storeNewGroup(GroupFileReader *reader, const CryptoPP::Integer *modulus,
                              const CryptoPP::Integer *generator) {
    if (bigToCountedString(modulus, reader->modulus) != 0 ||
        bigToCountedString(generator, reader->generator) != 0) {
        return nullptr;
    }
    reader->entry.index = 1;
    reader->entry.modulusLength = reader->modulus->length;
    reader->entry.generatorLength = reader->generator->length;
    pointEntryAtStrings(reader);
    return &reader->entry;
}

// Sets g to the smallest integer from 2 up with g^e mod N other than 1. 0, or -1.
int smallestGenerator(CryptoPP::Integer *g, const CryptoPP::Integer *e,
                      const CryptoPP::Integer *modulus) {
    CryptoPP::Integer *t = bigFromWord(0);
    CryptoPP::Integer *candidate = bigFromWord(2);
    int result = -1;
    if (t != nullptr && candidate != nullptr) {
        while (bigModExp(t, candidate, e, modulus) == 0) {
            if (bigCompareWord(t, 1) != 0) {
                result = bigAddWord(g, candidate, 0);  // g = candidate
                break;
            }
            if (bigAddWord(candidate, candidate, 1) != 0) {
                break;
            }
        }
    }
    freeNumbers({t, candidate});
    return result;
}

// Ends the process when a prime search finds nothing in its range.
[[noreturn]] void generationFailed() {
    std::fputs("Prime generation failed!\n", stderr);
    std::exit(1);
}

// Sets r to 2^n. 0, or -1.
int powerOfTwo(CryptoPP::Integer *r, uint32_t n) {
    CryptoPP::Integer *one = bigFromWord(1);
    int result = one != nullptr ? bigShiftLeft(r, one, n) : -1;
    freeNumbers({one});
    return result;
}

}  // namespace

// Predefined groups.

int predefinedGroupCount() {
    return kPredefinedGroupCount;
}

PredefinedGroup *predefinedGroup(int index) {
    if (index < 0 || index >= kPredefinedGroupCount) {
        return nullptr;
    }
    PredefinedGroup *group = &predefinedGroups[index];
    if (group->decoded) {
        return group;
    }
    CountedString *modulus = newCountedString();
    CountedString *generator = newCountedString();
    if (modulus == nullptr || generator == nullptr ||
        countedStringFromRadix64(modulus, group->modulusText) <= 0 ||
        countedStringFromRadix64(generator, group->generatorText) <= 0) {
        releaseCountedString(modulus);
        releaseCountedString(generator);
        return nullptr;
    }
    group->modulusString = modulus;
    group->generatorString = generator;
    group->modulusLength = modulus->length;
    group->modulusBytes = reinterpret_cast<unsigned char *>(modulus->data);
    group->generatorLength = generator->length;
    group->generatorBytes = reinterpret_cast<unsigned char *>(generator->data);
    group->decoded = 1;
    return group;
}

// Group configuration files.

GroupFileReader *openGroupFileStream(FILE *stream) {
    if (stream == nullptr) {
        // The system file, opened here and closed with the reader.
        return openGroupFile(nullptr);
    }
    auto *reader = static_cast<GroupFileReader *>(std::malloc(sizeof(GroupFileReader)));
    CountedString *modulus = newCountedString();
    CountedString *generator = newCountedString();
    if (reader == nullptr || modulus == nullptr || generator == nullptr) {
        std::free(reader);
        releaseCountedString(modulus);
        releaseCountedString(generator);
        return nullptr;
    }
    reader->stream = stream;
    reader->closeOnRelease = 0;
    reader->modulus = modulus;
    reader->generator = generator;
    clearGroupFileEntry(reader);
    return reader;
}

GroupFileReader *openGroupFile(const char *path) {
    FILE *stream = std::fopen(path != nullptr ? path : systemGroupPath, "r");
    if (stream == nullptr) {
        return nullptr;
    }
    GroupFileReader *reader = openGroupFileStream(stream);
    if (reader == nullptr) {
        std::fclose(stream);
        return nullptr;
    }
    reader->closeOnRelease = 1;
    return reader;
}

void closeGroupFile(GroupFileReader *reader) {
    if (reader == nullptr) {
        return;
    }
    if (reader->closeOnRelease && reader->stream != nullptr) {
        std::fclose(reader->stream);
    }
    clearReleaseCountedString(reader->modulus);
    clearReleaseCountedString(reader->generator);
    std::free(reader);
}

void rewindGroupFile(GroupFileReader *reader) {
    std::rewind(reader->stream);
}

GroupFileEntry *nextGroupFileEntry(GroupFileReader *reader) {
    CountedString *field = newCountedString();
    if (field == nullptr) {
        return nullptr;
    }
    for (;;) {
        char indexText[kGroupIndexFieldSize];
        if (readField(reader->stream, indexText, sizeof indexText) > 0) {
            reader->entry.index = std::atoi(indexText);
            if (reader->entry.index > 0 && readGroupValues(reader, field) == 0) {
                pointEntryAtStrings(reader);
                skipLine(reader->stream);
                clearReleaseCountedString(field);
                return &reader->entry;
            }
        }
        if (skipLine(reader->stream) < 0) {
            clearReleaseCountedString(field);
            return nullptr;
        }
    }
}

GroupFileEntry *findGroupFileEntry(GroupFileReader *reader, int index) {
    CountedString *field = newCountedString();
    if (field == nullptr) {
        return nullptr;
    }
    rewindGroupFile(reader);
    for (;;) {
        char indexText[kGroupIndexFieldSize];
        if (readField(reader->stream, indexText, sizeof indexText) == 0) {
            break;  // an empty line or the end of the file ends the search
        }
        if (std::atoi(indexText) == index && readGroupValues(reader, field) == 0) {
            reader->entry.index = index;
            pointEntryAtStrings(reader);
            skipLine(reader->stream);
            clearReleaseCountedString(field);
            return &reader->entry;
        }
        if (skipLine(reader->stream) < 0) {
            break;
        }
    }
    clearReleaseCountedString(field);
    return nullptr;
}

GroupFileEntry *lastGroupFileEntry(GroupFileReader *reader) {
    // A malformed line after the last good one can overwrite parts of the entry, so count the
    // good lines, then read again up to the last of them.
    rewindGroupFile(reader);
    int count = 0;
    while (nextGroupFileEntry(reader) != nullptr) {
        ++count;
    }
    if (count == 0) {
        return nullptr;
    }
    rewindGroupFile(reader);
    GroupFileEntry *last = nullptr;
    for (int i = 0; i < count; ++i) {
        last = nextGroupFileEntry(reader);
    }
    return last;
}

GroupFileEntry *clearGroupFileEntry(GroupFileReader *reader) {
    reader->entry.index = 0;
    reader->entry.modulusLength = 0;
    reader->entry.generatorLength = 0;
    pointEntryAtStrings(reader);
    return &reader->entry;
}

int writeGroupFileEntry(const GroupFileEntry *entry, FILE *stream) {
    CountedString *text = newCountedString();
    if (text == nullptr) {
        return -1;
    }
    int result = -1;
    const char *modulus =
        radix64IntoCountedString(text, entry->modulusBytes, entry->modulusLength);
    if (modulus != nullptr && std::fprintf(stream, "%d:%s:", entry->index, modulus) >= 0) {
        const char *generator =
            radix64IntoCountedString(text, entry->generatorBytes, entry->generatorLength);
        if (generator != nullptr && std::fprintf(stream, "%s\n", generator) >= 0) {
            result = 0;
        }
    }
    clearReleaseCountedString(text);
    return result;
}

int compareGroupFileEntries(const GroupFileEntry *a, const GroupFileEntry *b) {
    if (a->modulusLength != b->modulusLength) {
        return a->modulusLength - b->modulusLength;
    }
    if (a->generatorLength != b->generatorLength) {
        return a->generatorLength - b->generatorLength;
    }
    int difference = std::memcmp(a->modulusBytes, b->modulusBytes,
                                 static_cast<size_t>(a->modulusLength));
    if (difference != 0) {
        return difference;
    }
    return std::memcmp(a->generatorBytes, b->generatorBytes,
                       static_cast<size_t>(a->generatorLength));
}

// The system reader.

int openSystemGroupFile() {
    if (systemGroupReader == nullptr) {
        systemGroupReader = openGroupFile(systemGroupPath);
    }
    return systemGroupReader != nullptr ? 0 : -1;
}

void closeSystemGroupFile() {
    closeGroupFile(systemGroupReader);
    systemGroupReader = nullptr;
}

void rewindSystemGroupFile() {
    if (openSystemGroupFile() == 0) {
        rewindGroupFile(systemGroupReader);
    }
}

GroupFileEntry *nextSystemGroupEntry() {
    return openSystemGroupFile() == 0 ? nextGroupFileEntry(systemGroupReader) : nullptr;
}

GroupFileEntry *findSystemGroupEntry(int index) {
    return openSystemGroupFile() == 0 ? findGroupFileEntry(systemGroupReader, index) : nullptr;
}

void setSystemGroupFilePath(const char *path) {
    closeSystemGroupFile();
    char *copy = path != nullptr ? strdup(path) : nullptr;
    std::free(systemGroupPathCopy);
    systemGroupPathCopy = copy;
    systemGroupPath = copy != nullptr ? copy : kSystemGroupFile;
}

const char *systemGroupFilePath() {
    return systemGroupPath;
}

// Primes and new groups.

int smallPrimeFactor(const CryptoPP::Integer *x) {
    for (uint32_t prime : kSmallPrimes) {
        if (bigModWord(x, prime) == 0) {
            return static_cast<int>(prime);
        }
    }
    return 1;
}

int isProbablePrime(const CryptoPP::Integer *x) {
    // Every number divisible by a small prime counts as composite, those primes included.
    if (smallPrimeFactor(x) > 1) {
        return 0;
    }
    if (!passesFermatBase2(x)) {
        return 0;
    }
    return bigIsProbablePrime(x);
}

int findSophieGermainPrime(CryptoPP::Integer *result, const CryptoPP::Integer *lower,
                           const CryptoPP::Integer *upper) {
    CryptoPP::Integer *d = bigFromWord(0);
    CryptoPP::Integer *x = bigFromWord(0);
    CryptoPP::Integer *y = bigFromWord(0);
    if (d == nullptr || x == nullptr || y == nullptr || bigSub(d, upper, lower) != 0) {
        freeNumbers({d, x, y});
        return -1;
    }
    if (bigCompareWord(d, 0) <= 0) {
        generationFailed();  // an empty range holds no prime
    }
    int randomLength = (bigBitLength(d) + 7) / 8;
    auto *bytes = static_cast<unsigned char *>(std::calloc(randomLength + 1, 1));
    if (bytes == nullptr) {
        freeNumbers({d, x, y});
        return -1;
    }
    randomBytes(bytes, randomLength);
    CryptoPP::Integer *r = bigFromBytes(bytes, randomLength);
    explicit_bzero(bytes, static_cast<size_t>(randomLength));
    std::free(bytes);
    if (r == nullptr || bigMod(r, r, d) != 0 || bigAdd(x, lower, r) != 0) {
        freeNumbers({d, x, y, r});
        return -1;
    }
    freeNumbers({r});
    if (bigModWord(x, 2) == 0) {
        bigAddWord(x, x, 1);
    }
    uint32_t w = bigModWord(x, 30);
    while (bigCompare(x, upper) < 0) {
        bigAdd(y, x, x);
        bigAddWord(y, y, 1);
        if (smallPrimeFactor(x) == 1 && smallPrimeFactor(y) == 1 && passesFermatBase2(x) &&
            passesFermatBase2(y) && bigIsProbablePrime(x) == 1 && bigIsProbablePrime(y) == 1) {
            bigAddWord(result, x, 0);  // result = x
            freeNumbers({d, x, y});
            return 0;
        }
        bigAddWord(x, x, kSophieGermainStep[w]);
        w = (w + kSophieGermainStep[w]) % 30;
    }
    generationFailed();
}

GroupFileEntry *generateSafePrimeGroup(GroupFileReader *reader, int bits) {
    if (bits < 2) {
        return nullptr;
    }
    CryptoPP::Integer *lower = bigFromWord(0);
    CryptoPP::Integer *upper = bigFromWord(0);
    CryptoPP::Integer *q = bigFromWord(0);
    CryptoPP::Integer *modulus = bigFromWord(0);
    CryptoPP::Integer *generator = bigFromWord(0);
    GroupFileEntry *entry = nullptr;
    if (lower != nullptr && upper != nullptr && q != nullptr && modulus != nullptr &&
        generator != nullptr && powerOfTwo(lower, static_cast<uint32_t>(bits - 2)) == 0 &&
        powerOfTwo(upper, static_cast<uint32_t>(bits - 1)) == 0 &&
        findSophieGermainPrime(q, lower, upper) == 0 && bigAdd(modulus, q, q) == 0 &&
        bigAddWord(modulus, modulus, 1) == 0 && smallestGenerator(generator, q, modulus) == 0) {
        entry = storeNewGroup(reader, modulus, generator);
    }
    freeNumbers({lower, upper, q, modulus, generator});
    return entry;
}

GroupFileEntry *generateTwoPrimeGroup(GroupFileReader *reader, int bits) {
    if (bits < 6) {
        return nullptr;
    }
    const int half = bits / 2;
    const int otherHalf = bits - half;
    CryptoPP::Integer *lower = bigFromWord(0);
    CryptoPP::Integer *upper = bigFromWord(0);
    CryptoPP::Integer *q1 = bigFromWord(0);
    CryptoPP::Integer *q2 = bigFromWord(0);
    CryptoPP::Integer *p = bigFromWord(0);
    CryptoPP::Integer *modulus = bigFromWord(0);
    CryptoPP::Integer *exponent = bigFromWord(0);
    CryptoPP::Integer *generator = bigFromWord(0);
    GroupFileEntry *entry = nullptr;
    // Each factor 2q + 1 lies in [3 * 2^(h-2), 2^h): its top two bits are set, so the product
    // of the two has exactly h + h2 bits.
    auto searchHalf = [&](CryptoPP::Integer *q, int h) {
        return powerOfTwo(lower, static_cast<uint32_t>(h - 3)) == 0 &&
               bigMulWord(lower, lower, 3) == 0 &&
               powerOfTwo(upper, static_cast<uint32_t>(h - 1)) == 0 &&
               findSophieGermainPrime(q, lower, upper) == 0;
    };
    if (lower != nullptr && upper != nullptr && q1 != nullptr && q2 != nullptr && p != nullptr &&
        modulus != nullptr && exponent != nullptr && generator != nullptr &&
        searchHalf(q1, half) && searchHalf(q2, otherHalf) && bigAdd(modulus, q1, q1) == 0 &&
        bigAddWord(modulus, modulus, 1) == 0 && bigAdd(p, q2, q2) == 0 &&
        bigAddWord(p, p, 1) == 0 && bigMul(modulus, modulus, p) == 0 &&
        bigMul(exponent, q1, q2) == 0 && smallestGenerator(generator, exponent, modulus) == 0) {
        entry = storeNewGroup(reader, modulus, generator);
    }
    freeNumbers({lower, upper, q1, q2, p, modulus, exponent, generator});
    return entry;
}

// Parameter checks.

int checkKnownGroup(const unsigned char *modulus, int modulusLength,
                    const unsigned char *generator, int generatorLength) {
    for (int i = 0; i < kPredefinedGroupCount; ++i) {
        const PredefinedGroup *group = predefinedGroup(i);
        if (group != nullptr && group->modulusLength == modulusLength &&
            group->generatorLength == generatorLength &&
            std::memcmp(group->modulusBytes, modulus, static_cast<size_t>(modulusLength)) == 0 &&
            std::memcmp(group->generatorBytes, generator,
                        static_cast<size_t>(generatorLength)) == 0) {
            return 0;
        }
    }
    return -1;
}

int builtinParamVerify(SrpSession *, const unsigned char *modulus, int modulusLength,
                       const unsigned char *generator, int generatorLength) {
    return checkKnownGroup(modulus, modulusLength, generator, generatorLength);
}

int defaultParamVerify(SrpSession *session, const unsigned char *modulus, int modulusLength,
                       const unsigned char *generator, int generatorLength) {
    if (checkKnownGroup(modulus, modulusLength, generator, generatorLength) == 0) {
        return 0;
    }
    const CryptoPP::Integer *n = session->modulus;
    const CryptoPP::Integer *g = session->generator;
    if (n == nullptr || g == nullptr || isProbablePrime(n) != 1) {
        return -1;
    }
    CryptoPP::Integer *q = bigFromWord(0);
    CryptoPP::Integer *t = bigFromWord(0);
    int result = -1;
    if (q != nullptr && t != nullptr && bigSubWord(q, n, 1) == 0 && bigDivWord(q, q, 2) == 0 &&
        isProbablePrime(q) == 1 && bigCompare(g, n) < 0 && bigModExp(t, g, q, n) == 0 &&
        bigAddWord(t, t, 1) == 0 && bigCompare(t, n) == 0 && bigAddWord(t, g, 1) == 0 &&
        bigCompare(t, n) != 0) {
        // g^q = N - 1 and g != N - 1: g has order 2q = N - 1 and generates the whole group.
        result = 0;
    }
    freeNumbers({q, t});
    return result;
}

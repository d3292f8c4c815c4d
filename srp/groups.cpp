// SRP groups: the predefined table.
#include "srp/groups.h"

#include <atomic>
#include <mutex>

#include "srp/radix64.h"

namespace {

// Each modulus is the radix-64 text of N with as many digits as its bit size needs; each
// generator is one digit. The decoded fields are filled in place on a row's first use.
PredefinedGroup predefinedGroups[kPredefinedGroupCount] = {
    // 0: 512 bits, g = 2; safe prime made once with generateSafePrimeGroup
    {"2ij8P7cyxgZvQdsLNp9J45WVkMKYzNUeJyw9nXmfYx..vSR/eCpkTYDuH1qvAB2rfP6QXKzVR2kYBoHJpU0KQx", "2",
     nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr},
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

// A row is decoded under the lock on its first use and then marked ready, so that threads
// meeting it at once neither decode it twice nor read half-filled fields; once ready, a row is
// read without the lock.
std::mutex decodeMutex;
// Entry i belongs to row i of predefinedGroups. Static storage starts each flag at false, and
// predefinedGroup only ever turns one to true, so a ready row never goes back. The flag is kept
// apart from the row's own decoded field because that is a plain int: reading it without the lock
// while another thread writes it would be a data race.
std::atomic<bool> rowReady[kPredefinedGroupCount];

}  // namespace

// Predefined groups.

int predefinedGroupCount() {
  // The count is the table's size, not the number of rows decoded so far. A loop from 0 up to it
  // stays within valid indexes, but must still expect null from predefinedGroup when a row's
  // decoding fails.
  return kPredefinedGroupCount;
}

// Double-checked locking: a lock-free look at the row's flag, then a second look under the mutex,
// then the decoding. The result points at the table row itself, not at a copy, so callers share it
// and must neither change nor free it. checkKnownGroup walks the rows through here, so a match at
// row 4 decodes rows 0 to 4 at most, while a group that matches nothing gets all 13 decoded.
PredefinedGroup* predefinedGroup(int index) {
  // This must come before both arrays are indexed. With 13 rows, -1 and 13 are turned away and 12
  // is the last index let through.
  if (index < 0 || index >= kPredefinedGroupCount) {
    return nullptr;
  }
  PredefinedGroup* group = &predefinedGroups[index];
  // The acquire load pairs with the release store at the end of this function. A thread that reads
  // true here also sees the lengths, pointers and strings written before that store, which is why
  // it may use the row without taking the mutex.
  if (rowReady[index].load(std::memory_order_acquire)) {
    return group;
  }
  // One mutex serves the whole table, so first uses of different rows also wait for each other.
  // The guard unlocks on every return below, the failed one included.
  std::lock_guard<std::mutex> lock(decodeMutex);
  // Two threads can both find the flag false. The second then waits for the mutex and finds
  // decoded set to 1 here. Without this test it would decode again and overwrite the string
  // pointers, losing the first pair while another thread may already be reading its bytes.
  if (group->decoded) {
    return group;
  }
  // Decoding goes into locals first, so the row keeps its initial nulls and zeros unless both
  // numbers succeed.
  CountedString* modulus = newCountedString();
  CountedString* generator = newCountedString();
  // The order matters: the null tests short-circuit, so the decoder is never handed a string that
  // failed to allocate. A decoding result of 0 is refused just like a negative one.
  if (modulus == nullptr || generator == nullptr ||
      countedStringFromRadix64(modulus, group->modulusText) <= 0 ||
      countedStringFromRadix64(generator, group->generatorText) <= 0) {
    releaseCountedString(modulus);
    releaseCountedString(generator);
    // Neither decoded nor the flag has been set, so a failure is not remembered and the next call
    // for this row tries again. checkKnownGroup takes the null as no match and goes on to the next
    // row.
    return nullptr;
  }
  // From here the row owns both strings, so the locals must not be released on this path.
  group->modulusString = modulus;
  group->generatorString = generator;
  group->modulusLength = modulus->length;
  // This points into modulusString's own buffer. Releasing or refilling that string would leave
  // the pointer stale or the length wrong. The bytes are binary and may contain zeros, so readers
  // must go by modulusLength and not look for a terminator.
  group->modulusBytes = reinterpret_cast<unsigned char*>(modulus->data);
  group->generatorLength = generator->length;
  group->generatorBytes = reinterpret_cast<unsigned char*>(generator->data);
  // This is for threads already waiting on the mutex, which test decoded and not the flag.
  group->decoded = 1;
  // This has to stay the last write. If the flag were set earlier, a thread on the lock-free path
  // could pick up a row whose modulusBytes is still null or whose length is still 0.
  rowReady[index].store(true, std::memory_order_release);
  return group;
}

// NumericCast: the raise site shared by every instantiation of the checked conversion.
#include "qv/kep/NumericCast.h"

#include "qv/kep/Exception.h"

namespace qv::kep {

namespace {
constexpr char kSourceUnit[] = "qv/kep/NumericCast";
constexpr int32_t kLineOutOfRange = 112;
}  // namespace

void RaiseNumericCastOutOfRange() {
  exception::Raise(exception::OutOfRange(), kSourceUnit, kLineOutOfRange);
}

}  // namespace qv::kep

// qv/kep/Vector: a growable array whose storage comes from the allocation wrappers.
#include "qv/kep/Vector.h"

#include "qv/kep/Exception.h"

namespace qv::kep::detail {

namespace {
constexpr char kSourceUnit[] = "qv/kep/Vector";
constexpr int32_t kLineIndexOutOfRange = 782;
}  // namespace

void RaiseVectorIndexOutOfRange() {
  exception::Raise(exception::OutOfRange(), kSourceUnit, kLineIndexOutOfRange);
}

}  // namespace qv::kep::detail

// Fixed-size arrays addressed as the program's formulas write them: every
// index has its own lower bound (1 for most, 0 for a power or for the
// amplitude slot of a harmonic index), and the first index runs fastest, so
// AMAT(j, i) over j walks one equation through memory.
#pragma once

#include <cassert>
#include <cstddef>

struct Dim {
  int lo;
  int hi;
};

template <class T, Dim... D>
class FArray {
  static constexpr int rank = sizeof...(D);
  static constexpr int lo_[rank] = {D.lo...};
  static constexpr int ext_[rank] = {(D.hi - D.lo + 1)...};

  template <class... I>
  static constexpr std::size_t offset(I... idx) {
    static_assert(sizeof...(I) == rank, "wrong number of indices");
    const int ix[rank] = {static_cast<int>(idx)...};
    std::size_t off = 0, stride = 1;
    for (int d = 0; d < rank; ++d) {
      assert(ix[d] >= lo_[d] && ix[d] < lo_[d] + ext_[d]);
      off += static_cast<std::size_t>(ix[d] - lo_[d]) * stride;
      stride *= static_cast<std::size_t>(ext_[d]);
    }
    return off;
  }

 public:
  static constexpr std::size_t count = (static_cast<std::size_t>(D.hi - D.lo + 1) * ...);

  template <class... I>
  T& operator()(I... idx) {
    return data_[offset(idx...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return data_[offset(idx...)];
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  void fill(const T& v) {
    for (std::size_t i = 0; i < count; ++i) data_[i] = v;
  }

 private:
  T data_[count];
};

#include "x87.h"

#include <cmath>
#include <cstddef>

namespace {

// Pairs of doubles: the reduced argument and the series in them hold the
// sine and cosine to about 2^-100, far below the 2^-64 they are rounded to.
pairt Add(pairt a, pairt b) {
    const pairt s = TwoSum(a.hi, b.hi);
    return FastTwoSum(s.hi, s.lo + (a.lo + b.lo));
}

// (-1)^j / (2j + 1)! and (-1)^j / (2j)! for j from 1, as pairs: the
// remainders past the last stay below 2^-96 for |r| ≤ π/4. The terms from
// the seventh on stay below 2^-40 of the sum and are summed in double
// alone.
const pairt sines[] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},   {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},  {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},   {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},  {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112}, {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},  {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
};
const pairt cosines[] = {
    {-0x1p-1, 0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd1654p-143},
};

// By Horner's rule in z: the small terms in double, the rest in pairs.
template <std::size_t n>
pairt Series(const pairt (&c)[n], pairt z) {
    const std::size_t paired = 6;
    double tail = c[n - 1].hi;
    for (std::size_t i = n - 1; i-- > paired;) tail = tail * z.hi + c[i].hi;
    pairt v = Add(Multiply(pairt{tail, 0}, z), c[paired - 1]);
    for (std::size_t i = paired - 1; i-- > 0;) v = Add(Multiply(v, z), c[i]);
    return v;
}

// π/2 to 66 bits, the FPU's, in two halves of 33 bits: k × either is exact
// for |k| < 2^20.
const double head = 0x1.921fb544p+0, tail = 0x1.0b4611a6p-34;

}  // namespace

void SinCosExtended(const x87t& a, x87t* sn, x87t* cs) {
    const pairt x = x87::ToPair(a);
    const double k = std::rint(x.hi * 0x1.45f306dc9c883p-1);  // a × 2/π
    pairt r = x;
    if (k != 0) {
        // x.hi and k × head lie within a factor of two: their difference is exact.
        const pairt s = TwoSum(x.hi - k * head, x.lo);
        const pairt t = TwoSum(s.hi, -(k * tail));
        r = TwoSum(t.hi, t.lo + s.lo);
    }
    const pairt z = Multiply(r, r);
    const pairt s = Add(r, Multiply(Multiply(r, z), Series(sines, z)));
    const pairt c = Add(pairt{1, 0}, Multiply(z, Series(cosines, z)));
    // k's last bits: 1 swaps sine and cosine, 2 negates the sine, and 1 or
    // 2 (not both) the cosine.
    const int q = static_cast<int>(static_cast<long long>(k) & 3);
    const pairt s1 = (q & 1) != 0 ? c : s, c1 = (q & 1) != 0 ? s : c;
    *sn = x87::FromPair(s1);
    *cs = x87::FromPair(c1);
    if ((q & 2) != 0) *sn = -*sn;
    if (q == 1 || q == 2) *cs = -*cs;
}

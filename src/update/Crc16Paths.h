#pragma once

#include <cstddef>
#include <cstdint>

/** The ways of computing the CRC-16 of Crc16.h, each callable on its own for the
    tests and the benchmark. The program calls crc16 and crc16Update, which use
    the fastest path this CPU has (chosen once, at the first call); nothing else
    in the program needs this header.

    bytewise  one table lookup per byte (the former implementation)
    slicing   slicing-by-16: sixteen tables, one lookup per byte but sixteen
              independent lookups per step instead of a chain of sixteen
    clmul     folding with carry-less multiplication (PCLMULQDQ, with SSSE3's
              PSHUFB); built only for x86-64, compiled for those instructions in
              that function alone, and used only where the CPU has them
*/
namespace crc16_paths
{
enum class Path
{
    bytewise,
    slicing,
    clmul
};

inline constexpr Path allPaths[] = {Path::bytewise, Path::slicing, Path::clmul};

/** "bytewise", "slicing-by-16" or "clmul". */
const char* pathName (Path path) noexcept;

/** Whether the path is built into this binary and this CPU can run it. */
bool pathAvailable (Path path) noexcept;

/** The path crc16 and crc16Update use on this CPU. */
Path chosenPath() noexcept;

/** crc16Update through the given path; a path that is not available falls back to slicing. */
std::uint16_t update (Path path, std::uint16_t crc, const void* data, std::size_t length) noexcept;

/** The constants of the folding path, as polynomials over GF(2) with bit i the
    coefficient of x^i, and P(x) = x^16 + x^12 + x^5 + 1 (0x11021).

    The data is read in 128-bit blocks, each byte-swapped so that the first bit
    of the message is bit 127; the message so far is then a polynomial M(x), and
    the checksum is M(x)·x^16 mod P(x). A 128-bit accumulator A = A_hi·x^64 + A_lo
    stays congruent to M(x) mod P(x):

    - Folding forward by D bits (past D bits of newer data):
        A·x^D = A_hi·x^(D+64) + A_lo·x^D ≡ A_hi·(x^(D+64) mod P) + A_lo·(x^D mod P)
      two 64 × 16-bit carry-less products of under 80 bits, XORed with the block
      D bits later. Eight accumulators run side by side over 128-byte strides
      (D = 1024, so x^1088 mod P and x^1024 mod P); they are then folded into one
      16 bytes at a time (D = 128: x^192 mod P and x^128 mod P), and so are the
      remaining whole blocks.

    - From 128 to 64 bits, with the final x^16 of the checksum:
        A·x^16 = A_hi·x^80 + A_lo·x^16 ≡ A_hi·(x^80 mod P) + A_lo·x^16 = X, under 80 bits;
        X = X_hi·x^64 + X_lo ≡ X_hi·(x^64 mod P) + X_lo = V, under 64 bits.

    - Barrett reduction of V to V mod P, with mu = floor(x^64 / P(x)), a
      polynomial of degree 48:
        Q = floor(floor(V / x^16) · mu / x^48)   (this is exactly floor(V / P))
        V mod P = (V + Q·P) mod x^16
      Exact because x^64 = mu·P + r with deg r < 16: floor(V / x^16)·mu·P then
      differs from floor(V / x^16)·x^64 only below x^64, and the division by x^48
      leaves an error below x^16.

    A test computes every one of these from the polynomial with a bitwise
    carry-less multiplication and compares them with the literals below. */
struct FoldingConstants
{
    std::uint64_t polynomial;  // P(x), with its x^16 term
    std::uint64_t xPow1024;    // x^1024 mod P: eight accumulators, low halves
    std::uint64_t xPow1088;    // x^1088 mod P: eight accumulators, high halves
    std::uint64_t xPow128;     // x^128 mod P: one block, low half
    std::uint64_t xPow192;     // x^192 mod P: one block, high half
    std::uint64_t xPow64;      // x^64 mod P: 80 bits to 64
    std::uint64_t xPow80;      // x^80 mod P: 128 bits to 80, with the checksum's x^16
    std::uint64_t barrettMu;   // floor(x^64 / P)
};

inline constexpr FoldingConstants foldingConstants{
    0x11021u,          // polynomial
    0x36c4u,           // x^1024 mod P
    0x71c4u,           // x^1088 mod P
    0xaefcu,           // x^128 mod P
    0x650bu,           // x^192 mod P
    0xb861u,           // x^64 mod P
    0xeb23u,           // x^80 mod P
    0x111303471a041u,  // floor(x^64 / P)
};
} // namespace crc16_paths

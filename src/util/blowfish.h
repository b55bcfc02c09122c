// Blowfish block cipher (64-bit blocks, 16 rounds), as used to decrypt and
// encrypt the values of the configuration file.
//
// The state holds the 18 subkeys and the four substitution tables built from
// a key by Bf_Init. It is wiped with zeros when it goes out of scope (and can
// be wiped earlier with Bf_Wipe), so no key material outlives its use.
#ifndef KORRBUCH_UTIL_BLOWFISH_H_
#define KORRBUCH_UTIL_BLOWFISH_H_

#include <cstddef>
#include <cstdint>

namespace korrbuch::util {

struct BfState {
  std::uint32_t P[18];
  std::uint32_t S[4][256];

  BfState();
  ~BfState();
  BfState(const BfState&) = delete;
  BfState& operator=(const BfState&) = delete;
};

// Overwrites `size` bytes at `data` with zeros in a way the compiler must
// not drop as a dead store.
void Secure_Zero(void* data, std::size_t size);

// Wipes the working tables with zeros.
void Bf_Wipe(BfState* state);

// The standard key schedule: the initial tables from the hexadecimal digits
// of pi, the subkeys XORed with the key bytes (cycling, first byte most
// significant), then the tables replaced by successive encryptions of an
// all-zero block. A key of length 0 leaves the subkeys un-XORed.
void Bf_Init(BfState* state, const unsigned char* key, std::size_t length);

// Encrypts or decrypts one block held as two 32-bit words, in place.
void Bf_Encrypt(const BfState& state, std::uint32_t& left, std::uint32_t& right);
void Bf_Decrypt(const BfState& state, std::uint32_t& left, std::uint32_t& right);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_BLOWFISH_H_

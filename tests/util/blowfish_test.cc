/*
 * Checks the Blowfish cipher against known results and makes sure that key material does not stay
 * in memory. Hexadecimal test data is turned into key bytes and into two 32-bit halves of a block,
 * which Bf_Encrypt and Bf_Decrypt change in place. A state must be filled by Bf_Init before either
 * is called. The last test looks at the state's memory after its destructor and after Bf_Wipe.
 */
#include "util/blowfish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korrbuch::util {
namespace {

// Two digits make one byte: "F0E1" gives F0 and E1. A single digit left at the end is dropped.
std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// `half` is 0 for the first eight digits and 1 for the last eight, so the text must have 16. The
// first digits become the highest bits: "4EF99745..." gives 0x4EF99745.
std::uint32_t BigEndianWord(const std::string& hex16, std::size_t half) {
  return static_cast<std::uint32_t>(std::stoul(hex16.substr(half * 8, 8), nullptr, 16));
}

// `plain` and `cipher` are one block of 16 digits each, while the key may have different lengths.
struct Vector {
  std::string key;  // hexadecimal key bytes
  std::string plain;
  std::string cipher;
};

// Published Blowfish test vectors (big-endian blocks).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    // Keys of 1, 7 (the length of the configuration key) and 9 bytes.
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1D2C3B4A596", "FEDCBA9876543210", "8BB77032F960629D"},
    {"F0E1D2C3B4A5968778", "FEDCBA9876543210", "15750E7A4F4EC577"},
};

TEST(Blowfish, PublishedVectorsEncryptAndDecrypt) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE("key " + v.key + " plain " + v.plain);
    const std::vector<unsigned char> key = Bytes(v.key);
    BfState state;
    Bf_Init(&state, key.data(), key.size());
    std::uint32_t left = BigEndianWord(v.plain, 0);
    std::uint32_t right = BigEndianWord(v.plain, 1);
    Bf_Encrypt(state, left, right);
    EXPECT_EQ(left, BigEndianWord(v.cipher, 0));
    EXPECT_EQ(right, BigEndianWord(v.cipher, 1));
    // Decrypts with the same state, so encrypting must not have changed it.
    Bf_Decrypt(state, left, right);
    EXPECT_EQ(left, BigEndianWord(v.plain, 0));
    EXPECT_EQ(right, BigEndianWord(v.plain, 1));
  }
}

TEST(Blowfish, TextKeyVectors) {
  struct TextVector {
    std::string key;
    std::string plain;
    std::string cipher;
  };
  const TextVector vectors[] = {
      {"abcdefghijklmnopqrstuvwxyz", "424C4F5746495348", "324ED0FEF413A203"},  // "BLOWFISH"
      {"Who is John Galt?", "FEDCBA9876543210", "CC91732B8022F684"},
  };
  for (const TextVector& v : vectors) {
    BfState state;
    // The length is that of the text without its terminating zero; one more key byte would give
    // another cipher text.
    Bf_Init(&state, reinterpret_cast<const unsigned char*>(v.key.data()), v.key.size());
    std::uint32_t left = BigEndianWord(v.plain, 0);
    std::uint32_t right = BigEndianWord(v.plain, 1);
    Bf_Encrypt(state, left, right);
    EXPECT_EQ(left, BigEndianWord(v.cipher, 0)) << v.key;
    EXPECT_EQ(right, BigEndianWord(v.cipher, 1)) << v.key;
  }
}

TEST(Blowfish, StateIsWipedWhenItEnds) {
  // Raw storage outlives the object placed in it, so its bytes can still be looked at after the
  // destructor has run. It needs the alignment of BfState.
  alignas(BfState) unsigned char storage[sizeof(BfState)];
  BfState* state = std::construct_at(reinterpret_cast<BfState*>(storage));
  const unsigned char key[] = {'S', 'c', 'h', 'l', '7', 'x', 'Y'};
  Bf_Init(state, key, sizeof(key));
  // Makes sure there is something to wipe; otherwise the check after the destructor would prove
  // nothing.
  EXPECT_NE(std::count(storage, storage + sizeof(storage), 0), static_cast<long>(sizeof(storage)));
  std::destroy_at(state);
  EXPECT_EQ(std::count(storage, storage + sizeof(storage), 0), static_cast<long>(sizeof(storage)));

  BfState other;
  Bf_Init(&other, key, sizeof(key));
  // Wiping by hand while the object still lives; the first entry of P and the last of S stand for
  // the whole.
  Bf_Wipe(&other);
  EXPECT_EQ(other.P[0], 0u);
  EXPECT_EQ(other.S[3][255], 0u);
}

}  // namespace
}  // namespace korrbuch::util
